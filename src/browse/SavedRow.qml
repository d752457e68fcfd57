pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavio.Controls
import Tavio.Model

// One saved creation: its thumbnail, title and date. Tap opens it; swipe, the context menu or Delete remove it.
// A right click or long press asks the list for the menu and opens nothing.
SwipeDelegate {
    id: root

    required property int index
    required property string title
    required property string dateText
    required property signLook look
    property bool selected: false

    signal deleteRequested
    signal selectRequested
    //! The context menu, at `x`, `y` in the row.
    signal menuRequested(real x, real y)

    padding: Theme.spacing
    leftPadding: Theme.margin
    rightPadding: Theme.margin
    Accessible.name: title
    Accessible.description: dateText

    background: Rectangle {
        color: root.selected ? Theme.fill10 : Theme.fill04
    }

    contentItem: RowLayout {
        spacing: Theme.spacing + 2

        SignThumbnail {
            Layout.preferredWidth: 96
            Layout.preferredHeight: 54
            radius: 8
            cornerColor: Qt.tint(Theme.background, root.selected ? Theme.fill10 : Theme.fill04)
            look: root.look
        }

        ColumnLayout {
            Layout.fillWidth: true
            spacing: 2

            Text {
                Layout.fillWidth: true
                text: root.title
                color: Theme.text
                font.pixelSize: Theme.bodySize
                elide: Text.ElideRight
            }

            Text {
                Layout.fillWidth: true
                text: root.dateText
                color: Theme.secondaryText
                font.pixelSize: Theme.captionSize
                elide: Text.ElideRight
            }
        }
    }

    swipe.right: Rectangle {
        width: Math.min(96, root.width / 3)
        height: root.height
        // The swipe item has no parent while it is made, so it is placed by the row's width.
        x: root.width - width
        color: Theme.destructive

        Text {
            anchors.centerIn: parent
            text: "Delete"
            color: Theme.text
            font.pixelSize: Theme.bodySize
        }

        SwipeDelegate.onClicked: root.deleteRequested()
    }

    onPressAndHold: {
        root.selectRequested();
        root.menuRequested(root.pressX, root.pressY);
    }

    // Takes the right button before the delegate, which would take a right click for a click.
    MouseArea {
        anchors.fill: parent
        acceptedButtons: Qt.RightButton
        onPressed: mouse => {
            root.selectRequested();
            root.menuRequested(mouse.x, mouse.y);
        }
    }
}

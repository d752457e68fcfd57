pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavio.Controls
import Tavio.Model

// One saved creation: its thumbnail, title and date. Tap opens it; swipe, the context menu or Delete remove it.
SwipeDelegate {
    id: root

    required property int index
    required property string title
    required property string dateText
    required property signLook look
    property bool selected: false

    signal deleteRequested()
    signal selectRequested()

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
        anchors.right: parent.right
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
        root.selectRequested()
        menu.popup()
    }

    TapHandler {
        acceptedButtons: Qt.RightButton
        onTapped: {
            root.selectRequested()
            menu.popup()
        }
    }

    ThemedMenu {
        id: menu
        objectName: "savedMenu"

        ThemedMenuItem {
            text: "Delete"
            onTriggered: root.deleteRequested()
        }
    }
}

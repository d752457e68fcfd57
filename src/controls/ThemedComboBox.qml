import QtQuick
import QtQuick.Controls
import Tavio.Controls

// A drop-down whose list is in the app's dark scheme: black card, white entries, the chosen one yellow, the
// highlighted one black on yellow.
ComboBox {
    id: box

    // The delegate reaches the box through the enclosing scope, which Qt 6.4's linter cannot follow.
    // qmllint disable unqualified
    delegate: ItemDelegate {
        id: entry
        required property int index
        required property var model
        width: ListView.view ? ListView.view.width : implicitWidth
        implicitHeight: 40
        highlighted: box.highlightedIndex === index
        text: box.textRole !== "" ? model[box.textRole] : model.modelData
        Accessible.name: text
        contentItem: Label {
            leftPadding: 4
            text: entry.text
            color: entry.highlighted ? Theme.textOnAccent : entry.index === box.currentIndex ? Theme.accent : Theme.text
            font.pixelSize: Theme.bodySize
            verticalAlignment: Text.AlignVCenter
            elide: Text.ElideRight
        }
        background: Rectangle {
            color: entry.highlighted ? Theme.accent : "transparent"
            radius: 6
        }
    }

    // qmllint enable unqualified
    popup: Popup {
        y: box.height + 4
        width: box.width
        implicitHeight: Math.min(contentItem.implicitHeight + 2 * padding, 400)
        padding: 6
        contentItem: ListView {
            clip: true
            implicitHeight: contentHeight
            model: box.popup.visible ? box.delegateModel : null
            currentIndex: box.highlightedIndex
            boundsBehavior: Flickable.StopAtBounds
            ScrollIndicator.vertical: ScrollIndicator {
            }
        }
        background: Rectangle {
            radius: Theme.fieldRadius
            color: Theme.background
            border.width: 1
            border.color: Theme.fill20
        }
    }
}

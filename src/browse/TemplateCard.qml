import QtQuick
import QtQuick.Controls
import Tavio.Browse
import Tavio.Controls

// One card of the template browser: a live thumbnail with its rank badge, the title and the use label.
AbstractButton {
    id: root

    required property browserCard card

    implicitHeight: contentItem.implicitHeight
    opacity: pressed ? 0.7 : 1
    Accessible.role: Accessible.Button
    Accessible.name: card.title
    Accessible.description: card.accessibleDescription

    contentItem: Column {
        spacing: 4

        SignThumbnail {
            width: parent.width
            height: 90
            radius: 10
            look: root.card.look

            RankBadge {
                visible: root.card.badge !== ""
                x: 6
                y: 6
                text: root.card.badge
            }

            Rectangle {
                anchors.fill: parent
                radius: 10
                color: "transparent"
                border.width: 2
                border.color: Theme.accent
                visible: root.visualFocus
            }
        }

        Text {
            width: parent.width
            text: root.card.title
            color: Theme.text
            font.pixelSize: Theme.captionSize
            font.weight: root.card.fromGallery ? Font.Normal : Font.DemiBold
            elide: Text.ElideRight
            maximumLineCount: 1
        }

        Text {
            width: parent.width
            visible: text !== ""
            text: root.card.useLabel
            color: Theme.accentCaption
            font.pixelSize: Theme.captionSize
            font.weight: Font.DemiBold
        }
    }
}

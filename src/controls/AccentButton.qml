import QtQuick
import QtQuick.Controls

// A prominent button: black label on the yellow accent.
Button {
    id: root

    implicitHeight: Theme.controlHeight
    Accessible.name: text

    contentItem: Text {
        text: root.text
        color: Theme.textOnAccent
        font.pixelSize: Theme.bodySize
        font.weight: Font.DemiBold
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
    }

    background: Rectangle {
        radius: Theme.fieldRadius
        color: Theme.accent
        opacity: root.pressed ? 0.7 : 1
        border.width: root.visualFocus ? 2 : 0
        border.color: Theme.text
    }
}

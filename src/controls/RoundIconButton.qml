import QtQuick
import QtQuick.Controls
import Tavio.Controls

// A symbol in a 34-point circle of black at 55 % opacity, over the preview.
AbstractButton {
    id: button

    required property string symbol
    //! The key that does the same, named in the tooltip.
    property string shortcut: ""

    implicitWidth: 34
    implicitHeight: 34
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button

    background: Rectangle {
        radius: width / 2
        color: Theme.scrim
        border.width: button.visualFocus ? 2 : 0
        border.color: Theme.accent
    }
    // Icon-only: hovering names it, with its shortcut.
    ThemedToolTip {
        objectName: "tip"
        visible: button.hovered && text !== ""
        text: button.Accessible.name + (button.shortcut !== "" ? " (" + button.shortcut + ")" : "")
    }
    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            width: 18
            height: 18
            name: button.symbol
            color: Theme.text
        }
    }
}

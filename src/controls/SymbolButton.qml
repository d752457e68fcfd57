import QtQuick
import QtQuick.Controls
import Tavio.Controls

// A bare symbol as a button, in the title size; yellow when on, grey when off.
AbstractButton {
    id: button

    required property string symbol
    //! The key that does the same, named in the tooltip.
    property string shortcut: ""
    property color tint: Theme.grey

    implicitWidth: 44
    implicitHeight: 44
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.Button

    background: Rectangle {
        radius: 8
        color: "transparent"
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
            width: 26
            height: 26
            name: button.symbol
            color: button.tint
        }
    }
}

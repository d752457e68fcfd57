import QtQuick
import QtQuick.Controls
import Tavio.Controls

// A bare symbol as a button, in the title size; yellow when on, grey when off.
AbstractButton {
    id: button

    required property string symbol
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

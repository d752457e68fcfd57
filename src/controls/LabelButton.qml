import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavio.Controls

// A text button with an optional leading symbol, drawn in its tint.
AbstractButton {
    id: button

    property string symbol: ""
    property color tint: Theme.accent
    property real textSize: Theme.bodySize
    property bool bold: false

    implicitHeight: 36
    implicitWidth: implicitContentWidth + 8
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    Accessible.role: Accessible.Button
    opacity: enabled ? 1 : 0.45

    background: Rectangle {
        radius: 8
        color: "transparent"
        border.width: button.visualFocus ? 2 : 0
        border.color: Theme.accent
    }
    contentItem: RowLayout {
        spacing: 8
        SymbolIcon {
            visible: button.symbol !== ""
            name: button.symbol
            color: button.tint
            Layout.preferredWidth: 22
            Layout.preferredHeight: 22
        }
        Label {
            text: button.text
            color: button.tint
            font.pixelSize: button.textSize
            font.weight: button.bold ? Font.Bold : Font.DemiBold
        }
        Item {
            Layout.fillWidth: true
        }
    }
}

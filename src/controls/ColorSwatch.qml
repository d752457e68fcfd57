import QtQuick
import QtQuick.Controls

// A 28-point round colour swatch; `ringed` draws the 2-point ring of the chosen colour.
AbstractButton {
    id: swatch

    required property color fill
    property bool ringed: false
    property color ringColor: Theme.text

    implicitWidth: 36
    implicitHeight: 36
    focusPolicy: Qt.StrongFocus
    Accessible.role: Accessible.RadioButton
    Accessible.checked: ringed

    background: Item {
        Rectangle {
            anchors.centerIn: parent
            width: 34
            height: 34
            radius: 17
            color: "transparent"
            border.width: 2
            border.color: swatch.ringColor
            visible: swatch.ringed || swatch.visualFocus
            opacity: swatch.ringed ? 1 : 0.5
        }
        Rectangle {
            anchors.centerIn: parent
            width: 28
            height: 28
            radius: 14
            color: swatch.fill
        }
    }
}

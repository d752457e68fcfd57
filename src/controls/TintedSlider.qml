import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A slider tinted yellow. Once focused (clicked or tabbed to), the arrow keys and the mouse wheel move it too;
// unfocused, the wheel scrolls the page.
Slider {
    id: control

    Layout.fillWidth: true
    focusPolicy: Qt.StrongFocus
    wheelEnabled: activeFocus

    background: Rectangle {
        x: control.leftPadding
        y: control.topPadding + control.availableHeight / 2 - height / 2
        width: control.availableWidth
        height: 4
        radius: 2
        color: Theme.fill20
        Rectangle {
            width: control.visualPosition * parent.width
            height: parent.height
            radius: 2
            color: Theme.accent
        }
    }
    handle: Rectangle {
        x: control.leftPadding + control.visualPosition * (control.availableWidth - width)
        y: control.topPadding + control.availableHeight / 2 - height / 2
        implicitWidth: 26
        implicitHeight: 26
        radius: 13
        color: Theme.text
        border.width: control.visualFocus ? 3 : 0
        border.color: Theme.accent
    }
}

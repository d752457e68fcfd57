import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// A switch with a white label, tinted yellow.
Switch {
    id: control

    Layout.fillWidth: true
    focusPolicy: Qt.StrongFocus
    Accessible.name: text
    // Read as a check box, the role whose checked state assistive technology reports.
    Accessible.role: Accessible.CheckBox
    leftPadding: 0
    rightPadding: 0

    indicator: Rectangle {
        x: control.width - width - control.rightPadding
        y: (control.height - height) / 2
        implicitWidth: 51
        implicitHeight: 31
        radius: height / 2
        color: control.checked ? Theme.accent : Theme.fill20
        border.width: control.visualFocus ? 2 : 0
        border.color: Theme.text
        Rectangle {
            x: control.checked ? parent.width - width - 2 : 2
            y: 2
            width: 27
            height: 27
            radius: height / 2
            color: Theme.text
        }
    }
    contentItem: Label {
        text: control.text
        color: Theme.text
        font.pixelSize: Theme.bodySize
        verticalAlignment: Text.AlignVCenter
        rightPadding: control.indicator.width + 8
    }
}

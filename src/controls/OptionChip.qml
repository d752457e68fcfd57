import QtQuick
import QtQuick.Controls

// A capsule chip: black on yellow when selected, white on a faint white capsule otherwise.
AbstractButton {
    id: chip

    property bool selected: false

    implicitHeight: Theme.chipHeight
    implicitWidth: implicitContentWidth + 28
    focusPolicy: Qt.StrongFocus
    // The button's own checked state is what assistive technology reads; the chips of a row are exclusive, so a
    // click on the selected chip keeps it checked.
    checkable: true
    checked: selected
    autoExclusive: true
    Accessible.name: text
    Accessible.role: Accessible.RadioButton

    background: Rectangle {
        radius: height / 2
        color: chip.selected ? Theme.accent : Theme.fill08
        border.width: chip.visualFocus ? 2 : 0
        border.color: Theme.text
    }
    contentItem: Label {
        text: chip.text
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        font.pixelSize: Theme.footnoteSize
        font.weight: Font.DemiBold
        color: chip.selected ? Theme.textOnAccent : Theme.text
    }
}

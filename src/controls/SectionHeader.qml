import QtQuick
import QtQuick.Controls

// A small semibold yellow caption above a control.
Label {
    color: Theme.accent
    font.pixelSize: Theme.footnoteSize
    font.weight: Font.DemiBold
    Accessible.role: Accessible.Heading
}

import QtQuick
import QtQuick.Controls
import Tavio.Controls

// A menu in the app's dark scheme: black card, thin light border, yellow highlight.
Menu {
    id: menu

    padding: 6
    background: Rectangle {
        implicitWidth: 220
        radius: Theme.fieldRadius
        color: Theme.background
        border.width: 1
        border.color: Theme.fill20
    }
}

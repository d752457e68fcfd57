import QtQuick
import Tavio.Controls

// Stands in for the account screen until the application hands one in.
Rectangle {
    color: Theme.background

    Text {
        anchors.centerIn: parent
        width: parent.width - 2 * Theme.margin
        text: "Account"
        color: Theme.secondaryText
        font.pixelSize: Theme.headlineSize
        horizontalAlignment: Text.AlignHCenter
    }
}

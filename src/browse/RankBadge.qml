import QtQuick
import Tavio.Controls

// A card's rank, "#N", in small bold black text on a yellow capsule.
Rectangle {
    id: root

    property alias text: label.text

    implicitWidth: label.implicitWidth + 12
    implicitHeight: label.implicitHeight + 4
    radius: height / 2
    color: Theme.accent

    Text {
        id: label
        anchors.centerIn: parent
        color: Theme.textOnAccent
        font.pixelSize: Theme.captionSize - 1
        font.bold: true
    }
}

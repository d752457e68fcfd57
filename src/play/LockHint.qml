import QtQuick
import Tavio.Controls

// The capsule that tells a first-time player how to leave.
Rectangle {
    implicitWidth: label.implicitWidth + 32
    implicitHeight: label.implicitHeight + 20
    radius: height / 2
    color: Theme.hintCapsule

    Text {
        id: label
        anchors.centerIn: parent
        text: qsTr("Hold the lock to exit")
        color: Theme.text
        font.pixelSize: Theme.headlineSize
        font.weight: Font.DemiBold
    }
}

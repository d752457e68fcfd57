import QtQuick
import QtQuick.Controls
import Tavio.App

// The one window of the app.
ApplicationWindow {
    id: window

    required property SignSettings settings

    width: 430
    height: Math.min(932, Screen.desktopAvailableHeight)
    minimumWidth: 320
    minimumHeight: 480
    visible: true
    title: "Tavio"
    color: Theme.background

    Label {
        anchors.centerIn: parent
        text: window.settings.look.text
        color: Theme.accent
        font.pixelSize: Theme.titleSize
    }
}

import QtQuick
import QtQuick.Controls
import Tavio.Controls

// A tooltip in the app's dark scheme, for notes like "Copied" and the names and shortcuts of icon buttons.
ToolTip {
    id: tip

    delay: 500
    padding: 8
    contentItem: Label {
        text: tip.text
        color: Theme.text
        font.pixelSize: Theme.footnoteSize
        wrapMode: Text.Wrap
    }
    background: Rectangle {
        radius: 8
        color: "#1C1C1E"
        border.width: 1
        border.color: Theme.accent
    }
}

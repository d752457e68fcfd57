import QtQuick
import Tavio.Controls
import Tavio.Model
import Tavio.Render

// A live picture of a look with rounded corners. The corners are covered in the colour behind the thumbnail,
// since a rounded clip would need a shader the software scene graph does not run.
Item {
    id: root

    property signLook look
    property var overlayImageData
    property var backgroundImageData
    property real radius: 10
    property color cornerColor: Theme.background

    SignCanvas {
        anchors.fill: parent
        look: root.look
        overlayImageData: root.overlayImageData ?? new ArrayBuffer(0)
        backgroundImageData: root.backgroundImageData ?? new ArrayBuffer(0)
    }

    Item {
        anchors.fill: parent
        clip: true

        // A ring whose inner edge is the rounded outline; wide enough to cover each corner's point.
        Rectangle {
            readonly property real ring: Math.ceil(root.radius * 0.5)
            x: -ring
            y: -ring
            width: root.width + 2 * ring
            height: root.height + 2 * ring
            radius: root.radius + ring
            color: "transparent"
            border.width: ring
            border.color: root.cornerColor
        }
    }
}

import QtQuick
import Tavio.Controls
import Tavio.Model
import Tavio.Render

// The sign on an external screen: a snapshot, inside the overscan margin on black.
Rectangle {
    id: view

    required property signLook look
    required property var overlayImageData
    required property var backgroundImageData
    //! The overscan margin, also the canvas's safe inset.
    required property real margin

    color: Theme.background

    SignCanvas {
        anchors.fill: parent
        anchors.margins: view.margin
        look: view.look
        overlayImageData: view.overlayImageData
        backgroundImageData: view.backgroundImageData
        safeInset: view.margin
    }
}

import QtQuick
import Tavio.App
import Tavio.Controls
import Tavio.Editor
import Tavio.Render

// The live preview: the sign as it plays, a drop target for an overlay picture, and its pause, clear and show
// buttons.
Rectangle {
    id: preview

    required property SignDocument document
    required property EditorController controller
    required property ImportController imports
    //! The canvas the Effect section measures against.
    readonly property alias canvas: canvas

    objectName: "preview"
    radius: Theme.cardRadius
    color: Theme.background
    clip: true

    SignCanvas {
        id: canvas
        objectName: "previewCanvas"
        anchors.fill: parent
        look: preview.controller.previewLook
        overlayImageData: preview.document.overlayImageData === undefined ? "" : preview.document.overlayImageData
        backgroundImageData: preview.document.backgroundImageData === undefined ? "" : preview.document.backgroundImageData
    }
    Rectangle {
        anchors.fill: parent
        radius: Theme.cardRadius
        color: "transparent"
        border.width: dropArea.containsDrag ? 2 : 1
        border.color: dropArea.containsDrag ? Theme.accent : Theme.fill08
    }
    DropArea {
        id: dropArea
        anchors.fill: parent
        keys: ["text/uri-list"]
        onDropped: drop => drop.accepted = preview.imports.dropOverlayImage(drop.urls)
    }
    Row {
        anchors.top: parent.top
        anchors.right: parent.right
        anchors.margins: 10
        spacing: 10
        RoundIconButton {
            objectName: "pauseButton"
            symbol: preview.controller.previewPaused ? "play.fill" : "pause.fill"
            Accessible.name: preview.controller.previewPaused ? "Resume preview" : "Pause preview"
            onClicked: preview.controller.previewPaused = !preview.controller.previewPaused
        }
        RoundIconButton {
            objectName: "clearTextButton"
            symbol: "nosign"
            Accessible.name: "Clear text"
            onClicked: preview.controller.clearText()
        }
        RoundIconButton {
            objectName: "playCoverButton"
            symbol: "square.and.arrow.down"
            Accessible.name: "Show sign"
            shortcut: "F11"
            onClicked: preview.controller.openPlayCover()
        }
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Tavio.App
import Tavio.Controls
import Tavio.Editor

// Effect: the corner picture, glow, blinking and sunlight, reset, share, publish and projection.
ColumnLayout {
    id: section

    required property SignSettings settings
    required property EditorController controller

    spacing: Theme.sectionSpacing

    LabelButton {
        objectName: "addImageButton"
        text: "Add Image"
        symbol: "plus.circle"
        onClicked: overlayDialog.open()
    }
    LabelButton {
        objectName: "clearOverlayImageButton"
        visible: section.settings.overlayImageData !== undefined
        text: "Clear Overlay Image"
        tint: Theme.secondaryText
        onClicked: section.controller.clearOverlayImage()
    }

    ToggleRow {
        objectName: "glowingSwitch"
        text: "Glowing"
        checked: section.controller.look.glowing
        onToggled: section.controller.look.glowing = checked
    }
    ToggleRow {
        objectName: "blinkingSwitch"
        text: "Blinking"
        checked: section.controller.look.blinking
        onToggled: section.controller.look.blinking = checked
    }
    ToggleRow {
        objectName: "sunlightSwitch"
        text: "Sunlight"
        checked: section.controller.look.sunlight
        onToggled: section.controller.look.sunlight = checked
    }

    LabelButton {
        objectName: "resetButton"
        text: "Reset banner configuration"
        onClicked: section.settings.resetLook()
    }
    LabelButton {
        id: shareButton
        objectName: "shareButton"
        text: "Feedback & support"
        symbol: "envelope"
        tint: Theme.secondaryText
        onClicked: {
            section.controller.copyShareText()
            copied.open()
        }
        ToolTip {
            id: copied
            objectName: "copiedTip"
            text: "Copied"
            timeout: 1500
        }
    }
    ExportControls {
        settings: section.settings
        Layout.fillWidth: true
    }
    LabelButton {
        objectName: "publishButton"
        text: section.controller.isPublishing ? "Publishing…" : "Publish to Gallery"
        symbol: "icloud.and.arrow.up"
        enabled: !section.controller.isPublishing
        onClicked: section.controller.startPublish()
    }
    LabelButton {
        objectName: "projectButton"
        text: "Project to TV / Display"
        onClicked: section.controller.projectToDisplay()
    }
    LabelButton {
        objectName: "ledHardwareButton"
        text: "LED Hardware"
        symbol: "lightbulb.led"
        onClicked: ledPanel.open()
    }
    LedHardwarePanel {
        id: ledPanel
        objectName: "ledHardwarePanel"
    }

    FileDialog {
        id: overlayDialog
        objectName: "overlayImageDialog"
        title: "Add Image"
        nameFilters: EditorRules.imageNameFilters
        onAccepted: section.controller.pickOverlayImage(selectedFile)
    }
}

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
    required property SignDocument document
    required property EditorController controller
    required property ImportController imports
    //! The app's remote control; null where the app made none.
    property var remote: null
    //! The preview's canvas, whose frame "Copy picture of the sign" copies.
    property Item previewCanvas: null

    spacing: Theme.sectionSpacing

    LabelButton {
        objectName: "addImageButton"
        text: "Add Image"
        symbol: "plus.circle"
        onClicked: {
            overlayDialog.currentFolder = section.imports.dialogFolder("picture");
            overlayDialog.open();
        }
    }
    LabelButton {
        objectName: "clearOverlayImageButton"
        visible: section.document.overlayImageData !== undefined
        text: "Clear Overlay Image"
        tint: Theme.secondaryText
        onClicked: section.imports.clearOverlayImage()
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
        onClicked: section.document.resetLook()
    }
    LabelButton {
        id: shareButton
        objectName: "shareButton"
        text: "Feedback & support"
        symbol: "envelope"
        tint: Theme.secondaryText
        Accessible.role: Accessible.ButtonMenu
        onClicked: shareMenu.popup(shareButton, 0, shareButton.height)
        ThemedToolTip {
            id: copied
            objectName: "copiedTip"
            text: "Copied"
            timeout: 1500
            delay: 0
        }
        ThemedMenu {
            id: shareMenu
            objectName: "shareMenu"
            ThemedMenuItem {
                objectName: "shareCopyText"
                text: "Copy text"
                onTriggered: {
                    section.controller.copyShareText();
                    copied.text = "Copied";
                    copied.open();
                }
            }
            ThemedMenuItem {
                objectName: "shareCopyPicture"
                text: "Copy picture of the sign"
                enabled: section.previewCanvas !== null
                onTriggered: {
                    copied.text = section.controller.copySharePicture(section.previewCanvas) ? "Copied" : "Nothing to copy";
                    copied.open();
                }
            }
            ThemedMenuItem {
                objectName: "shareMail"
                text: "Send by e-mail…"
                onTriggered: section.controller.sendShareMail()
            }
            ThemedMenuItem {
                objectName: "shareExport"
                text: "Export…"
                onTriggered: exportControls.openExport()
            }
        }
    }
    ExportControls {
        id: exportControls
        settings: section.settings
        imports: section.imports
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
    LabelButton {
        objectName: "remoteControlButton"
        text: section.remote && section.remote.enabled ? "Remote Control: On" : "Remote Control"
        symbol: "key"
        onClicked: remotePanel.open()
    }
    RemoteControlPanel {
        id: remotePanel
        objectName: "remoteControlPanel"
        remote: section.remote
    }

    FileDialog {
        id: overlayDialog
        objectName: "overlayImageDialog"
        title: "Add Image"
        nameFilters: EditorRules.imageNameFilters
        onAccepted: {
            section.imports.rememberDialogFolder("picture", selectedFile);
            section.imports.pickOverlayImage(selectedFile);
        }
    }
}

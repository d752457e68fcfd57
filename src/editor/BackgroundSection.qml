import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Tavio.App
import Tavio.Controls
import Tavio.Editor

// Background: mode, colour and brightness, pattern, motion, border, overlay, dot shape and the background picture.
ColumnLayout {
    id: section

    required property SignSettings settings
    required property SignDocument document
    required property EditorController controller
    required property ImportController imports

    spacing: Theme.sectionSpacing

    SectionHeader {
        text: "Background Effect"
    }
    SegmentedPicker {
        objectName: "modePicker"
        title: "Mode"
        options: EditorRules.options(EditorRules.Options.mode)
        current: section.controller.look.mode
        onChosen: value => section.controller.look.mode = value
    }

    SectionHeader {
        text: "Color Background"
    }
    SwatchRow {
        objectName: "backgroundColors"
        Layout.fillWidth: true
        field: section.controller.look.backgroundColor
        offersNoColor: true
        onChosen: color => section.controller.chooseBackgroundColor(color)
    }

    SectionHeader {
        text: "Brightness Background"
    }
    TintedSlider {
        objectName: "brightnessSlider"
        Accessible.name: "Brightness Background"
        from: EditorRules.brightnessMinimum
        to: EditorRules.brightnessMaximum
        value: section.controller.look.backgroundBrightness
        onMoved: section.controller.look.backgroundBrightness = value
    }

    SectionHeader {
        text: "Background Style"
    }
    OptionChips {
        objectName: "backgroundStyleChips"
        Layout.fillWidth: true
        title: "Background Style"
        options: EditorRules.options(EditorRules.Options.backgroundStyle)
        current: section.controller.look.backgroundStyle
        onChosen: value => section.controller.look.backgroundStyle = value
    }

    SectionHeader {
        text: "Background Motion"
    }
    OptionChips {
        objectName: "backgroundMotionChips"
        Layout.fillWidth: true
        title: "Background Motion"
        options: EditorRules.options(EditorRules.Options.backgroundMotion)
        current: section.controller.look.backgroundMotion
        onChosen: value => section.controller.look.backgroundMotion = value
    }

    SectionHeader {
        text: "Border"
    }
    OptionChips {
        objectName: "frameChips"
        Layout.fillWidth: true
        title: "Border"
        options: EditorRules.options(EditorRules.Options.frame)
        current: section.controller.look.frame
        onChosen: value => section.controller.look.frame = value
    }

    SectionHeader {
        text: "Overlay"
    }
    OptionChips {
        objectName: "overlayChips"
        Layout.fillWidth: true
        title: "Overlay"
        options: EditorRules.options(EditorRules.Options.overlay)
        current: section.controller.look.overlay
        onChosen: value => section.controller.look.overlay = value
    }

    SectionHeader {
        text: "Shape"
    }
    OptionChips {
        objectName: "shapeChips"
        Layout.fillWidth: true
        title: "Shape"
        options: EditorRules.options(EditorRules.Options.pixelShape)
        current: section.controller.look.pixelShape
        onChosen: value => section.controller.look.pixelShape = value
    }

    LabelButton {
        objectName: "backgroundImageButton"
        text: "Background Image"
        symbol: "photo"
        onClicked: {
            backgroundDialog.currentFolder = section.imports.dialogFolder("picture");
            backgroundDialog.open();
        }
    }
    LabelButton {
        objectName: "clearBackgroundImageButton"
        visible: section.document.backgroundImageData !== undefined
        text: "Clear Background Image"
        tint: Theme.secondaryText
        onClicked: section.imports.clearBackgroundImage()
    }

    FileDialog {
        id: backgroundDialog
        objectName: "backgroundImageDialog"
        title: "Background Image"
        nameFilters: EditorRules.imageNameFilters
        onAccepted: {
            section.imports.rememberDialogFolder("picture", selectedFile);
            section.imports.pickBackgroundImage(selectedFile);
        }
    }
}

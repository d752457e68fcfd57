import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavio.App
import Tavio.Controls
import Tavio.Editor

// Text: import, font (built-in, imported, import from a link), size, colour, palette, outline and shadow.
ColumnLayout {
    id: section

    required property SignSettings settings
    required property EditorController controller
    required property FontPicker fonts
    required property ImportController imports

    spacing: Theme.sectionSpacing

    LabelButton {
        objectName: "importTextButton"
        Layout.fillWidth: true
        text: "Import .txt File"
        symbol: "doc.text"
        onClicked: section.imports.requestTextImport()
    }

    SectionHeader {
        text: "Font"
    }
    ThemedComboBox {
        id: fontPicker
        objectName: "fontPicker"
        Layout.fillWidth: true
        Accessible.name: "Font"
        model: section.fonts.fontEntries
        textRole: "label"
        valueRole: "tag"
        currentIndex: section.fonts.currentFontIndex
        background: Rectangle {
            implicitHeight: 40
            radius: Theme.fieldRadius
            color: Theme.fill08
            border.width: fontPicker.visualFocus ? 2 : 0
            border.color: Theme.accent
        }
        contentItem: Label {
            leftPadding: 12
            text: fontPicker.displayText
            color: Theme.accent
            font.pixelSize: Theme.bodySize
            font.weight: Font.DemiBold
            verticalAlignment: Text.AlignVCenter
        }
        onActivated: section.fonts.chooseFont(currentValue)
    }

    SectionHeader {
        text: "Import from website"
    }
    TextField {
        objectName: "fontURLField"
        Layout.fillWidth: true
        Accessible.name: "Font link"
        placeholderText: section.fonts.fontURLPlaceholder
        placeholderTextColor: Theme.secondaryText
        text: section.fonts.fontURL
        color: Theme.text
        inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase | Qt.ImhNoPredictiveText
        onTextEdited: section.fonts.fontURL = text
        background: Rectangle {
            radius: Theme.fieldRadius
            color: Theme.fill08
        }
    }
    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: Theme.captionSize
        color: Theme.secondaryText
        text: "Paste the Google Fonts CSS or embed link, or a direct .ttf link — not the family selection page."
    }
    RowLayout {
        spacing: Theme.spacing
        Button {
            id: importFontButton
            objectName: "importFontButton"
            text: section.fonts.isImportingFont ? "Importing…" : "Import font"
            enabled: section.fonts.canImportFont
            Accessible.name: text
            onClicked: section.fonts.startImportFont()
            background: Rectangle {
                radius: Theme.fieldRadius
                color: Theme.accent
                opacity: importFontButton.enabled ? 1 : 0.45
                border.width: importFontButton.visualFocus ? 2 : 0
                border.color: Theme.text
            }
            contentItem: Label {
                text: importFontButton.text
                font.weight: Font.Bold
                color: Theme.textOnAccent
                horizontalAlignment: Text.AlignHCenter
            }
        }
        LabelButton {
            objectName: "removeFontButton"
            visible: section.controller.look.customFontID !== undefined
            text: "Remove"
            tint: Theme.secondaryText
            textSize: Theme.captionSize
            onClicked: section.fonts.removeCustomFont()
        }
    }
    Label {
        Layout.fillWidth: true
        wrapMode: Text.Wrap
        font.pixelSize: Theme.captionSize
        color: Theme.secondaryText
        text: "A direct .ttf or .otf link, or a Google Fonts CSS link, is accepted."
    }

    SectionHeader {
        text: EditorRules.sizeHeader(section.controller.look.sizePercent)
    }
    TintedSlider {
        objectName: "sizeSlider"
        Accessible.name: "Size"
        from: EditorRules.sizeMinimum
        to: EditorRules.sizeMaximum
        stepSize: 1
        value: section.controller.look.sizePercent
        onMoved: section.controller.look.sizePercent = value
    }

    SectionHeader {
        text: "Color"
    }
    SwatchRow {
        objectName: "textColors"
        Layout.fillWidth: true
        field: section.controller.look.textColor
        onChosen: color => section.controller.chooseTextColor(color)
    }
    Label {
        objectName: "legibilityHint"
        Layout.fillWidth: true
        visible: text.length > 0
        wrapMode: Text.WordWrap
        font.pixelSize: Theme.captionSize
        color: Theme.accentCaption
        text: section.controller.legibilityHint(section.controller.previewLook)
        Accessible.name: text
    }

    SectionHeader {
        text: "Palette"
    }
    OptionChips {
        objectName: "paletteChips"
        Layout.fillWidth: true
        title: "Palette"
        options: EditorRules.options(EditorRules.Options.palette)
        current: section.controller.look.textPalette
        onChosen: value => section.controller.look.textPalette = value
    }

    ToggleRow {
        objectName: "outlineSwitch"
        text: "Outline"
        checked: section.controller.look.outline
        onToggled: section.controller.look.outline = checked
    }
    ToggleRow {
        objectName: "shadowSwitch"
        text: "Shadow"
        checked: section.controller.look.shadow
        onToggled: section.controller.look.shadow = checked
    }
}

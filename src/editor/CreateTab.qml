import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Tavio.App
import Tavio.Controls
import Tavio.Editor
import Tavio.Render

// The Create tab: live preview, text row, controls row, section chips and the selected section's card.
Item {
    id: root

    required property SignSettings settings
    required property SignDocument document
    //! The app's remote control, for the Effect section.
    property var remote: null
    property EditorController controller: EditorController {
        settings: root.settings
        active: root.visible
    }
    property FontPicker fonts: FontPicker {
        settings: root.settings
    }
    property ImportController imports: ImportController {
        settings: root.settings
    }

    implicitWidth: 430
    implicitHeight: 932

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }

    // Wide windows show the preview large in a pane of its own, beside the sections.
    readonly property bool wide: width >= Theme.wideLayoutWidth
    //! Width over height of the screen the sign will play on: an external screen's when one is connected.
    readonly property real playAspect: {
        const screens = Qt.application.screens;
        const own = root.Window.window ? root.Window.window.screen : null;
        if (screens.length > 1 && own !== null) {
            for (let i = 0; i < screens.length; ++i) {
                if (screens[i].name !== own.name && screens[i].width > 0 && screens[i].height > 0)
                    return screens[i].width / screens[i].height;
            }
        }
        return 16 / 9;
    }
    readonly property real sectionsWidth: Math.max(400, Math.min(560, width * 0.36))

    Item {
        id: sidePane
        objectName: "sidePane"
        visible: root.wide
        x: Theme.margin
        y: Theme.margin
        width: root.width - root.sectionsWidth - 3 * Theme.margin
        height: root.height - 2 * Theme.margin
    }

    Flickable {
        id: page
        objectName: "sectionsPane"
        x: root.wide ? root.width - width : 0
        width: root.wide ? root.sectionsWidth + 2 * Theme.margin : root.width
        height: root.height
        contentWidth: width
        contentHeight: column.implicitHeight + 2 * Theme.margin
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
        }

        ColumnLayout {
            id: column
            x: Theme.margin + Math.max(0, (page.width - 2 * Theme.margin - width) / 2)
            y: Theme.margin
            // Phones use the whole width; wide windows keep the column at a readable width.
            width: Math.min(page.width - 2 * Theme.margin, Theme.columnMaxWidth)
            spacing: 16

            // Where the preview and the text rows sit on narrow windows.
            Item {
                id: headSlot
                Layout.fillWidth: true
                Layout.preferredHeight: root.wide ? 0 : head.implicitHeight
                visible: !root.wide
            }

            Flickable {
                id: chipBar
                Layout.fillWidth: true
                implicitHeight: Theme.chipHeight
                contentWidth: chips.implicitWidth
                flickableDirection: Flickable.HorizontalFlick
                boundsBehavior: Flickable.StopAtBounds
                clip: true
                Row {
                    id: chips
                    spacing: 8
                    // Delegates reach the tab through the enclosing scope, which Qt 6.4's linter cannot follow.
                    // qmllint disable unqualified
                    Repeater {
                        model: [{
                                "label": "Text",
                                "value": AppSections.EditorSection.text
                            }, {
                                "label": "Background",
                                "value": AppSections.EditorSection.background
                            }, {
                                "label": "Control",
                                "value": AppSections.EditorSection.control
                            }, {
                                "label": "Effect",
                                "value": AppSections.EditorSection.effect
                            }]
                        delegate: OptionChip {
                            required property var modelData
                            objectName: "sectionChip_" + modelData.label
                            text: modelData.label
                            selected: root.settings.editorSection === modelData.value
                            onClicked: root.settings.editorSection = modelData.value
                        }
                    }
                    // qmllint enable unqualified
                }
            }

            Rectangle {
                objectName: "sectionCard"
                Layout.fillWidth: true
                implicitHeight: sectionLoader.implicitHeight + 2 * Theme.margin
                radius: Theme.cardRadius
                color: Theme.fill05

                Loader {
                    id: sectionLoader
                    x: Theme.margin
                    y: Theme.margin
                    width: parent.width - 2 * Theme.margin
                    sourceComponent: [textSection, backgroundSection, controlSection, effectSection][root.settings.editorSection]
                }
            }
        }
    }

    // The preview, the text row and the controls row: at the top of the column when narrow, in the side pane
    // when wide. Reparenting keeps the canvas, the field's focus and its text.
    ColumnLayout {
        id: head
        parent: root.wide ? sidePane : headSlot
        width: parent.width
        spacing: 16

        Rectangle {
            id: preview
            objectName: "preview"
            readonly property real rowsHeight: 2 * Theme.controlHeight + 2 * head.spacing
            readonly property real wideWidth: Math.min(head.width, Math.max(160, sidePane.height - rowsHeight) * root.playAspect)
            Layout.fillWidth: !root.wide
            Layout.preferredWidth: root.wide ? wideWidth : -1
            Layout.preferredHeight: root.wide ? wideWidth / root.playAspect : 160
            Layout.alignment: Qt.AlignHCenter
            radius: Theme.cardRadius
            color: Theme.background
            clip: true

            SignCanvas {
                id: canvas
                objectName: "previewCanvas"
                anchors.fill: parent
                look: root.controller.previewLook
                overlayImageData: root.document.overlayImageData === undefined ? "" : root.document.overlayImageData
                backgroundImageData: root.document.backgroundImageData === undefined ? "" : root.document.backgroundImageData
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
                onDropped: drop => drop.accepted = root.imports.dropOverlayImage(drop.urls)
            }
            Row {
                anchors.top: parent.top
                anchors.right: parent.right
                anchors.margins: 10
                spacing: 10
                RoundIconButton {
                    objectName: "pauseButton"
                    symbol: root.controller.previewPaused ? "play.fill" : "pause.fill"
                    Accessible.name: root.controller.previewPaused ? "Resume preview" : "Pause preview"
                    onClicked: root.controller.previewPaused = !root.controller.previewPaused
                }
                RoundIconButton {
                    objectName: "clearTextButton"
                    symbol: "nosign"
                    Accessible.name: "Clear text"
                    onClicked: root.controller.clearText()
                }
                RoundIconButton {
                    objectName: "playCoverButton"
                    symbol: "square.and.arrow.down"
                    Accessible.name: "Show sign"
                    shortcut: "F11"
                    onClicked: root.controller.openPlayCover()
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing
            TextField {
                id: textField
                objectName: "textField"
                Layout.fillWidth: true
                Layout.preferredHeight: Theme.controlHeight
                focus: true
                Accessible.name: "Sign text"
                leftPadding: 12
                placeholderText: "Welcome to Tavio!"
                placeholderTextColor: Theme.secondaryText
                color: Theme.text
                font.pixelSize: Theme.bodySize
                text: root.controller.look.text
                onTextEdited: root.controller.look.text = text
                background: Rectangle {
                    radius: Theme.fieldRadius
                    color: Theme.fill08
                    border.width: textField.activeFocus ? 1 : 0
                    border.color: Theme.fill20
                }
                Component.onCompleted: forceActiveFocus()
            }
            LiveTokenButton {
                Layout.preferredHeight: Theme.controlHeight
                controller: root.controller
                field: textField
            }
            AbstractButton {
                id: playButton
                objectName: "playButton"
                Layout.preferredWidth: 56
                Layout.preferredHeight: Theme.controlHeight
                focusPolicy: Qt.StrongFocus
                Accessible.name: "Play"
                Accessible.role: Accessible.Button
                onClicked: root.controller.play()
                ThemedToolTip {
                    visible: playButton.hovered
                    text: "Play (Ctrl+Return, F11)"
                }
                background: Rectangle {
                    radius: Theme.fieldRadius
                    color: Theme.text
                    border.width: playButton.visualFocus ? 3 : 0
                    border.color: Theme.accent
                }
                contentItem: Item {
                    SymbolIcon {
                        anchors.centerIn: parent
                        width: 22
                        height: 22
                        name: "play.fill"
                        color: Theme.textOnAccent
                    }
                }
            }
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: 6
            AbstractButton {
                id: boldButton
                objectName: "boldButton"
                implicitWidth: 44
                implicitHeight: 44
                focusPolicy: Qt.StrongFocus
                Accessible.name: "Bold"
                Accessible.role: Accessible.CheckBox
                Accessible.checked: root.controller.look.bold
                onClicked: root.controller.toggleBold()
                ThemedToolTip {
                    visible: boldButton.hovered
                    text: "Bold"
                }
                background: Rectangle {
                    radius: 8
                    color: "transparent"
                    border.width: boldButton.visualFocus ? 2 : 0
                    border.color: Theme.accent
                }
                contentItem: Label {
                    text: "B"
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: Theme.titleSize
                    font.weight: Font.Black
                    color: root.controller.look.bold ? Theme.accent : Theme.grey
                }
            }
            SymbolButton {
                objectName: "directionButton"
                symbol: "arrow.left.arrow.right"
                tint: Theme.text
                Accessible.name: EditorRules.directionLabel(root.controller.look.direction)
                onClicked: root.controller.cycleDirection()
            }
            SymbolButton {
                objectName: "flipButton"
                symbol: "arrow.up.arrow.down"
                tint: root.controller.look.flipVertical ? Theme.accent : Theme.grey
                Accessible.name: "Flip"
                onClicked: root.controller.toggleFlip()
            }
            SymbolButton {
                objectName: "mirrorButton"
                symbol: "arrow.left.and.right.righttriangle.left.righttriangle.right"
                tint: root.controller.look.mirror ? Theme.accent : Theme.grey
                Accessible.name: "Mirror"
                onClicked: root.controller.toggleMirror()
            }
            SymbolButton {
                objectName: "importButton"
                symbol: "doc.badge.plus"
                tint: Theme.text
                Accessible.name: "Import text file"
                shortcut: "Ctrl+O"
                onClicked: root.imports.requestTextImport()
            }
            Item {
                Layout.fillWidth: true
            }
            LabelButton {
                objectName: "saveButton"
                text: "Save"
                bold: true
                onClicked: root.controller.save()
            }
        }
    }

    // qmllint disable unqualified
    Component {
        id: textSection
        TextSection {
            objectName: "textSection"
            settings: root.settings
            controller: root.controller
            fonts: root.fonts
            imports: root.imports
        }
    }
    Component {
        id: backgroundSection
        BackgroundSection {
            objectName: "backgroundSection"
            settings: root.settings
            controller: root.controller
            document: root.document
            imports: root.imports
        }
    }
    Component {
        id: controlSection
        ControlSection {
            objectName: "controlSection"
            settings: root.settings
            controller: root.controller
        }
    }
    Component {
        id: effectSection
        EffectSection {
            objectName: "effectSection"
            settings: root.settings
            controller: root.controller
            document: root.document
            imports: root.imports
            remote: root.remote
            previewCanvas: canvas
        }
    }

    // qmllint enable unqualified
    FileDialog {
        id: textDialog
        objectName: "textDialog"
        title: "Import text file"
        nameFilters: EditorRules.textNameFilters
        onAccepted: {
            root.imports.rememberDialogFolder("text", selectedFile);
            root.imports.importTextFile(selectedFile);
        }
        onRejected: root.imports.isImportingText = false
    }
    Connections {
        target: root.imports
        function onIsImportingTextChanged() {
            if (root.imports.isImportingText) {
                textDialog.currentFolder = root.imports.dialogFolder("text");
                textDialog.open();
            }
        }
    }

    Shortcut {
        sequences: ["Ctrl+Return", "Ctrl+Enter"]
        enabled: root.visible
        onActivated: root.controller.play()
    }
    Shortcut {
        sequence: "Ctrl+S"
        enabled: root.visible
        onActivated: root.controller.save()
    }
    Shortcut {
        sequence: "Ctrl+O"
        enabled: root.visible
        onActivated: root.imports.requestTextImport()
    }
}

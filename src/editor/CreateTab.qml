import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavio.App
import Tavio.Controls
import Tavio.Editor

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

            SectionChips {
                Layout.fillWidth: true
                settings: root.settings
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

        SignPreview {
            id: preview
            readonly property real rowsHeight: 2 * Theme.controlHeight + 2 * head.spacing
            readonly property real wideWidth: Math.min(head.width, Math.max(160, sidePane.height - rowsHeight) * root.playAspect)
            Layout.fillWidth: !root.wide
            Layout.preferredWidth: root.wide ? wideWidth : -1
            Layout.preferredHeight: root.wide ? wideWidth / root.playAspect : 160
            Layout.alignment: Qt.AlignHCenter
            document: root.document
            controller: root.controller
            imports: root.imports
        }

        TextRow {
            Layout.fillWidth: true
            controller: root.controller
        }

        ControlsRow {
            Layout.fillWidth: true
            controller: root.controller
            imports: root.imports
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
            document: root.document
            controller: root.controller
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
            document: root.document
            controller: root.controller
            imports: root.imports
            remote: root.remote
            previewCanvas: preview.canvas
        }
    }

    // qmllint enable unqualified
    TextImportDialog {
        imports: root.imports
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

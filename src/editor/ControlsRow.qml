import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavio.Controls
import Tavio.Editor

// Under the text: bold, direction, flip, mirror, text import and Save.
RowLayout {
    id: row

    required property EditorController controller
    required property ImportController imports

    spacing: 6

    AbstractButton {
        id: boldButton
        objectName: "boldButton"
        implicitWidth: 44
        implicitHeight: 44
        focusPolicy: Qt.StrongFocus
        Accessible.name: "Bold"
        Accessible.role: Accessible.CheckBox
        Accessible.checked: row.controller.look.bold
        onClicked: row.controller.toggleBold()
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
            color: row.controller.look.bold ? Theme.accent : Theme.grey
        }
    }
    SymbolButton {
        objectName: "directionButton"
        symbol: "arrow.left.arrow.right"
        tint: Theme.text
        Accessible.name: EditorRules.directionLabel(row.controller.look.direction)
        onClicked: row.controller.cycleDirection()
    }
    SymbolButton {
        objectName: "flipButton"
        symbol: "arrow.up.arrow.down"
        tint: row.controller.look.flipVertical ? Theme.accent : Theme.grey
        Accessible.name: "Flip"
        onClicked: row.controller.toggleFlip()
    }
    SymbolButton {
        objectName: "mirrorButton"
        symbol: "arrow.left.and.right.righttriangle.left.righttriangle.right"
        tint: row.controller.look.mirror ? Theme.accent : Theme.grey
        Accessible.name: "Mirror"
        onClicked: row.controller.toggleMirror()
    }
    SymbolButton {
        objectName: "importButton"
        symbol: "doc.badge.plus"
        tint: Theme.text
        Accessible.name: "Import text file"
        shortcut: "Ctrl+O"
        onClicked: row.imports.requestTextImport()
    }
    Item {
        Layout.fillWidth: true
    }
    LabelButton {
        objectName: "saveButton"
        text: "Save"
        bold: true
        onClicked: row.controller.save()
    }
}

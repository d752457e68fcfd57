import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavio.Controls
import Tavio.Editor

// The sign's text field, the live-text menu beside it and the Play button.
RowLayout {
    id: row

    required property EditorController controller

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
        text: row.controller.look.text
        onTextEdited: row.controller.look.text = text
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
        controller: row.controller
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
        onClicked: row.controller.play()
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

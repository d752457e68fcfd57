import QtQuick
import QtQuick.Controls
import Tavio.Controls

// Beside the text field: a menu of live-text tokens (clock, date, countdown) put in at the cursor.
AbstractButton {
    id: button

    required property var controller
    required property TextField field

    objectName: "liveTokenButton"
    implicitWidth: 44
    focusPolicy: Qt.StrongFocus
    Accessible.name: "Insert live text"
    Accessible.role: Accessible.ButtonMenu
    ToolTip.visible: hovered
    ToolTip.text: "Insert live text"
    onClicked: menu.open()

    background: Rectangle {
        radius: Theme.fieldRadius
        color: Theme.fill08
        border.width: button.visualFocus ? 2 : 0
        border.color: Theme.accent
    }
    contentItem: Item {
        SymbolIcon {
            anchors.centerIn: parent
            width: 20
            height: 20
            name: "clock"
            color: Theme.text
        }
    }

    Menu {
        id: menu
        objectName: "liveTokenMenu"
        y: button.height
        background: Rectangle {
            implicitWidth: 220
            radius: Theme.fieldRadius
            color: Theme.background
            border.width: 1
            border.color: Theme.fill20
        }

        // Delegates reach the button through the enclosing scope, which Qt 6.4's linter cannot follow.
        // qmllint disable unqualified
        Repeater {
            model: button.controller.liveTokens()
            delegate: MenuItem {
                id: item

                required property var modelData

                text: item.modelData.label
                Accessible.name: item.modelData.label
                contentItem: Label {
                    text: item.text
                    color: item.highlighted ? Theme.textOnAccent : Theme.text
                    font.pixelSize: Theme.bodySize
                }
                background: Rectangle {
                    color: item.highlighted ? Theme.accent : "transparent"
                    radius: 6
                }
                onTriggered: {
                    button.field.cursorPosition = button.controller.insertLiveToken(item.modelData.token, button.field.cursorPosition)
                    button.field.forceActiveFocus()
                }
            }
        }
        // qmllint enable unqualified
    }
}

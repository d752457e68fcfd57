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
    onClicked: menu.open()

    background: Rectangle {
        radius: Theme.fieldRadius
        color: Theme.fill08
        border.width: button.visualFocus ? 2 : 0
        border.color: Theme.accent
    }
    ThemedToolTip {
        visible: button.hovered
        text: "Insert live text"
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

    ThemedMenu {
        id: menu
        objectName: "liveTokenMenu"
        y: button.height

        // Delegates reach the button through the enclosing scope, which Qt 6.4's linter cannot follow.
        // qmllint disable unqualified
        Repeater {
            model: button.controller.liveTokens()
            delegate: ThemedMenuItem {
                id: item

                required property var modelData

                text: item.modelData.label
                onTriggered: {
                    button.field.cursorPosition = button.controller.insertLiveToken(item.modelData.token, button.field.cursorPosition);
                    button.field.forceActiveFocus();
                }
            }
        }
        // qmllint enable unqualified
    }
}

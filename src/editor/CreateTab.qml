import QtQuick
import Tavio.App
import Tavio.Editor

// The Create tab: live preview, text row, controls, section chips and the selected section's card.
Item {
    id: root

    required property SignSettings settings

    readonly property EditorController controller: EditorController {
        settings: root.settings
    }

    implicitWidth: 430
    implicitHeight: 932

    Rectangle {
        anchors.fill: parent
        color: Theme.background
    }
}

import QtQuick
import Tavio.App
import Tavio.Controls

// The chips that pick the section shown in the card below them; they scroll sideways when the column is narrow.
Flickable {
    id: bar

    required property SignSettings settings

    implicitHeight: Theme.chipHeight
    contentWidth: chips.implicitWidth
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    Row {
        id: chips
        spacing: 8
        // Delegates reach the bar through the enclosing scope, which Qt 6.4's linter cannot follow.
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
                selected: bar.settings.editorSection === modelData.value
                onClicked: bar.settings.editorSection = modelData.value
            }
        }
        // qmllint enable unqualified
    }
}

import QtQuick
import QtQuick.Controls
import QtQuick.Layouts

// The options side by side in one rounded bar, every segment the same width; choosing one assigns it.
Rectangle {
    id: picker

    required property string title
    required property var options
    required property int current
    signal chosen(int value)

    Layout.fillWidth: true
    implicitHeight: Theme.chipHeight + 4
    radius: 9
    color: Theme.fill08
    Accessible.name: title
    Accessible.role: Accessible.Grouping

    Row {
        id: segments
        anchors.fill: parent
        anchors.margins: 2
        spacing: 2
        // Delegates reach the picker through the enclosing scope, which Qt 6.4's linter cannot follow.
        // qmllint disable unqualified
        Repeater {
            model: picker.options
            delegate: AbstractButton {
                id: segment
                required property var modelData
                objectName: picker.objectName + "_" + modelData.label
                width: (segments.width - segments.spacing * (picker.options.length - 1)) / Math.max(1, picker.options.length)
                height: segments.height
                text: modelData.label
                focusPolicy: Qt.StrongFocus
                // Read by assistive technology as the button's own state; exclusive like the chips.
                checkable: true
                checked: modelData.value === picker.current
                autoExclusive: true
                Accessible.name: text
                // One choice of several, as a radio button is.
                Accessible.role: Accessible.RadioButton
                onClicked: picker.chosen(modelData.value)
                background: Rectangle {
                    radius: 7
                    color: segment.modelData.value === picker.current ? Theme.fill20 : "transparent"
                    border.width: segment.visualFocus ? 2 : 0
                    border.color: Theme.accent
                }
                contentItem: Label {
                    text: segment.text
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    font.pixelSize: Theme.footnoteSize
                    font.weight: Font.DemiBold
                    color: Theme.text
                    elide: Text.ElideRight
                }
            }
        }
        // qmllint enable unqualified
    }
}

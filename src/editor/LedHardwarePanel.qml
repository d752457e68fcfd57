import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavio.Controls
import Tavio.Editor
import Tavio.Play

// "LED Hardware": the network LED controller a playing sign is sent to; each change is stored at once.
Popup {
    id: panel

    modal: true
    focus: true
    padding: Theme.margin
    width: Math.min(parent ? parent.width - 2 * Theme.margin : 400, 420)
    anchors.centerIn: Overlay.overlay
    background: Rectangle {
        radius: Theme.cardRadius
        color: "#1C1C1E"
        border.width: 1
        border.color: Theme.fill10
    }

    contentItem: ColumnLayout {
        spacing: Theme.sectionSpacing

        Label {
            text: "LED Hardware"
            color: Theme.text
            font.pixelSize: Theme.title3Size
            font.bold: true
        }
        Label {
            text: "While a sign plays, it is also sent to this LED controller (DDP, E1.31 or Art-Net)."
            color: Theme.secondaryText
            font.pixelSize: Theme.footnoteSize
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        ToggleRow {
            objectName: "ledEnabledSwitch"
            text: "Send to LED hardware"
            checked: LedHardware.enabled
            onToggled: LedHardware.enabled = checked
        }
        SectionHeader {
            text: "Controller"
        }
        TextField {
            objectName: "ledUrlField"
            text: LedHardware.url
            placeholderText: "ddp://192.168.4.1"
            inputMethodHints: Qt.ImhUrlCharactersOnly | Qt.ImhNoAutoUppercase
            color: Theme.text
            Accessible.name: "Controller address"
            Layout.fillWidth: true
            background: Rectangle {
                radius: Theme.fieldRadius
                color: Theme.fill08
            }
            onEditingFinished: LedHardware.url = text
        }
        SectionHeader {
            text: "Matrix"
        }
        RowLayout {
            spacing: Theme.spacing
            SpinBox {
                objectName: "ledWidthBox"
                from: 1
                to: 1024
                editable: true
                value: LedHardware.width
                Accessible.name: "LEDs across"
                onValueModified: LedHardware.width = value
            }
            Label {
                text: "×"
                color: Theme.secondaryText
            }
            SpinBox {
                objectName: "ledHeightBox"
                from: 1
                to: 1024
                editable: true
                value: LedHardware.height
                Accessible.name: "LEDs down"
                onValueModified: LedHardware.height = value
            }
        }
        ToggleRow {
            objectName: "ledSerpentineSwitch"
            text: "Serpentine wiring"
            checked: LedHardware.serpentine
            onToggled: LedHardware.serpentine = checked
        }
        RowLayout {
            spacing: Theme.spacing
            Label {
                text: "First LED"
                color: Theme.text
            }
            ThemedComboBox {
                objectName: "ledStartBox"
                model: ["top-left", "top-right", "bottom-left", "bottom-right"]
                currentIndex: model.indexOf(LedHardware.start)
                Accessible.name: "First LED"
                Layout.fillWidth: true
                onActivated: index => LedHardware.start = model[index]
            }
        }
        RowLayout {
            spacing: Theme.spacing
            Label {
                text: "Colour order"
                color: Theme.text
            }
            ThemedComboBox {
                objectName: "ledOrderBox"
                model: ["RGB", "GRB", "BRG", "RBG", "GBR", "BGR"]
                currentIndex: model.indexOf(LedHardware.colorOrder)
                Accessible.name: "Colour order"
                Layout.fillWidth: true
                onActivated: index => LedHardware.colorOrder = model[index]
            }
        }
        SectionHeader {
            text: "Brightness " + Math.round(LedHardware.brightness * 100) + "%"
        }
        TintedSlider {
            objectName: "ledBrightnessSlider"
            from: 0.05
            to: 1
            stepSize: 0.05
            value: LedHardware.brightness
            Accessible.name: "LED brightness"
            Layout.fillWidth: true
            onMoved: LedHardware.brightness = value
        }
        Label {
            objectName: "ledProblem"
            visible: LedHardware.problem !== ""
            text: LedHardware.problem
            color: Theme.destructive
            font.pixelSize: Theme.footnoteSize
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        LabelButton {
            objectName: "ledDoneButton"
            text: "Done"
            onClicked: panel.close()
        }
    }
}

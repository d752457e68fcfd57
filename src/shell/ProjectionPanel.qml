import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavio.App
import Tavio.Browse
import Tavio.Controls
import Tavio.Shell

// What the phone shows while the sign plays on an external screen: a preview and the speed and pause controls.
Rectangle {
    id: root

    required property SignSettings settings
    required property SignDocument document

    readonly property ProjectionController controller: ProjectionController {
        settings: root.settings
    }

    color: Theme.background

    ColumnLayout {
        anchors.centerIn: parent
        width: Math.min(parent.width - 2 * Theme.margin, 720)
        spacing: Theme.sectionSpacing

        Text {
            Layout.fillWidth: true
            text: "Projecting to external display"
            Accessible.role: Accessible.Heading
            Accessible.name: text
            color: Theme.text
            font.pixelSize: Theme.title3Size
            font.bold: true
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
        }

        Text {
            Layout.fillWidth: true
            text: root.document.look.text
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            color: Theme.accent
            font.pixelSize: Theme.bodySize
            horizontalAlignment: Text.AlignHCenter
            wrapMode: Text.Wrap
            maximumLineCount: 3
            elide: Text.ElideRight
        }

        SignThumbnail {
            Layout.fillWidth: true
            Layout.preferredHeight: 120
            radius: Theme.cardRadius
            look: root.document.look
            overlayImageData: root.document.overlayImageData
            backgroundImageData: root.document.backgroundImageData
        }

        RowLayout {
            Layout.fillWidth: true
            spacing: Theme.spacing

            AccentButton {
                objectName: "slower"
                Layout.fillWidth: true
                text: "Slower"
                onClicked: root.controller.slower()
            }

            AccentButton {
                objectName: "pause"
                Layout.fillWidth: true
                text: root.controller.pauseLabel
                onClicked: root.controller.togglePause()
            }

            AccentButton {
                objectName: "faster"
                Layout.fillWidth: true
                text: "Faster"
                onClicked: root.controller.faster()
            }
        }

        Button {
            id: endButton
            objectName: "endProjection"
            Layout.alignment: Qt.AlignHCenter
            text: "End Projection"
            flat: true
            Accessible.name: text
            onClicked: root.controller.endProjection()

            contentItem: Text {
                text: endButton.text
                color: Theme.text
                font.pixelSize: Theme.bodySize
                horizontalAlignment: Text.AlignHCenter
            }

            background: Rectangle {
                color: "transparent"
                radius: Theme.fieldRadius
                border.width: endButton.visualFocus ? 2 : 0
                border.color: Theme.accent
            }
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavio.Controls

// "Remote Control": a phone on the same network pairs by the QR code and changes the sign while it plays. The
// remote control object comes from the app; without one the panel says so.
Popup {
    id: panel

    //! The app's remote control (enabled, pairingUrl, shortCode, devices, lastChangeFrom, securityNote).
    property var remote: null
    //! Bumped to reload the QR picture when a new pairing window opens.
    property int qrSerial: 0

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

    Connections {
        target: panel.remote
        function onPairingChanged() {
            panel.qrSerial += 1;
        }
    }

    // The popup's one child, so it sizes to it (a deferred contentItem could hold no ids).
    ColumnLayout {
        anchors.left: parent ? parent.left : undefined
        anchors.right: parent ? parent.right : undefined
        spacing: Theme.sectionSpacing

        Label {
            text: "Remote Control"
            color: Theme.text
            font.pixelSize: Theme.title3Size
            font.bold: true
        }
        Label {
            text: "Change the sign from a phone's browser on the same network while it plays."
            color: Theme.secondaryText
            font.pixelSize: Theme.footnoteSize
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        ToggleRow {
            objectName: "remoteEnabledSwitch"
            text: "Remote Control"
            enabled: panel.remote !== null
            checked: panel.remote !== null && panel.remote.enabled
            onToggled: panel.remote.enabled = checked
        }
        Label {
            objectName: "remoteError"
            visible: text !== ""
            text: panel.remote ? panel.remote.error : "Remote Control is not available."
            color: Theme.destructive
            font.pixelSize: Theme.footnoteSize
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        ColumnLayout {
            visible: panel.remote !== null && panel.remote.pairing
            spacing: Theme.spacing
            Layout.alignment: Qt.AlignHCenter

            Rectangle {
                color: "white"
                radius: Theme.fieldRadius
                Layout.alignment: Qt.AlignHCenter
                implicitWidth: 200
                implicitHeight: 200
                Image {
                    objectName: "remoteQrCode"
                    anchors.fill: parent
                    anchors.margins: 4
                    smooth: false
                    fillMode: Image.PreserveAspectFit
                    cache: false
                    source: panel.remote && panel.remote.pairing ? "image://remote/qr/" + panel.qrSerial : ""
                }
            }
            Label {
                text: "Scan with the phone's camera, or open"
                color: Theme.secondaryText
                font.pixelSize: Theme.footnoteSize
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "remotePageUrl"
                text: panel.remote ? panel.remote.pageUrl : ""
                color: Theme.text
                font.pixelSize: Theme.bodySize
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                objectName: "remoteShortCode"
                text: panel.remote ? "Code " + panel.remote.shortCode : ""
                color: Theme.accent
                font.pixelSize: Theme.title3Size
                font.family: "DejaVu Sans Mono"
                font.bold: true
                Layout.alignment: Qt.AlignHCenter
            }
            Label {
                text: "The code works once, for 5 minutes."
                color: Theme.secondaryText
                font.pixelSize: Theme.captionSize
                Layout.alignment: Qt.AlignHCenter
            }
        }
        LabelButton {
            objectName: "remotePairButton"
            visible: panel.remote !== null && panel.remote.enabled && !panel.remote.pairing
            text: "Pair a Device"
            symbol: "plus.circle"
            onClicked: panel.remote.startPairing()
        }

        Label {
            objectName: "remoteLastChange"
            visible: panel.remote !== null && panel.remote.lastChangeFrom !== ""
            text: panel.remote ? "Last change from " + panel.remote.lastChangeFrom : ""
            color: Theme.accentCaption
            font.pixelSize: Theme.footnoteSize
        }

        SectionHeader {
            text: "Paired devices"
        }
        Label {
            visible: panel.remote === null || panel.remote.devices.length === 0
            text: "None yet."
            color: Theme.secondaryText
            font.pixelSize: Theme.footnoteSize
        }
        Repeater {
            model: panel.remote ? panel.remote.devices : []
            delegate: RowLayout {
                id: row
                required property var modelData
                spacing: Theme.spacing
                Layout.fillWidth: true
                Label {
                    text: row.modelData.name
                    color: Theme.text
                    font.pixelSize: Theme.bodySize
                    elide: Text.ElideRight
                    Layout.fillWidth: true
                }
                LabelButton {
                    objectName: "removeDeviceButton"
                    text: "Remove"
                    tint: Theme.destructive
                    onClicked: panel.remote.removeDevice(row.modelData.id)
                }
            }
        }

        Label {
            objectName: "remoteSecurityNote"
            text: panel.remote ? panel.remote.securityNote : ""
            color: Theme.secondaryText
            font.pixelSize: Theme.captionSize
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }
        LabelButton {
            text: "Done"
            Layout.alignment: Qt.AlignRight
            onClicked: panel.close()
        }
    }
}

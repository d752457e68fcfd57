import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavio.App
import Tavio.Controls

// The gallery cloud's status: connected, or why signs cannot be published and what to check.
RowLayout {
    id: status

    required property GallerySession gallerySession

    spacing: Theme.spacing

    SymbolIcon {
        name: "icloud.and.arrow.up"
        color: status.gallerySession.galleryAvailable ? Theme.accent : Theme.grey
        Layout.preferredWidth: 20
        Layout.preferredHeight: 20
        Layout.alignment: Qt.AlignTop
    }
    Label {
        objectName: "cloudLine"
        text: status.gallerySession.galleryAvailable ? "The gallery cloud is connected: signs you publish go to the shared gallery." : status.gallerySession.cloudProblem !== "" ? status.gallerySession.cloudProblem + " Signs cannot be published to the gallery; browsing it still works." : "The gallery cloud cannot be reached, so signs cannot be published to the gallery. Check the cloud settings (TAVIO_CLOUD_ENDPOINT and TAVIO_CLOUD_CONTAINER), then refresh."
        color: Theme.tertiaryText
        font.pixelSize: Theme.footnoteSize
        wrapMode: Text.Wrap
        Layout.fillWidth: true
    }
}

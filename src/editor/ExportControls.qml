import QtQuick
import QtQuick.Controls
import QtQuick.Dialogs
import QtQuick.Layouts
import Tavio.App
import Tavio.Controls
import Tavio.Editor

// "Export…": the moving sign saved as a GIF, WebP or MP4 file, with progress and a way to stop.
ColumnLayout {
    id: controls

    required property SignSettings settings

    spacing: 6

    ExportController {
        id: exporter
        settings: controls.settings
    }

    LabelButton {
        objectName: "exportButton"
        visible: !exporter.isExporting
        text: "Export…"
        symbol: "square.and.arrow.up"
        onClicked: saveDialog.open()
    }
    RowLayout {
        visible: exporter.isExporting
        spacing: Theme.spacing
        Layout.fillWidth: true
        ProgressBar {
            objectName: "exportProgress"
            from: 0
            to: 1
            value: exporter.progress
            Accessible.name: "Export progress"
            Layout.fillWidth: true
        }
        LabelButton {
            objectName: "cancelExportButton"
            text: "Cancel"
            tint: Theme.secondaryText
            onClicked: exporter.cancel()
        }
    }

    FileDialog {
        id: saveDialog
        objectName: "exportDialog"
        title: "Export"
        fileMode: FileDialog.SaveFile
        nameFilters: exporter.nameFilters
        defaultSuffix: "gif"
        onAccepted: exporter.start(selectedFile, selectedNameFilter.name)
    }
}

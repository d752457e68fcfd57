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
    //! The Create tab's imports, for the folder the dialog opens in; none keeps the dialog's own.
    property ImportController imports: null

    //! The save dialog, from this button or the share menu.
    function openExport() {
        if (imports)
            saveDialog.currentFolder = imports.dialogFolder("export");
        saveDialog.open();
    }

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
        onClicked: controls.openExport()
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
        onAccepted: {
            if (controls.imports)
                controls.imports.rememberDialogFolder("export", selectedFile);
            exporter.start(selectedFile, selectedNameFilter.name);
        }
    }
}

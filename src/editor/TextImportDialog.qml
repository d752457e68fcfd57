import QtQuick
import QtQuick.Dialogs
import Tavio.Editor

// The file picker for a text file; it opens when the imports ask for one, in the folder used last.
FileDialog {
    id: dialog

    required property ImportController imports

    objectName: "textDialog"
    title: "Import text file"
    nameFilters: EditorRules.textNameFilters
    onAccepted: {
        dialog.imports.rememberDialogFolder("text", selectedFile);
        dialog.imports.importTextFile(selectedFile);
    }
    onRejected: dialog.imports.isImportingText = false

    Connections {
        target: dialog.imports
        function onIsImportingTextChanged() {
            if (dialog.imports.isImportingText) {
                dialog.currentFolder = dialog.imports.dialogFolder("text");
                dialog.open();
            }
        }
    }
}

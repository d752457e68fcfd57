import QtQuick
import QtQuick.Dialogs
import Tavio.Editor

// The file picker for a text file; it opens when the controller asks for an import, in the folder used last.
FileDialog {
    id: dialog

    required property EditorController controller

    objectName: "textDialog"
    title: "Import text file"
    nameFilters: EditorRules.textNameFilters
    onAccepted: {
        dialog.controller.rememberDialogFolder("text", selectedFile);
        dialog.controller.importTextFile(selectedFile);
    }
    onRejected: dialog.controller.isImportingText = false

    Connections {
        target: dialog.controller
        function onIsImportingTextChanged() {
            if (dialog.controller.isImportingText) {
                dialog.currentFolder = dialog.controller.dialogFolder("text");
                dialog.open();
            }
        }
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavio.App
import Tavio.Browse
import Tavio.Controls

// The Saved tab: the user's saved creations, newest first; an empty list says how to add one. By keyboard: Tab
// into the list, arrows move, Enter opens, Delete deletes, the Menu key or Shift+F10 opens the row's menu. One
// column on phones; on wide windows as many columns of rows as fit.
GridView {
    id: root

    required property SignSettings settings
    readonly property int columns: width >= Theme.wideLayoutWidth ? Math.max(2, Math.floor(width / 420)) : 1

    readonly property SavedCreationsModel creations: SavedCreationsModel {
        settings: root.settings
    }

    objectName: "savedList"
    model: creations
    // The rows are a pixel apart, as are the columns.
    cellWidth: width / columns
    cellHeight: 75
    clip: true
    focus: true
    activeFocusOnTab: true
    keyNavigationEnabled: true
    currentIndex: -1
    boundsBehavior: Flickable.StopAtBounds
    Accessible.name: "Saved"

    //! Opens the row menu for the current row, at `x`, `y` in that row (its middle when not given).
    function openMenu(x, y) {
        const row = itemAtIndex(currentIndex);
        if (!row)
            return;
        const at = row.mapToItem(root, x === undefined ? row.width / 2 : x, y === undefined ? row.height / 2 : y);
        rowMenu.row = currentIndex;
        rowMenu.popup(at.x, at.y);
    }

    // The menu is the tab's: it goes when another tab is shown.
    onVisibleChanged: if (!visible)
        rowMenu.close()

    Keys.onDeletePressed: creations.remove(currentIndex)
    Keys.onReturnPressed: creations.open(currentIndex)
    Keys.onEnterPressed: creations.open(currentIndex)
    Keys.onPressed: event => {
        if (event.key === Qt.Key_Menu || (event.key === Qt.Key_F10 && (event.modifiers & Qt.ShiftModifier))) {
            root.openMenu();
            event.accepted = true;
        }
    }

    delegate: SavedRow {
        id: row
        width: root.cellWidth - (root.columns > 1 ? 1 : 0)
        height: root.cellHeight - 1
        selected: root.currentIndex === row.index
        onClicked: root.creations.open(row.index)
        onSelectRequested: root.currentIndex = row.index
        onDeleteRequested: root.creations.remove(row.index)
        onMenuRequested: (x, y) => root.openMenu(x, y)
    }

    ThemedMenu {
        id: rowMenu
        objectName: "savedMenu"
        parent: root

        //! The row the menu was opened for; a later change of the current row does not move it.
        property int row: -1

        ThemedMenuItem {
            text: "Delete"
            onTriggered: root.creations.remove(rowMenu.row)
        }
    }

    Text {
        objectName: "savedEmpty"
        visible: root.creations.count === 0
        width: root.width
        padding: Theme.margin
        text: "No saved banners yet. Tap Save on Create."
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        color: Theme.secondaryText
        font.pixelSize: Theme.bodySize
        wrapMode: Text.Wrap
    }

    ScrollBar.vertical: ScrollBar {
    }
}

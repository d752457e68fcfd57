pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Tavio.App
import Tavio.Browse
import Tavio.Controls

// The Saved tab: the user's saved creations, newest first; an empty list says how to add one. One column on
// phones; on wide windows as many columns of rows as fit.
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
    keyNavigationEnabled: true
    currentIndex: -1
    boundsBehavior: Flickable.StopAtBounds
    Accessible.name: "Saved"

    Keys.onDeletePressed: creations.remove(currentIndex)
    Keys.onReturnPressed: creations.open(currentIndex)
    Keys.onEnterPressed: creations.open(currentIndex)

    delegate: SavedRow {
        id: row
        width: root.cellWidth - (root.columns > 1 ? 1 : 0)
        height: root.cellHeight - 1
        selected: root.currentIndex === row.index
        onClicked: root.creations.open(row.index)
        onSelectRequested: root.currentIndex = row.index
        onDeleteRequested: root.creations.remove(row.index)
    }

    Text {
        objectName: "savedEmpty"
        visible: root.creations.count === 0
        width: root.width
        padding: Theme.margin
        text: "No saved banners yet. Tap Save on Create."
        color: Theme.secondaryText
        font.pixelSize: Theme.bodySize
        wrapMode: Text.Wrap
    }

    ScrollBar.vertical: ScrollBar { }
}

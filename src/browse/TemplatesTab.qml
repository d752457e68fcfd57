pragma ComponentBehavior: Bound

import QtQuick
import QtQuick.Controls
import Tavio.App
import Tavio.Browse
import Tavio.Controls
import Tavio.Templates

// The Templates tab: the most used templates, every category in ranking order and the community gallery.
// Only the rows in view (and a little beyond) exist, so only their thumbnails draw.
ListView {
    id: root

    required property SignSettings settings
    required property GalleryFeed gallery

    objectName: "templateList"
    // As wide as the Create tab's column at most, centred, so that desktop cards keep a sign's proportions.
    readonly property real columnWidth: Math.min(width - 2 * Theme.margin, 820)
    bottomMargin: Theme.margin
    cacheBuffer: 160
    // Rows scrolled out are handed to rows scrolled in, so scrolling makes no new thumbnails.
    reuseItems: true
    boundsBehavior: Flickable.StopAtBounds
    clip: true
    Accessible.name: "Templates"

    model: TemplateBrowserModel {
        id: browser
        settings: root.settings
        ranking: TemplateRanking
        gallery: root.gallery
    }

    delegate: BrowserRow {
        x: (root.width - width) / 2
        width: root.columnWidth
        onChosen: (row, column) => browser.choose(row, column)
    }

    ScrollBar.vertical: ScrollBar { }
}

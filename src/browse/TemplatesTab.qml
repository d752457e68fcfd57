pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import Tavio.App
import Tavio.Browse
import Tavio.Controls
import Tavio.Templates

// The Templates tab: the search field, the most used templates, every category in ranking order and the
// community gallery. Only the rows in view (and a little beyond) exist, so only their thumbnails draw.
Item {
    id: root

    required property SignSettings settings
    required property GalleryFeed gallery

    readonly property bool wide: width >= Theme.wideLayoutWidth
    // A phone's column holds two cards; a wide window as many as fit at a sign's proportions, up to six.
    readonly property real columnWidth: Math.min(width - 2 * Theme.margin, wide ? 1600 : Theme.columnMaxWidth)
    readonly property int cardColumns: wide ? Math.max(2, Math.min(6, Math.floor((columnWidth + 12) / 252))) : 2

    //! Moves the keyboard to the search field, its text selected so that typing replaces it.
    function focusSearch() {
        search.forceActiveFocus();
        search.selectAll();
    }

    TextField {
        id: search
        objectName: "templateSearch"
        x: (root.width - width) / 2
        y: Theme.margin
        width: root.columnWidth
        implicitHeight: Theme.controlHeight
        leftPadding: 12
        placeholderText: "Search templates"
        placeholderTextColor: Theme.secondaryText
        color: Theme.text
        font.pixelSize: Theme.bodySize
        Accessible.name: "Search templates"
        onTextChanged: browser.filter = text
        Keys.onEscapePressed: text = ""
        background: Rectangle {
            radius: Theme.fieldRadius
            color: Theme.fill08
            border.width: search.activeFocus ? 1 : 0
            border.color: Theme.fill20
        }
    }

    ListView {
        id: list
        objectName: "templateList"
        readonly property alias cardColumns: root.cardColumns
        anchors.fill: parent
        anchors.topMargin: search.y + search.height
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
            columns: root.cardColumns
        }

        delegate: BrowserRow {
            x: (list.width - width) / 2
            width: root.columnWidth
            onChosen: (row, column) => browser.choose(row, column)
        }

        ScrollBar.vertical: ScrollBar {
        }
    }
}

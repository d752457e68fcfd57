import QtQuick
import Tavio.Browse
import Tavio.Controls

// One row of the template browser: a title, a caption, a section header or a row of cards side by side.
Item {
    id: root

    required property int index
    required property int kind
    required property string text
    //! The row's cards, one per column; a card that is not valid leaves its column empty.
    required property var cards

    readonly property bool isCards: kind === TemplateBrowserModel.RowKind.cards

    //! A card of this row was tapped.
    signal chosen(int row, int column)

    implicitHeight: isCards ? cards.implicitHeight : heading.implicitHeight

    Text {
        id: heading
        visible: !root.isCards
        width: root.width
        topPadding: root.kind === TemplateBrowserModel.RowKind.pageTitle ? Theme.margin : root.kind === TemplateBrowserModel.RowKind.blockTitle ? 2 * Theme.sectionSpacing : root.kind === TemplateBrowserModel.RowKind.sectionHeader ? Theme.sectionSpacing + 6 : 4
        bottomPadding: root.kind === TemplateBrowserModel.RowKind.sectionHeader ? Theme.spacing : 0
        text: root.isCards ? "" : root.text
        wrapMode: Text.Wrap
        color: root.kind === TemplateBrowserModel.RowKind.sectionHeader ? Theme.accent : root.kind === TemplateBrowserModel.RowKind.caption ? Theme.secondaryText : Theme.text
        font.pixelSize: root.kind === TemplateBrowserModel.RowKind.pageTitle ? Theme.titleSize : root.kind === TemplateBrowserModel.RowKind.blockTitle ? Theme.title2Size : root.kind === TemplateBrowserModel.RowKind.sectionHeader ? Theme.headlineSize : Theme.footnoteSize
        font.weight: root.kind === TemplateBrowserModel.RowKind.pageTitle || root.kind === TemplateBrowserModel.RowKind.blockTitle ? Font.Bold : root.kind === TemplateBrowserModel.RowKind.sectionHeader ? Font.DemiBold : Font.Normal
        Accessible.role: root.kind === TemplateBrowserModel.RowKind.caption ? Accessible.StaticText : Accessible.Heading
        Accessible.name: text
    }

    Row {
        id: cards
        visible: root.isCards
        width: root.width
        bottomPadding: Theme.spacing + 2
        spacing: Theme.spacing + 2

        // Delegates reach the row through the enclosing scope, which Qt 6.4's linter cannot follow.
        // qmllint disable unqualified
        Repeater {
            model: root.cards

            TemplateCard {
                required property int index
                required property browserCard modelData
                width: (root.width - cards.spacing * (root.cards.length - 1)) / root.cards.length
                visible: modelData.isValid
                card: modelData
                onClicked: root.chosen(root.index, index)
            }
        }
        // qmllint enable unqualified
    }
}

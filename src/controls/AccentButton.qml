import QtQuick
import QtQuick.Controls
import Tavio.Controls

// A prominent button: black label on the yellow accent, or on another fill, with an optional leading symbol.
Button {
    id: root

    property color fill: Theme.accent
    property string symbol: ""

    implicitHeight: Math.max(Theme.controlHeight, implicitContentHeight + topPadding + bottomPadding)
    Accessible.name: text

    // No ids in here: an id would stop the style from deferring the content item.
    contentItem: Text {
        // The symbol sits in the left padding, so the two are centred together; the right and bottom padding
        // round the label up to whole pixels, so the pair sits where a row layout would put it.
        leftPadding: root.symbol !== "" ? 28 : 0
        rightPadding: root.symbol !== "" ? Math.ceil(contentWidth) - contentWidth : 0
        bottomPadding: root.symbol !== "" ? Math.ceil(contentHeight) - contentHeight : 0
        text: root.text
        color: Theme.textOnAccent
        font.pixelSize: Theme.bodySize
        font.weight: Font.DemiBold
        elide: Text.ElideRight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter

        SymbolIcon {
            visible: root.symbol !== ""
            x: (parent.width - parent.leftPadding - parent.rightPadding - parent.contentWidth) / 2
            anchors.verticalCenter: parent.verticalCenter
            width: 20
            height: 20
            name: root.symbol
            color: Theme.textOnAccent
        }
    }

    background: Rectangle {
        radius: Theme.fieldRadius
        color: root.fill
        opacity: !root.enabled ? 0.6 : root.pressed ? 0.7 : 1
        border.width: root.visualFocus ? 2 : 0
        border.color: Theme.text
    }
}

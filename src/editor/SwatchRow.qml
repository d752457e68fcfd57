import QtQuick
import QtQuick.Controls
import Tavio.Controls
import Tavio.Editor
import Tavio.Model

// The preset colour swatches in a horizontally scrolling row, optionally led by "No color" (opaque black).
Flickable {
    id: row

    required property signColor field
    property bool offersNoColor: false
    signal chosen(signColor color)

    implicitHeight: 36
    contentWidth: swatches.implicitWidth
    contentHeight: height
    flickableDirection: Flickable.HorizontalFlick
    boundsBehavior: Flickable.StopAtBounds
    clip: true

    // Scrolls just enough to show an item reached with Tab.
    function reveal(item) {
        if (item.x < contentX)
            contentX = item.x;
        else if (item.x + item.width > contentX + width)
            contentX = item.x + item.width - width;
    }

    Row {
        id: swatches
        spacing: 6

        ColorSwatch {
            objectName: row.objectName + "_noColor"
            visible: row.offersNoColor
            fill: "black"
            ringed: EditorRules.isNoColor(row.field)
            ringColor: Theme.accent
            Accessible.name: "No color"
            onClicked: row.chosen(EditorRules.noColor)
            Rectangle {
                anchors.centerIn: parent
                width: 28
                height: 28
                radius: 14
                color: "transparent"
                border.width: 1
                border.color: Theme.secondaryText
            }
            SymbolIcon {
                anchors.centerIn: parent
                width: 18
                height: 18
                name: "circle.slash"
                color: Qt.rgba(1, 1, 1, 0.85)
            }
        }

        // Delegates reach this row through the enclosing scope, which Qt 6.4's linter cannot follow.
        // qmllint disable unqualified
        Repeater {
            model: EditorRules.textColorPresets
            delegate: ColorSwatch {
                id: swatch
                required property var modelData
                required property int index
                objectName: row.objectName + "_" + index
                fill: modelData.toQColor()
                ringed: EditorRules.isRinged(modelData, row.field)
                Accessible.name: "Color " + (index + 1)
                onClicked: row.chosen(modelData)
                onActiveFocusChanged: if (activeFocus)
                    row.reveal(swatch)
            }
        }
        // qmllint enable unqualified
    }
}

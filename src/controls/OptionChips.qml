import QtQuick

// A horizontally scrolling row of chips, one per option ({ label, value }); the current value's chip is selected.
Flickable {
    id: row

    required property string title
    required property var options
    required property int current
    signal chosen(int value)

    implicitHeight: Theme.chipHeight
    contentWidth: chips.implicitWidth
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
    //! Scrolls the selected chip into view: a template or a reset can select one that lies off-screen.
    function revealCurrent() {
        for (let i = 0; i < chipRepeater.count; ++i) {
            const chip = chipRepeater.itemAt(i);
            if (chip && chip.selected) {
                reveal(chip);
                return;
            }
        }
    }
    // After the chips are laid out.
    Timer {
        id: revealLater
        interval: 0
        onTriggered: row.revealCurrent()
    }
    onCurrentChanged: revealLater.restart()
    onWidthChanged: revealLater.restart()
    Component.onCompleted: revealLater.restart()
    Accessible.name: title
    Accessible.role: Accessible.List

    Row {
        id: chips
        spacing: 8
        // Delegates reach this row through the enclosing scope, which Qt 6.4's linter cannot follow.
        // qmllint disable unqualified
        Repeater {
            id: chipRepeater
            model: row.options
            delegate: OptionChip {
                id: chip
                required property var modelData
                objectName: row.objectName + "_" + modelData.label
                text: modelData.label
                selected: modelData.value === row.current
                onClicked: row.chosen(modelData.value)
                // A chip reached with Tab scrolls into view.
                onActiveFocusChanged: if (activeFocus)
                    row.reveal(chip)
            }
        }
        // qmllint enable unqualified
    }
}

pragma ComponentBehavior: Bound
import QtQuick
import QtQuick.Controls
import QtQuick.Layouts
import Tavio.App
import Tavio.Controls
import Tavio.Signage
import Tavio.Templates

// The Playlists place: the playlists, the entries of the one chosen, the schedule, and the two ways to play.
Rectangle {
    id: root

    required property SignSettings settings
    required property SignDocument document
    signal closeRequested

    readonly property PlaylistScreen screen: PlaylistScreen
    readonly property bool wide: width >= 760

    color: Theme.background
    objectName: "playlistsPage"

    component Caption: Label {
        color: Theme.accentCaption
        font.pixelSize: Theme.captionSize
        font.weight: Font.DemiBold
        font.capitalization: Font.AllUppercase
    }

    ColumnLayout {
        anchors.fill: parent
        anchors.margins: Theme.margin
        spacing: Theme.spacing

        RowLayout {
            Layout.fillWidth: true
            Label {
                text: "Playlists"
                color: Theme.text
                font.pixelSize: 28
                font.weight: Font.Bold
                Layout.fillWidth: true
            }
            LabelButton {
                objectName: "closePlaylists"
                text: "Done"
                onClicked: root.closeRequested()
            }
        }

        Flickable {
            id: flick
            objectName: "playlistsFlick"
            Layout.fillWidth: true
            Layout.fillHeight: true
            contentHeight: grid.implicitHeight
            clip: true
            boundsBehavior: Flickable.StopAtBounds
            ScrollBar.vertical: ScrollBar {
            }

            GridLayout {
                id: grid
                width: flick.width
                columns: root.wide ? 2 : 1
                columnSpacing: Theme.margin * 2
                rowSpacing: Theme.spacing

                // The playlists, and the schedule under them.
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    Layout.maximumWidth: root.wide ? 420 : -1
                    spacing: Theme.spacing

                    Caption {
                        text: "Your playlists"
                    }
                    ListView {
                        id: playlistList
                        objectName: "playlistList"
                        Layout.fillWidth: true
                        Layout.preferredHeight: Math.max(contentHeight, 48)
                        interactive: false
                        spacing: 1
                        model: root.screen.playlists
                        delegate: ItemDelegate {
                            id: playlistRow
                            required property int index
                            required property string playlistId
                            required property string name
                            required property int entryCount
                            width: playlistList.width
                            highlighted: root.screen.selectedId === playlistId
                            onClicked: root.screen.selectedId = playlistId
                            background: Rectangle {
                                color: playlistRow.highlighted ? Theme.fill10 : Theme.fill05
                            }
                            contentItem: RowLayout {
                                Label {
                                    text: playlistRow.name
                                    color: Theme.text
                                    font.pixelSize: Theme.bodySize
                                    elide: Text.ElideRight
                                    Layout.fillWidth: true
                                }
                                Label {
                                    text: playlistRow.entryCount === 1 ? "1 sign" : playlistRow.entryCount + " signs"
                                    color: Theme.secondaryText
                                    font.pixelSize: Theme.footnoteSize
                                }
                            }
                        }
                        Label {
                            visible: playlistList.count === 0
                            width: playlistList.width
                            text: "No playlists yet. A playlist shows saved signs and templates in turn."
                            color: Theme.secondaryText
                            wrapMode: Text.Wrap
                            font.pixelSize: Theme.footnoteSize
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        LabelButton {
                            objectName: "newPlaylist"
                            text: "New playlist"
                            symbol: "plus.circle"
                            onClicked: root.screen.selectedId = root.screen.playlists.idAt(root.screen.playlists.create("Playlist " + (root.screen.playlists.count + 1)))
                        }
                        Item {
                            Layout.fillWidth: true
                        }
                        LabelButton {
                            objectName: "playSchedule"
                            text: "Play by schedule"
                            enabled: root.screen.hasSchedule
                            onClicked: root.screen.playSchedule()
                        }
                    }

                    Caption {
                        text: "Schedule"
                    }
                    Repeater {
                        model: root.screen.rules
                        // A Flow, so that on a phone the times and the playlist go under the days.
                        delegate: Flow {
                            id: ruleRow
                            required property int index
                            required property var modelData
                            Layout.fillWidth: true
                            spacing: 4
                            Repeater {
                                model: ["M", "T", "W", "T", "F", "S", "S"]
                                delegate: AbstractButton {
                                    id: day
                                    required property int index
                                    required property string modelData
                                    implicitWidth: 22
                                    implicitHeight: 28
                                    contentItem: Label {
                                        text: day.modelData
                                        horizontalAlignment: Text.AlignHCenter
                                        verticalAlignment: Text.AlignVCenter
                                        color: ruleRow.modelData.days[day.index] ? Theme.textOnAccent : Theme.secondaryText
                                    }
                                    background: Rectangle {
                                        radius: 6
                                        color: ruleRow.modelData.days[day.index] ? Theme.accent : Theme.fill08
                                    }
                                    onClicked: {
                                        const days = ruleRow.modelData.days.slice();
                                        days[day.index] = !days[day.index];
                                        root.screen.setRule(ruleRow.index, days, ruleRow.modelData.from, ruleRow.modelData.to, ruleRow.modelData.playlistId);
                                    }
                                }
                            }
                            TextField {
                                text: ruleRow.modelData.from
                                implicitWidth: 58
                                inputMask: "99:99"
                                onEditingFinished: root.screen.setRule(ruleRow.index, ruleRow.modelData.days, text, ruleRow.modelData.to, ruleRow.modelData.playlistId)
                            }
                            TextField {
                                text: ruleRow.modelData.to
                                implicitWidth: 58
                                inputMask: "99:99"
                                onEditingFinished: root.screen.setRule(ruleRow.index, ruleRow.modelData.days, ruleRow.modelData.from, text, ruleRow.modelData.playlistId)
                            }
                            ComboBox {
                                width: 130
                                model: root.screen.playlists
                                textRole: "name"
                                valueRole: "playlistId"
                                currentIndex: root.screen.playlists.count, root.screen.playlists.rowOf(ruleRow.modelData.playlistId)
                                onActivated: root.screen.setRule(ruleRow.index, ruleRow.modelData.days, ruleRow.modelData.from, ruleRow.modelData.to, currentValue)
                            }
                            RoundIconButton {
                                symbol: "trash"
                                Accessible.name: "Remove rule"
                                onClicked: root.screen.removeRule(ruleRow.index)
                            }
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        LabelButton {
                            objectName: "addRule"
                            text: "Add rule for this playlist"
                            enabled: root.screen.selectedId !== ""
                            onClicked: root.screen.addRule()
                        }
                    }
                    RowLayout {
                        Layout.fillWidth: true
                        Label {
                            text: "Other times"
                            color: Theme.text
                            font.pixelSize: Theme.footnoteSize
                        }
                        ComboBox {
                            objectName: "defaultPlaylist"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 100
                            model: root.screen.playlists
                            textRole: "name"
                            valueRole: "playlistId"
                            displayText: currentIndex < 0 ? "The current sign" : currentText
                            currentIndex: root.screen.playlists.count, root.screen.playlists.rowOf(root.screen.defaultPlaylistId)
                            onActivated: root.screen.defaultPlaylistId = currentValue
                        }
                    }
                    ToggleRow {
                        objectName: "startWithComputer"
                        text: "Start with this computer"
                        visible: StartupSetting.available
                        checked: StartupSetting.enabled
                        onToggled: StartupSetting.enabled = checked
                    }
                }

                // The chosen playlist.
                ColumnLayout {
                    Layout.fillWidth: true
                    Layout.alignment: Qt.AlignTop
                    spacing: Theme.spacing
                    visible: root.screen.selectedId !== ""

                    RowLayout {
                        Layout.fillWidth: true
                        TextField {
                            id: nameField
                            objectName: "playlistName"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 100
                            placeholderText: "Name"
                            Component.onCompleted: text = root.selectedName()
                            onEditingFinished: root.screen.playlists.rename(root.selectedRow(), text)
                            Connections {
                                target: root.screen
                                function onSelectedIdChanged() {
                                    nameField.text = root.selectedName();
                                }
                            }
                        }
                        RoundIconButton {
                            objectName: "deletePlaylist"
                            symbol: "trash"
                            Accessible.name: "Delete playlist"
                            onClicked: root.screen.playlists.remove(root.selectedRow())
                        }
                        AccentButton {
                            objectName: "playPlaylist"
                            text: "Play playlist"
                            enabled: root.screen.entries.count > 0
                            onClicked: root.screen.playSelected()
                        }
                    }

                    RowLayout {
                        Layout.fillWidth: true
                        ComboBox {
                            id: savedPicker
                            objectName: "addSaved"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 100
                            model: root.document.saved
                            textRole: "title"
                            displayText: "Add a saved sign"
                            enabled: count > 0
                            onActivated: index => root.screen.entries.addSaved(root.document.saved[index].id)
                        }
                        ComboBox {
                            id: templatePicker
                            objectName: "addTemplate"
                            Layout.fillWidth: true
                            Layout.preferredWidth: 100
                            // Every template, most used first.
                            readonly property var templates: TemplateRanking.sortedTemplatesIn(undefined)
                            model: templates
                            textRole: "title"
                            displayText: "Add a template"
                            onActivated: index => root.screen.entries.addTemplate(templatePicker.templates[index].id)
                        }
                    }

                    ListView {
                        id: entryList
                        objectName: "entryList"
                        Layout.fillWidth: true
                        Layout.preferredHeight: contentHeight
                        interactive: false
                        spacing: 1
                        model: root.screen.entries
                        delegate: Rectangle {
                            id: entryRow
                            required property int index
                            required property string title
                            required property bool missing
                            required property string kind
                            required property real seconds
                            required property int passes
                            required property bool fade
                            width: entryList.width
                            height: entryColumn.implicitHeight + 12
                            color: dragArea.drag.active ? Theme.fill20 : Theme.fill05

                            ColumnLayout {
                                id: entryColumn
                                anchors.left: parent.left
                                anchors.right: parent.right
                                anchors.verticalCenter: parent.verticalCenter
                                anchors.leftMargin: 4
                                anchors.rightMargin: 4
                                spacing: 2
                                RowLayout {
                                    Layout.fillWidth: true
                                    spacing: 6
                                    // Drag handle: the row lands where it is let go.
                                    Label {
                                        text: "\u2261"
                                        color: Theme.secondaryText
                                        font.pixelSize: 22
                                        MouseArea {
                                            id: dragArea
                                            anchors.fill: parent
                                            anchors.margins: -8
                                            onReleased: mouse => {
                                                const y = mapToItem(entryList.contentItem, mouse.x, mouse.y).y;
                                                const at = entryList.indexAt(10, y);
                                                const target = at >= 0 ? at : (y < 0 ? 0 : entryList.count - 1);
                                                if (target !== entryRow.index)
                                                    root.screen.entries.move(entryRow.index, target);
                                            }
                                        }
                                    }
                                    Label {
                                        text: entryRow.title
                                        color: entryRow.missing ? Theme.destructive : Theme.text
                                        font.pixelSize: Theme.bodySize
                                        font.italic: entryRow.missing
                                        elide: Text.ElideRight
                                        Layout.fillWidth: true
                                    }
                                    RoundIconButton {
                                        symbol: "xmark"
                                        Accessible.name: "Remove " + entryRow.title
                                        onClicked: root.screen.entries.remove(entryRow.index)
                                    }
                                }
                                RowLayout {
                                    Layout.fillWidth: true
                                    Layout.leftMargin: 28
                                    spacing: 6
                                    SpinBox {
                                        from: 1
                                        to: entryRow.passes > 0 ? 1000 : 86400
                                        value: entryRow.passes > 0 ? entryRow.passes : entryRow.seconds
                                        editable: true
                                        implicitWidth: 110
                                        textFromValue: (value, locale) => entryRow.passes > 0 ? value + "×" : value + " s"
                                        valueFromText: (text, locale) => parseInt(text)
                                        onValueModified: entryRow.passes > 0 ? root.screen.entries.setPasses(entryRow.index, value) : root.screen.entries.setSeconds(entryRow.index, value)
                                    }
                                    OptionChip {
                                        text: entryRow.passes > 0 ? "Passes" : "Seconds"
                                        onClicked: entryRow.passes > 0 ? root.screen.entries.setSeconds(entryRow.index, 10) : root.screen.entries.setPasses(entryRow.index, 1)
                                    }
                                    OptionChip {
                                        text: entryRow.fade ? "Fade" : "Cut"
                                        selected: entryRow.fade
                                        onClicked: root.screen.entries.setFade(entryRow.index, !entryRow.fade)
                                    }
                                    Item {
                                        Layout.fillWidth: true
                                    }
                                }
                            }
                        }
                    }
                }
            }
        }
    }

    function selectedRow(): int {
        return screen.playlists.rowOf(screen.selectedId);
    }

    function selectedName(): string {
        const row = selectedRow();
        return row < 0 ? "" : screen.playlists.data(screen.playlists.index(row, 0), Qt.DisplayRole);
    }
}

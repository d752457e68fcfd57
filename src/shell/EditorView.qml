import QtQuick
import QtQuick.Layouts
import Tavio.App
import Tavio.Browse
import Tavio.Controls
import Tavio.Editor
import Tavio.Play
import Tavio.Shell
import Tavio.Signage

// The root screen: the selected tab above the tab bar, the play cover, the notice alert, and the work started
// when it is shown.
Rectangle {
    id: root

    required property SignSettings settings
    required property SignDocument document
    required property Notices notices
    required property GallerySession gallerySession
    //! The account screen, made by the application.
    property Item accountView: null
    //! The remote control, made by the application.
    property var remote: null

    //! The community gallery entries of the Templates tab; a publish from the Create tab reads them again.
    readonly property GalleryFeed gallery: GalleryFeed {
        settings: root.settings
    }

    color: Theme.background
    implicitWidth: 430
    implicitHeight: 932

    Component.onCompleted: gallery.startAppearanceRefresh()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        StackLayout {
            Layout.fillWidth: true
            Layout.fillHeight: true
            currentIndex: root.settings.selectedTab

            CreateTab {
                id: createTab
                settings: root.settings
                document: root.document
                remote: root.remote
            }

            TemplatesTab {
                id: templatesTab
                settings: root.settings
                gallery: root.gallery
            }

            ColumnLayout {
                spacing: 0

                LabelButton {
                    objectName: "openPlaylists"
                    Layout.fillWidth: true
                    Layout.leftMargin: Theme.margin
                    Layout.rightMargin: Theme.margin
                    text: "Playlists"
                    symbol: "play.fill"
                    visible: PlaylistScreen !== null
                    onClicked: playlistsPage.active = true
                }

                SavedTab {
                    Layout.fillWidth: true
                    Layout.fillHeight: true
                    settings: root.settings
                }
            }

            Item {
                id: accountPage

                AccountPlaceholder {
                    anchors.fill: parent
                    visible: root.accountView === null
                }

                Binding {
                    target: root.accountView
                    property: "parent"
                    value: accountPage
                    when: root.accountView !== null
                }

                Binding {
                    target: root.accountView
                    property: "width"
                    value: accountPage.width
                    when: root.accountView !== null
                }

                Binding {
                    target: root.accountView
                    property: "height"
                    value: accountPage.height
                    when: root.accountView !== null
                }
            }
        }

        RootTabBar {
            Layout.fillWidth: true
            settings: root.settings
        }
    }

    // Ctrl+1..4 pick the tabs in the order of the tab bar.
    Repeater {
        model: [AppSections.RootTab.create, AppSections.RootTab.templates, AppSections.RootTab.saved, AppSections.RootTab.account]
        // Delegates reach the view through the enclosing scope, which Qt 6.4's linter cannot follow.
        // qmllint disable unqualified
        delegate: Item {
            id: tabKey
            required property int index
            required property int modelData
            Shortcut {
                sequence: "Ctrl+" + (tabKey.index + 1)
                enabled: !root.settings.isShowingSign
                onActivated: root.settings.selectedTab = tabKey.modelData
            }
        }
        // qmllint enable unqualified
    }

    Shortcut {
        sequence: "Ctrl+F"
        enabled: !root.settings.isShowingSign
        onActivated: {
            root.settings.selectedTab = AppSections.RootTab.templates;
            templatesTab.focusSearch();
        }
    }

    Shortcut {
        sequence: "F11"
        enabled: !root.settings.isShowingSign
        onActivated: {
            root.settings.isProjecting = false;
            root.settings.isShowingSign = true;
        }
    }

    // Over the tabs while open: the playlists, their entries and the schedule.
    Loader {
        id: playlistsPage
        anchors.fill: parent
        active: false
        sourceComponent: PlaylistsPage {
            settings: root.settings // qmllint disable unqualified
            document: root.document // qmllint disable unqualified
        }
    }
    Connections {
        target: playlistsPage.item
        function onCloseRequested() {
            playlistsPage.active = false;
        }
    }

    NoticeAlert {
        notices: root.notices
    }

    // The play cover follows the store alone: up while a sign is shown, the projection panel while projecting.
    SignWindow {
        objectName: "playCover"
        settings: root.settings
        document: root.document
        transientParent: root.Window.window
        visible: root.settings.isShowingSign
        alternateContent: root.settings.isProjecting ? projectionPanel : null
    }

    Component {
        id: projectionPanel

        // Made by the cover's loader in this file's context; a bound component could not be made there.
        ProjectionPanel {
            settings: root.settings // qmllint disable unqualified
            document: root.document // qmllint disable unqualified
        }
    }
}

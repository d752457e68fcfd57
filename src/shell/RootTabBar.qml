import QtQuick
import Tavio.App
import Tavio.Controls

// The four root tabs along the bottom edge, each a quarter of the bar.
Rectangle {
    id: root

    required property SignSettings settings

    implicitHeight: tabs.implicitHeight + 1
    color: Theme.background

    Rectangle {
        width: parent.width
        height: 1
        color: Theme.fill10
    }

    Row {
        id: tabs
        y: 1
        width: parent.width

        RootTabButton {
            width: tabs.width / 4
            settings: root.settings
            tab: AppSections.RootTab.create
            text: "Create"
        }

        RootTabButton {
            width: tabs.width / 4
            settings: root.settings
            tab: AppSections.RootTab.templates
            text: "Templates"
        }

        RootTabButton {
            width: tabs.width / 4
            settings: root.settings
            tab: AppSections.RootTab.saved
            text: "Saved"
        }

        RootTabButton {
            width: tabs.width / 4
            settings: root.settings
            tab: AppSections.RootTab.account
            text: "Account"
        }
    }
}

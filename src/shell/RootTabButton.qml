import QtQuick
import QtQuick.Controls
import Tavio.App
import Tavio.Controls

// One root tab: a text label, yellow while its tab is shown.
AbstractButton {
    id: root

    required property SignSettings settings
    required property int tab

    objectName: "tab." + text
    checkable: false
    checked: settings.selectedTab === tab
    Accessible.role: Accessible.PageTab
    Accessible.name: text
    Accessible.checked: checked

    onClicked: settings.selectedTab = tab

    contentItem: Text {
        text: root.text
        topPadding: 14
        bottomPadding: 14
        color: root.checked ? Theme.accent : Theme.grey
        font.pixelSize: Theme.headlineSize
        font.weight: Font.DemiBold
        font.underline: root.visualFocus
        horizontalAlignment: Text.AlignHCenter
    }
}

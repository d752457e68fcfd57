import QtQuick
import QtQuick.Controls
import Tavio.Account
import Tavio.App
import Tavio.Controls
import Tavio.Shell

// The one window of the app.
ApplicationWindow {
    id: window

    required property SignSettings settings
    required property MemberSession session

    width: 430
    height: Math.min(932, Screen.desktopAvailableHeight)
    minimumWidth: 320
    minimumHeight: 480
    visible: true
    title: "Tavio"
    color: Theme.background

    EditorView {
        anchors.fill: parent
        settings: window.settings
        accountView: AccountView {
            settings: window.settings
            session: window.session
        }
    }
}

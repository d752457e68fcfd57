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
    required property SignDocument document
    required property Notices notices
    required property GallerySession gallerySession
    required property MemberSession session
    //! The remote control (set by the application; null in tests that load the window alone).
    property var remote: null

    // The application places and shows the window: as it was last time, or two thirds of the screen.
    width: 430
    height: Math.min(932, Screen.desktopAvailableHeight)
    // The narrow layout's sections and the tab bar fit from here up; smaller would clip the pickers.
    minimumWidth: 360
    minimumHeight: 560
    visible: false
    title: "Tavio"
    color: Theme.background
    // What the screens do not draw themselves (the file dialogs, scroll bars, progress bars, any stock popup)
    // takes the dark scheme and the yellow accent from here.
    palette {
        window: "#1C1C1E"
        windowText: Theme.text
        base: Theme.background
        alternateBase: "#1C1C1E"
        text: Theme.text
        button: "#2C2C2E"
        buttonText: Theme.text
        highlight: Theme.accent
        highlightedText: Theme.textOnAccent
        brightText: Theme.accent
        placeholderText: Theme.secondaryText
        toolTipBase: "#1C1C1E"
        toolTipText: Theme.text
        light: "#3A3A3C"
        midlight: "#2C2C2E"
        mid: "#3A3A3C"
        dark: Theme.background
        shadow: Theme.background
        link: Theme.accent
    }

    EditorView {
        anchors.fill: parent
        settings: window.settings
        document: window.document
        notices: window.notices
        gallerySession: window.gallerySession
        remote: window.remote
        accountView: AccountView {
            notices: window.notices
            gallerySession: window.gallerySession
            session: window.session
        }
    }
}

import QtQuick
import QtQuick.Window
import Tavio.App
import Tavio.Controls
import Tavio.Play

// The full-screen window that plays the sign on the main window's screen; the caller drives `visible`.
Window {
    id: signWindow

    required property SignSettings settings
    required property SignDocument document
    //! Shown instead of the sign when set (the projection panel).
    property Component alternateContent: null
    readonly property bool locked: sign.visible && sign.locked

    title: qsTr("Tavio")
    color: Theme.background
    flags: Qt.Window | Qt.FramelessWindowHint

    onVisibleChanged: if (visible)
        presenter.present()
    // Closing is leaving: refused while locked, since only the lock control may end a locked sign.
    onClosing: close => {
        close.accepted = false;
        if (!signWindow.locked)
            signWindow.settings.isShowingSign = false;
    }

    FullScreenPresenter {
        id: presenter
        window: signWindow
        anchorWindow: signWindow.transientParent
        // Only the lock control ends a locked sign, so the editor may not come over it.
        holdsFront: signWindow.locked
        onLeftFullScreen: signWindow.settings.isShowingSign = false
    }

    Connections {
        target: signWindow.settings
        function onSignToFrontRequested() {
            presenter.bringToFront();
        }
    }

    // The sign appears each time the window is shown, and goes when it hides or gives way to other content.
    SignView {
        id: sign
        anchors.fill: parent
        visible: signWindow.alternateContent === null
        focus: visible
        settings: signWindow.settings
        document: signWindow.document
    }

    Loader {
        anchors.fill: parent
        active: signWindow.alternateContent !== null
        focus: active
        sourceComponent: signWindow.alternateContent
    }
}

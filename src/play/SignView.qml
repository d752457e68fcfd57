import QtQuick
import QtQuick.Window
import Tavio.App
import Tavio.Controls
import Tavio.Play
import Tavio.Render

// The playing sign, edge to edge, which only the lock control leaves.
FocusScope {
    id: root

    required property SignSettings settings
    required property SignDocument document
    //! Leaving is allowed only through the lock control.
    readonly property bool locked: playController.locked
    readonly property SignViewController controller: playController

    Keys.onEscapePressed: playController.leaveByEscape()
    onWidthChanged: playController.relayout()
    onHeightChanged: playController.relayout()

    SignViewController {
        id: playController
        settings: root.settings
        window: root.Window.window
        shown: root.visible && root.Window.visibility !== Window.Hidden
    }

    // The canvas fills itself with black first, so no black layer of its own is drawn under it every frame.
    // A minimised window shows nothing, so its canvas is not kept ticking either.
    Loader {
        id: canvas
        anchors.fill: parent
        active: root.Window.visibility !== Window.Minimized
        sourceComponent: SignCanvas {
            safeInset: 0
        }
    }
    Binding {
        target: canvas.item
        property: "look"
        value: ShownSign.playing ? ShownSign.look : root.document.look
    }

    // While a playlist's entry fades in, the entry before lies over it and fades out, so the canvas underneath
    // goes on without a break.
    Loader {
        id: fadingCanvas
        objectName: "fadingCanvas"
        anchors.fill: parent
        active: canvas.active && ShownSign.fading
        opacity: 1 - ShownSign.fade
        sourceComponent: SignCanvas {
            safeInset: 0
            look: ShownSign.previousLook
        }
    }
    Binding {
        target: fadingCanvas.item
        property: "overlayImageData"
        value: playController.overlayImageData
    }
    Binding {
        target: fadingCanvas.item
        property: "backgroundImageData"
        value: playController.backgroundImageData
    }
    Binding {
        target: canvas.item
        property: "overlayImageData"
        value: playController.overlayImageData
    }
    Binding {
        target: canvas.item
        property: "backgroundImageData"
        value: playController.backgroundImageData
    }

    // Touches and clicks anywhere but the lock control do nothing.
    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: playController.pointerHidden ? Qt.BlankCursor : Qt.ArrowCursor
        onPositionChanged: playController.pointerMoved()
    }

    Rectangle {
        anchors.fill: parent
        visible: playController.flashWhite
        color: Theme.signFlash
    }

    LockControl {
        objectName: "lockControl"
        anchors.left: parent.left
        anchors.leftMargin: 20 + playController.lockOffset
        anchors.bottom: parent.bottom
        anchors.bottomMargin: 16
        focus: true
        controller: playController
    }

    LockHint {
        objectName: "lockHint"
        anchors.top: parent.top
        anchors.topMargin: 24
        anchors.horizontalCenter: parent.horizontalCenter
        visible: playController.showLockHint
    }
}

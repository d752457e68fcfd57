import QtQuick
import Tavio.Controls
import Tavio.Play

// The only way out of a playing sign: touched (locking off) or held (locking on) to leave.
Item {
    id: control

    required property SignViewController controller

    width: 54
    height: 54
    activeFocusOnTab: true
    Accessible.role: Accessible.Button
    Accessible.name: qsTr("Hold to exit")

    Keys.onPressed: event => event.accepted = control.controller.pressKey(event.key)
    Keys.onReleased: event => event.accepted = control.controller.releaseKey(event.key, event.isAutoRepeat)

    // A dark disc a little wider than the ring keeps the control visible on a white sign.
    Rectangle {
        objectName: "lockBacking"
        anchors.centerIn: parent
        width: parent.width + 12
        height: width
        radius: width / 2
        color: Theme.lockBacking
    }

    // The stroke is centred on the 54-point circle, so the ring item is one line width larger.
    LockRing {
        anchors.centerIn: parent
        width: parent.width + lineWidth
        height: parent.height + lineWidth
        lineWidth: 3
        progress: control.controller.holdProgress
        trackColor: Theme.fill20
        progressColor: Theme.accent
    }

    Rectangle {
        anchors.fill: parent
        radius: width / 2
        color: Theme.fill08
    }

    SymbolIcon {
        anchors.centerIn: parent
        width: Theme.title2Size
        height: Theme.title2Size
        name: "lock.fill"
        color: Theme.lockSymbol
    }

    MouseArea {
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: control.controller.pointerHidden ? Qt.BlankCursor : Qt.ArrowCursor
        onPressed: control.controller.pressLock()
        onPositionChanged: control.controller.movePointerOnLock(pressed)
        onReleased: control.controller.releaseLock()
        onCanceled: control.controller.releaseLock()
    }
}

import QtQuick
import Tavio.Play

// The kiosk's one window: the playing sign, full screen, with no editor behind it. Leaving it ends the kiosk.
SignWindow {
    objectName: "kioskWindow"
    visible: settings.isShowingSign
}

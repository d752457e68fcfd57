import QtQuick
import QtQuick.Controls
import Tavio.Controls

// A menu entry: white text, black on yellow while highlighted (pointer or keyboard).
MenuItem {
    id: item

    implicitHeight: 40
    leftPadding: 12
    rightPadding: 12
    Accessible.name: text
    contentItem: Label {
        text: item.text
        color: !item.enabled ? Theme.secondaryText : item.highlighted ? Theme.textOnAccent : Theme.text
        font.pixelSize: Theme.bodySize
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
    }
    background: Rectangle {
        color: item.highlighted ? Theme.accent : "transparent"
        radius: 6
    }
}

import QtQuick
import QtQuick.Controls
import Tavio.App
import Tavio.Controls

// The one channel of messages to the user: shown while the store holds a notice; closing it in any way clears it.
Dialog {
    id: root

    required property Notices notices

    readonly property bool hasMessage: notices.statusMessage !== undefined && notices.statusMessage !== null

    objectName: "notice"
    parent: Overlay.overlay
    anchors.centerIn: parent
    width: Math.min(320, parent ? parent.width - 2 * Theme.margin : 320)
    modal: true
    // Focus on the OK button, so Enter and Space dismiss the notice as Escape does.
    focus: true
    visible: hasMessage
    closePolicy: Popup.CloseOnEscape
    title: "Notice"
    padding: Theme.margin

    onClosed: root.notices.statusMessage = undefined

    background: Rectangle {
        color: Theme.background
        radius: 14
        border.width: 1
        border.color: Theme.fill20
    }

    Overlay.modal: Rectangle {
        color: Theme.scrim
    }

    header: Text {
        text: root.title
        topPadding: Theme.margin + 4
        leftPadding: Theme.margin
        rightPadding: Theme.margin
        horizontalAlignment: Text.AlignHCenter
        color: Theme.text
        font.pixelSize: Theme.headlineSize
        font.weight: Font.DemiBold
    }

    contentItem: Text {
        objectName: "noticeMessage"
        text: root.hasMessage ? String(root.notices.statusMessage) : ""
        Accessible.role: Accessible.StaticText
        Accessible.name: text
        horizontalAlignment: Text.AlignHCenter
        wrapMode: Text.Wrap
        color: Theme.text
        font.pixelSize: Theme.footnoteSize
    }

    footer: Button {
        id: okButton
        objectName: "noticeOK"
        text: "OK"
        flat: true
        focus: true
        Accessible.name: text
        Accessible.description: root.hasMessage ? String(root.notices.statusMessage) : ""
        onClicked: root.reject()
        Keys.onReturnPressed: root.reject()
        Keys.onEnterPressed: root.reject()

        contentItem: Text {
            text: okButton.text
            color: Theme.accent
            font.pixelSize: Theme.bodySize
            font.weight: Font.DemiBold
            horizontalAlignment: Text.AlignHCenter
            topPadding: Theme.spacing
            bottomPadding: Theme.spacing
        }

        background: Rectangle {
            color: okButton.pressed ? Theme.fill10 : "transparent"
            radius: 14
            Rectangle {
                width: parent.width
                height: 1
                color: Theme.fill10
            }
        }
    }
}

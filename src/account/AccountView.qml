import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavio.App
import Tavio.Account
import Tavio.Controls

// The Account tab: the member card, the gallery cloud's status and its refresh. The session's messages go on
// to the notices.
Item {
    id: root

    required property Notices notices
    required property GallerySession gallerySession
    required property MemberSession session

    Connections {
        target: root.session
        function onStatusMessageChanged() {
            root.session.forwardStatusMessage(root.notices);
        }
    }
    // A message that arrived while the tab was not there is shown now, once.
    Component.onCompleted: root.session.forwardStatusMessage(root.notices)
    // The name editor lasts as long as the visit to the tab.
    onVisibleChanged: if (!visible)
        memberCard.isEditingName = false

    Flickable {
        id: scroller
        anchors.fill: parent
        contentWidth: width
        contentHeight: column.implicitHeight + 2 * Theme.margin + Theme.controlHeight
        clip: true
        boundsBehavior: Flickable.StopAtBounds
        ScrollBar.vertical: ScrollBar {
        }

        ColumnLayout {
            id: column
            // Centred on wide windows, like the other tabs.
            x: Theme.margin + Math.max(0, (scroller.width - 2 * Theme.margin - width) / 2)
            y: Theme.margin
            width: Math.min(scroller.width - 2 * Theme.margin, 640)
            spacing: Theme.sectionSpacing

            Label {
                text: "Member Account"
                color: Theme.text
                font.pixelSize: Theme.titleSize
                font.bold: true
                Layout.fillWidth: true
                wrapMode: Text.Wrap
                Accessible.role: Accessible.Heading
            }

            MemberCard {
                id: memberCard
                Layout.fillWidth: true
                session: root.session
            }

            CloudStatus {
                Layout.fillWidth: true
                gallerySession: root.gallerySession
            }

            Button {
                objectName: "refreshButton"
                text: "Refresh account status"
                Accessible.name: text
                flat: true
                leftPadding: 0
                onClicked: root.gallerySession.startRefreshCloudStatus()
                contentItem: Label {
                    text: "Refresh account status"
                    color: Theme.accent
                    font.pixelSize: Theme.bodySize
                }
                background: Item {
                }
            }
        }
    }
}

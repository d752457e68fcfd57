import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavio.App
import Tavio.Account
import Tavio.Controls

// The Account tab: the member card (sign-in, or the profile with its display name and sign-out), then the
// gallery cloud's status. The session's messages go on to the notices.
Item {
    id: root

    required property Notices notices
    required property GallerySession gallerySession
    required property MemberSession session

    QtObject {
        id: internal

        property string editingName: ""
        property bool isEditingName: false
        readonly property bool signedIn: root.session.isSignedIn
        readonly property string displayName: signedIn ? root.session.profile.displayName : ""
        readonly property string email: signedIn && root.session.profile.email !== undefined ? root.session.profile.email : ""
        readonly property string memberSince: signedIn ? AccountText.abbreviatedDate(root.session.profile.createdAt) : ""
        readonly property string signInLabel: "Sign in with " + root.session.serviceName
    }

    Connections {
        target: root.session
        function onStatusMessageChanged() {
            root.session.forwardStatusMessage(root.notices);
        }
    }
    // A message that arrived while the tab was not there is shown now, once.
    Component.onCompleted: root.session.forwardStatusMessage(root.notices)
    // The editor lasts as long as the visit to the tab.
    onVisibleChanged: if (!visible)
        internal.isEditingName = false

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

            Rectangle {
                objectName: "memberCard"
                color: Theme.fill06
                radius: Theme.cardRadius
                Layout.fillWidth: true
                implicitHeight: card.implicitHeight + 2 * Theme.margin

                ColumnLayout {
                    id: card
                    x: Theme.margin
                    y: Theme.margin
                    width: parent.width - 2 * Theme.margin
                    spacing: Theme.spacing

                    Label {
                        visible: !internal.signedIn && root.session.canSignIn
                        text: "Sign in with " + root.session.serviceName + " to keep your member profile. Local nicknames are not used."
                        color: Theme.text
                        font.pixelSize: Theme.bodySize
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }

                    // Without a provider a button could only fail; the setting names are in --help and the docs.
                    Label {
                        objectName: "signInUnavailable"
                        visible: !internal.signedIn && !root.session.canSignIn
                        text: "Sign-in is not available in this installation of Tavio: no account provider is set up for it."
                        color: Theme.text
                        font.pixelSize: Theme.bodySize
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }

                    Button {
                        id: signInButton
                        objectName: "signInButton"
                        visible: !internal.signedIn && root.session.canSignIn
                        enabled: !root.session.isBusy
                        text: root.session.isBusy ? "Signing in…" : internal.signInLabel
                        Accessible.name: text
                        Layout.fillWidth: true
                        implicitHeight: Math.max(Theme.controlHeight, implicitContentHeight + topPadding + bottomPadding)
                        onClicked: root.session.startSignInWithApple()

                        background: Rectangle {
                            color: Theme.text
                            radius: Theme.fieldRadius
                            opacity: signInButton.enabled ? 1 : 0.6
                        }
                        contentItem: RowLayout {
                            spacing: 8
                            Item {
                                Layout.fillWidth: true
                            }
                            SymbolIcon {
                                name: "person.crop.circle"
                                color: Theme.textOnAccent
                                Layout.preferredWidth: 20
                                Layout.preferredHeight: 20
                            }
                            Label {
                                text: signInButton.text
                                color: Theme.textOnAccent
                                font.pixelSize: Theme.bodySize
                                font.weight: Font.DemiBold
                                elide: Text.ElideRight
                                Layout.maximumWidth: signInButton.availableWidth - 28
                            }
                            Item {
                                Layout.fillWidth: true
                            }
                        }
                    }

                    Button {
                        id: cancelSignInButton
                        objectName: "cancelSignInButton"
                        visible: !internal.signedIn && root.session.isBusy
                        text: "Cancel"
                        Accessible.name: text
                        Layout.fillWidth: true
                        implicitHeight: Theme.controlHeight
                        onClicked: root.session.cancelSignIn()
                        contentItem: Label {
                            text: cancelSignInButton.text
                            color: Theme.text
                            font.pixelSize: Theme.bodySize
                            font.weight: Font.DemiBold
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle {
                            color: cancelSignInButton.down ? Theme.fill08 : "transparent"
                            border.color: Theme.text
                            border.width: 1.5
                            radius: Theme.fieldRadius
                        }
                    }

                    RowLayout {
                        visible: internal.signedIn
                        spacing: Theme.spacing + 4
                        Layout.fillWidth: true

                        Rectangle {
                            objectName: "avatar"
                            color: Theme.accent
                            radius: width / 2
                            Layout.preferredWidth: 56
                            Layout.preferredHeight: 56
                            Layout.alignment: Qt.AlignTop

                            Label {
                                objectName: "initials"
                                textFormat: Text.PlainText
                                anchors.centerIn: parent
                                text: AccountText.initials(internal.displayName)
                                color: Theme.textOnAccent
                                font.pixelSize: Theme.title2Size
                                font.bold: true
                            }
                        }

                        ColumnLayout {
                            spacing: 2
                            Layout.fillWidth: true

                            Label {
                                objectName: "displayName"
                                textFormat: Text.PlainText
                                text: internal.displayName
                                color: Theme.text
                                font.pixelSize: Theme.headlineSize
                                font.weight: Font.DemiBold
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                            Label {
                                text: root.session.isAppleMember ? root.session.serviceTitle + " Member" : "Not signed in"
                                color: Theme.accent
                                font.pixelSize: Theme.captionSize
                                font.weight: Font.DemiBold
                                wrapMode: Text.Wrap
                                Layout.fillWidth: true
                            }
                            Label {
                                objectName: "email"
                                textFormat: Text.PlainText
                                visible: internal.email !== ""
                                text: internal.email
                                color: Theme.tertiaryText
                                font.pixelSize: Theme.captionSize
                                wrapMode: Text.WrapAnywhere
                                Layout.fillWidth: true
                            }
                        }
                    }

                    Button {
                        objectName: "editNameButton"
                        visible: internal.signedIn && !internal.isEditingName
                        text: "Edit display name"
                        Accessible.name: text
                        flat: true
                        leftPadding: 0
                        onClicked: {
                            internal.editingName = internal.displayName;
                            internal.isEditingName = true;
                        }
                        contentItem: Label {
                            text: "Edit display name"
                            color: Theme.accent
                            font.pixelSize: Theme.footnoteSize
                            font.weight: Font.DemiBold
                        }
                        background: Item {
                        }
                    }

                    RowLayout {
                        visible: internal.signedIn && internal.isEditingName
                        spacing: Theme.spacing
                        Layout.fillWidth: true

                        TextField {
                            id: nameField
                            objectName: "nameField"
                            text: internal.editingName
                            placeholderText: "Display name"
                            placeholderTextColor: Theme.secondaryText
                            Accessible.name: "Display name"
                            color: Theme.text
                            font.pixelSize: Theme.bodySize
                            Layout.fillWidth: true
                            onTextEdited: internal.editingName = text
                            onAccepted: saveButton.clicked()
                            background: Rectangle {
                                color: Theme.fill08
                                radius: Theme.fieldRadius
                            }
                        }
                        Button {
                            id: saveButton
                            objectName: "saveNameButton"
                            text: "Save"
                            Accessible.name: text
                            onClicked: {
                                root.session.updateDisplayName(internal.editingName);
                                internal.isEditingName = false;
                            }
                            contentItem: Label {
                                text: "Save"
                                color: Theme.accent
                                font.pixelSize: Theme.bodySize
                                font.weight: Font.DemiBold
                            }
                            background: Item {
                            }
                        }
                    }

                    Label {
                        objectName: "memberSince"
                        visible: internal.signedIn
                        text: "Member since " + internal.memberSince
                        color: Theme.secondaryText
                        font.pixelSize: Theme.captionSize
                        wrapMode: Text.Wrap
                        Layout.fillWidth: true
                    }

                    Button {
                        id: signOutButton
                        objectName: "signOutButton"
                        visible: internal.signedIn
                        text: "Sign out"
                        Accessible.name: text
                        Layout.fillWidth: true
                        implicitHeight: Theme.controlHeight
                        onClicked: {
                            root.session.signOut();
                            internal.isEditingName = false;
                        }
                        contentItem: Label {
                            text: signOutButton.text
                            color: Theme.destructive
                            font.pixelSize: Theme.bodySize
                            font.weight: Font.DemiBold
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                        }
                        background: Rectangle {
                            color: signOutButton.down ? Theme.fill08 : "transparent"
                            border.color: Theme.destructive
                            border.width: 1.5
                            radius: Theme.fieldRadius
                        }
                    }
                }
            }

            RowLayout {
                spacing: Theme.spacing
                Layout.fillWidth: true

                SymbolIcon {
                    name: "icloud.and.arrow.up"
                    color: root.gallerySession.iCloudAvailable ? Theme.accent : Theme.grey
                    Layout.preferredWidth: 20
                    Layout.preferredHeight: 20
                    Layout.alignment: Qt.AlignTop
                }
                Label {
                    objectName: "cloudLine"
                    text: root.gallerySession.iCloudAvailable ? "The gallery cloud is connected: signs you publish go to the shared gallery." : root.gallerySession.cloudProblem !== "" ? root.gallerySession.cloudProblem + " Signs cannot be published to the gallery; browsing it still works." : "The gallery cloud cannot be reached, so signs cannot be published to the gallery. Check the cloud settings (TAVIO_CLOUD_ENDPOINT and TAVIO_CLOUD_CONTAINER), then refresh."
                    color: Theme.tertiaryText
                    font.pixelSize: Theme.footnoteSize
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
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

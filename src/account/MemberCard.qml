import QtQuick
import QtQuick.Controls.Basic
import QtQuick.Layouts
import Tavio.Account
import Tavio.Controls

// The member card: sign-in while signed out, else the profile with its display name, its editor and sign-out.
Rectangle {
    id: member

    required property MemberSession session
    property string editingName: ""
    //! Whether the display name is being edited; the tab ends the edit when it is left.
    property bool isEditingName: false
    readonly property bool signedIn: session.isSignedIn
    readonly property string displayName: signedIn ? session.profile.displayName : ""
    readonly property string email: signedIn && session.profile.email !== undefined ? session.profile.email : ""
    readonly property string memberSince: signedIn ? AccountText.abbreviatedDate(session.profile.createdAt) : ""
    readonly property string signInLabel: "Sign in with " + session.serviceName

    objectName: "memberCard"
    color: Theme.fill06
    radius: Theme.cardRadius
    implicitHeight: card.implicitHeight + 2 * Theme.margin

    ColumnLayout {
        id: card
        x: Theme.margin
        y: Theme.margin
        width: parent.width - 2 * Theme.margin
        spacing: Theme.spacing

        Label {
            visible: !member.signedIn && member.session.canSignIn
            text: "Sign in with " + member.session.serviceName + " to keep your member profile. Local nicknames are not used."
            color: Theme.text
            font.pixelSize: Theme.bodySize
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        // Without a provider a button could only fail; the setting names are in --help and the docs.
        Label {
            objectName: "signInUnavailable"
            visible: !member.signedIn && !member.session.canSignIn
            text: "Sign-in is not available in this installation of Tavio: no account provider is set up for it."
            color: Theme.text
            font.pixelSize: Theme.bodySize
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        AccentButton {
            objectName: "signInButton"
            visible: !member.signedIn && member.session.canSignIn
            enabled: !member.session.isBusy
            text: member.session.isBusy ? "Signing in…" : member.signInLabel
            Layout.fillWidth: true
            fill: Theme.text
            symbol: "person.crop.circle"
            onClicked: member.session.startSignIn()
        }

        Button {
            id: cancelSignInButton
            objectName: "cancelSignInButton"
            visible: !member.signedIn && member.session.isBusy
            text: "Cancel"
            Accessible.name: text
            Layout.fillWidth: true
            implicitHeight: Theme.controlHeight
            onClicked: member.session.cancelSignIn()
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
            visible: member.signedIn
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
                    text: AccountText.initials(member.displayName)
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
                    text: member.displayName
                    color: Theme.text
                    font.pixelSize: Theme.headlineSize
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Label {
                    text: member.session.isMember ? member.session.serviceTitle + " Member" : "Not signed in"
                    color: Theme.accent
                    font.pixelSize: Theme.captionSize
                    font.weight: Font.DemiBold
                    wrapMode: Text.Wrap
                    Layout.fillWidth: true
                }
                Label {
                    objectName: "email"
                    textFormat: Text.PlainText
                    visible: member.email !== ""
                    text: member.email
                    color: Theme.tertiaryText
                    font.pixelSize: Theme.captionSize
                    wrapMode: Text.WrapAnywhere
                    Layout.fillWidth: true
                }
            }
        }

        Button {
            objectName: "editNameButton"
            visible: member.signedIn && !member.isEditingName
            text: "Edit display name"
            Accessible.name: text
            flat: true
            leftPadding: 0
            onClicked: {
                member.editingName = member.displayName;
                member.isEditingName = true;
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
            visible: member.signedIn && member.isEditingName
            spacing: Theme.spacing
            Layout.fillWidth: true

            TextField {
                id: nameField
                objectName: "nameField"
                text: member.editingName
                placeholderText: "Display name"
                placeholderTextColor: Theme.secondaryText
                Accessible.name: "Display name"
                color: Theme.text
                font.pixelSize: Theme.bodySize
                Layout.fillWidth: true
                onTextEdited: member.editingName = text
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
                    member.session.updateDisplayName(member.editingName);
                    member.isEditingName = false;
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
            visible: member.signedIn
            text: "Member since " + member.memberSince
            color: Theme.secondaryText
            font.pixelSize: Theme.captionSize
            wrapMode: Text.Wrap
            Layout.fillWidth: true
        }

        Button {
            id: signOutButton
            objectName: "signOutButton"
            visible: member.signedIn
            text: "Sign out"
            Accessible.name: text
            Layout.fillWidth: true
            implicitHeight: Theme.controlHeight
            onClicked: {
                member.session.signOut();
                member.isEditingName = false;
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

#pragma once

#include "memberprofile.h"
#include "notices.h"
#include "signinprovider.h"

#include <QCoro/QCoroQmlTask>
#include <QCoro/QCoroTask>
#include <QObject>
#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class KeyValueStore;

//! The member identity of the person using the application: signed in through the account sign-in service,
//! kept in the key-value store, with a display name the member can change. Main thread only.
class MemberSession : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the one MemberSession")
    // Undefined in QML means signed out.
    Q_PROPERTY(QVariant profile READ profileVariant NOTIFY profileChanged)
    Q_PROPERTY(bool isSignedIn READ isSignedIn NOTIFY profileChanged)
    Q_PROPERTY(bool isMember READ isMember NOTIFY profileChanged)
    Q_PROPERTY(bool isBusy READ isBusy NOTIFY isBusyChanged)
    // Undefined or null in QML means no message.
    Q_PROPERTY(
        QVariant statusMessage READ statusMessageVariant WRITE setStatusMessageVariant NOTIFY statusMessageChanged)
    Q_PROPERTY(QString serviceName READ serviceName CONSTANT)
    Q_PROPERTY(QString serviceTitle READ serviceTitle CONSTANT)
    Q_PROPERTY(bool canSignIn READ canSignIn CONSTANT)

public:
    static constexpr const char* defaultsKey = "tavio.member.profile";
    static constexpr const char* defaultDisplayName = "Tavio Member";
    static constexpr const char* welcomeFallbackWord = "member";
    static constexpr const char* signedOutMessage = "Signed out.";
    static constexpr const char* capabilityMessage
        = "Sign-in is not available in this installation of Tavio: no account provider is set up for it.";

    //! Loads the stored profile, removing one that does not decode or is a guest's. Both references must
    //! outlive the session.
    MemberSession(KeyValueStore& store, SignInProvider& provider, QObject* parent = nullptr);
    ~MemberSession() override;

    [[nodiscard]] const std::optional<MemberProfile>& profile() const { return m_profile; }
    [[nodiscard]] bool isSignedIn() const { return m_profile.has_value(); }
    [[nodiscard]] bool isMember() const { return m_profile && m_profile->provider == MemberProvider::openId; }
    [[nodiscard]] bool isBusy() const { return m_isBusy; }
    //! Whether this installation has a sign-in service at all.
    [[nodiscard]] bool canSignIn() const { return m_provider.isAvailable(); }
    [[nodiscard]] const std::optional<QString>& statusMessage() const { return m_statusMessage; }
    void setStatusMessage(const std::optional<QString>& message);
    [[nodiscard]] QString serviceName() const;
    //! The service's name starting with a capital, for the start of a line.
    [[nodiscard]] QString serviceTitle() const;

    [[nodiscard]] QVariant profileVariant() const;
    [[nodiscard]] QVariant statusMessageVariant() const;
    void setStatusMessageVariant(const QVariant& message);

    //! "<service> did not return a member credential.", the sentence starting with a capital.
    [[nodiscard]] QString noCredentialMessage() const;

    //! Signs in through the provider and keeps the new profile; does nothing while a sign-in runs.
    QCoro::Task<> signIn();
    //! The sign-in for QML; `then(function)` runs when it has finished.
    Q_INVOKABLE QCoro::QmlTask startSignIn();
    //! Ends a waiting sign-in at once: nothing is stored and nothing is said.
    Q_INVOKABLE void cancelSignIn();
    //! Sets display name and full name to the trimmed name; nothing when signed out or the name is blank.
    Q_INVOKABLE void updateDisplayName(const QString& name);
    //! Forgets the profile and says so.
    Q_INVOKABLE void signOut();
    //! Publishes the profile and stores it; a profile that cannot be encoded stays published, unstored.
    void saveProfile(const MemberProfile& profile);

    //! Hands a pending message to the notices and clears it here, so it shows once.
    Q_INVOKABLE void forwardStatusMessage(Notices* notices);

    //! The profile a credential gives, with the current profile as the earlier one; `now` in reference seconds.
    [[nodiscard]] MemberProfile buildProfile(const SignInCredential& credential, double now) const;
    //! The display name for a formatted name and an e-mail address, given the current profile.
    [[nodiscard]] QString displayNameFor(
        const QString& formattedName, const std::optional<QString>& email, const QString& user) const;
    //! The message for a failed sign-in; empty for a cancellation.
    [[nodiscard]] static QString messageFor(const SignInError& error);

    //! Where "now" comes from, in seconds since 2001-01-01T00:00:00Z; tests fix it.
    void setClock(std::function<double()> clock) { m_clock = std::move(clock); }

Q_SIGNALS:
    void profileChanged();
    void isBusyChanged();
    void statusMessageChanged();

private:
    void load();
    void setProfile(const std::optional<MemberProfile>& profile);
    void setIsBusy(bool busy);

    KeyValueStore& m_store;
    SignInProvider& m_provider;
    std::function<double()> m_clock;

    std::optional<MemberProfile> m_profile;
    bool m_isBusy = false;
    std::optional<QString> m_statusMessage;
};

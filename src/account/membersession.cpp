/*
 * Holds the current member's profile, the busy flag and the status message, and keeps the profile
 * in the key-value store. A sign-in awaits the provider, merges the credential with the current
 * profile in buildProfile(), then publishes and stores the outcome through saveProfile(), the path
 * a changed display name takes as well. After construction, state changes go through the private
 * and public setters, which emit their signal only when the value differs. The stored copy is read
 * once, by the constructor.
 */
#include "membersession.h"

#include "keyvaluestore.h"
#include "memberprofilejson.h"
#include "notices.h"
#include "referencetime.h"

namespace {

QString key()
{
    return QString::fromLatin1(MemberSession::defaultsKey);
}

} // namespace

MemberSession::MemberSession(KeyValueStore& store, SignInProvider& provider, QObject* parent)
    : QObject(parent)
    , m_store(store)
    , m_provider(provider)
    , m_clock([] { return ReferenceTime::now(); })
{
    load();
}

MemberSession::~MemberSession() = default;

void MemberSession::load()
{
    const auto bytes = m_store.bytes(key());
    if (!bytes)
        return;
    auto decoded = MemberProfileJson::decodeBytes(*bytes);
    if (decoded && decoded->provider == MemberProvider::openId) {
        // Assigned directly instead of through setProfile(): load() runs from the constructor,
        // before anything can have connected to profileChanged.
        m_profile = *std::move(decoded);
        return;
    }
    m_store.remove(key());
}

QString MemberSession::serviceName() const
{
    return m_provider.serviceName();
}

QString MemberSession::serviceTitle() const
{
    QString name = serviceName();
    // Indexing the first character needs a non-empty name.
    if (!name.isEmpty())
        name[0] = name[0].toUpper();
    return name;
}

QString MemberSession::noCredentialMessage() const
{
    return serviceTitle() + QStringLiteral(" did not return a member credential.");
}

void MemberSession::setProfile(const std::optional<MemberProfile>& profile)
{
    if (m_profile == profile)
        return;
    m_profile = profile;
    Q_EMIT profileChanged();
}

void MemberSession::setIsBusy(bool busy)
{
    if (m_isBusy == busy)
        return;
    m_isBusy = busy;
    Q_EMIT isBusyChanged();
}

void MemberSession::setStatusMessage(const std::optional<QString>& message)
{
    if (m_statusMessage == message)
        return;
    m_statusMessage = message;
    Q_EMIT statusMessageChanged();
}

QVariant MemberSession::profileVariant() const
{
    return m_profile ? QVariant::fromValue(*m_profile) : QVariant();
}

QVariant MemberSession::statusMessageVariant() const
{
    return m_statusMessage ? QVariant(*m_statusMessage) : QVariant();
}

void MemberSession::setStatusMessageVariant(const QVariant& message)
{
    // QML's undefined arrives as an invalid variant and its null as a null one; both clear the
    // message. An empty string is kept as a message.
    if (!message.isValid() || message.isNull())
        setStatusMessage(std::nullopt);
    else
        setStatusMessage(message.toString());
}

QCoro::Task<> MemberSession::signIn()
{
    // The screen disables its button while busy; this also holds for any other caller.
    if (m_isBusy)
        co_return;
    setIsBusy(true);
    const SignInResult result = co_await m_provider.signIn();
    if (!result) {
        // A cancellation gives an empty text, and then the status message already showing is left
        // alone.
        const QString message = messageFor(result.error());
        if (!message.isEmpty())
            setStatusMessage(message);
    } else if (const SignInOutcome& credential = *result) {
        // buildProfile() compares against m_profile, so it has to run before saveProfile()
        // replaces that with the new profile.
        saveProfile(buildProfile(*credential, m_clock()));
        // Saving emits profileChanged, and a handler could sign out before control returns here;
        // the fallback word covers a profile that is gone by then.
        const QString name = m_profile ? m_profile->displayName : QString::fromLatin1(welcomeFallbackWord);
        setStatusMessage(QStringLiteral("Welcome, ") + name + u'.');
    } else {
        setStatusMessage(noCredentialMessage());
    }
    // Cleared last, so whoever reacts to isBusyChanged already sees the final profile and message.
    setIsBusy(false);
}

QCoro::QmlTask MemberSession::startSignIn()
{
    return signIn();
}

void MemberSession::cancelSignIn()
{
    // The busy flag stays set here; signIn() clears it once the provider's canceled result reaches
    // it.
    if (m_isBusy)
        m_provider.cancel();
}

QString MemberSession::messageFor(const SignInError& error)
{
    switch (error.kind) {
    case SignInError::Kind::canceled:
        return {};
    case SignInError::Kind::notSetUp:
        // A provider that is not configured may send an empty description, which selects the
        // general capability message.
        return error.description.isEmpty() ? QString::fromLatin1(capabilityMessage) : error.description;
    case SignInError::Kind::failed:
        break;
    }
    return error.description.isEmpty() ? QStringLiteral("Sign-in failed.") : error.description;
}

MemberProfile MemberSession::buildProfile(const SignInCredential& credential, double now) const
{
    // Only the same member's earlier profile carries over: another person's e-mail or name is not theirs.
    const bool sameUser = m_profile && m_profile->userID == credential.user;
    MemberProfile profile;
    profile.userID = credential.user;
    profile.email = credential.email ? credential.email : (sameUser ? m_profile->email : std::nullopt);
    const QString formatted = formatPersonName(credential.name);
    if (!formatted.isEmpty())
        profile.fullName = formatted;
    profile.displayName = displayNameFor(formatted, profile.email, credential.user);
    // A member first signed in at 100 who returns at 250 keeps createdAt 100 and gets lastSignInAt
    // 250; a different user at 250 gets 250 for both.
    profile.createdAt = sameUser ? m_profile->createdAt : now;
    profile.lastSignInAt = now;
    profile.provider = MemberProvider::openId;
    return profile;
}

QString MemberSession::displayNameFor(
    const QString& formattedName, const std::optional<QString>& email, const QString& user) const
{
    // The order of preference is the credential's name, the display name this same member already
    // has, the first part of the e-mail address, then the default.
    QString trimmed = formattedName.trimmed();
    if (!trimmed.isEmpty())
        return trimmed;
    if (m_profile && m_profile->provider == MemberProvider::openId && m_profile->userID == user
        && !m_profile->displayName.isEmpty())
        return m_profile->displayName;
    if (email) {
        // With empty parts skipped, "ann@site" gives "ann" and "@site" gives "site"; "@" alone
        // gives no pieces and falls through to the default.
        const QStringList pieces = email->split(u'@', Qt::SkipEmptyParts);
        if (!pieces.isEmpty())
            return pieces.first();
    }
    return QString::fromLatin1(defaultDisplayName);
}

void MemberSession::updateDisplayName(const QString& name)
{
    if (!m_profile || m_profile->provider != MemberProvider::openId)
        return;
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return;
    // A copy is edited because setProfile() compares old with new: changing m_profile in place
    // would make them equal and suppress profileChanged.
    MemberProfile profile = *m_profile;
    profile.displayName = trimmed;
    profile.fullName = trimmed;
    saveProfile(profile);
}

void MemberSession::saveProfile(const MemberProfile& profile)
{
    setProfile(profile);
    // When encoding fails, the store is not touched and still holds whatever was saved before.
    if (const auto bytes = MemberProfileJson::encodeBytes(profile))
        m_store.setBytes(key(), *bytes);
}

void MemberSession::signOut()
{
    setProfile(std::nullopt);
    m_store.remove(key());
    setStatusMessage(QString::fromLatin1(signedOutMessage));
}

void MemberSession::forwardStatusMessage(Notices* notices)
{
    if (!notices || !m_statusMessage || m_statusMessage->isEmpty())
        return;
    // Copied first, so the text stays intact even if something reacting to the notices changes
    // m_statusMessage during the call.
    const QString message = *m_statusMessage;
    notices->setStatusMessage(message);
    setStatusMessage(std::nullopt);
}

/*
 * Tests how a member's profile is loaded at launch, built or renewed by a sign-in, renamed, and
 * removed at sign-out. Before each test a new store is opened in its own temporary directory, next
 * to a recording provider that keeps a sign-in waiting until the test answers it. Order matters: a
 * test that needs a stored profile writes it first, because the session has read the store by the
 * time it is constructed, and only then calls launch() and drives the session. Results are checked
 * in the session's values, in its change signals and in the store, in some tests through a second
 * session made over the same store.
 */
#include "keyvaluestore.h"
#include "memberprofilejson.h"
#include "membersession.h"
#include "recordingsigninprovider.h"
#include "testlaunch.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The data tables below use these two types as columns. QTest::addColumn and QFETCH handle column
// values through Qt's meta-type system, so a type without this declaration could not be a column.
Q_DECLARE_METATYPE(SignInResult)
Q_DECLARE_METATYPE(SignInCredential)

namespace {

const QString key = QString::fromLatin1(MemberSession::defaultsKey);
// Must stay different from now: a createdAt of this value proves that the stored time was kept,
// while now proves that it was set by the sign-in under test.
constexpr double earlier = 700000000;
constexpr double now = 788918400;

// Leaving out the e-mail or the name stands for a provider that shares only the member's
// identifier, which the rows about repeated sign-ins depend on.
SignInCredential credential(const QString& user, std::optional<QString> email = std::nullopt, PersonNameParts name = {})
{
    return SignInCredential { user, std::move(email), std::move(name) };
}

// The display name differs from the full name on purpose. A test can then tell whether a chosen
// name survived or was derived again from the full name.
MemberProfile stored(const QString& user = QStringLiteral("iss#ada"))
{
    MemberProfile profile;
    profile.userID = user;
    profile.email = QStringLiteral("ada@example.org");
    profile.fullName = QStringLiteral("Ada Lovelace");
    profile.displayName = QStringLiteral("Countess");
    profile.createdAt = earlier;
    profile.lastSignInAt = earlier;
    return profile;
}

} // namespace

// The member session's rules, with a sign-in service whose answers the test gives.
class TestMemberSession : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<RecordingSignInProvider> m_provider;
    // Works on references to the store and the provider above, so it may not outlive either of
    // them.
    std::unique_ptr<MemberSession> m_session;

    // Starts the session as an app launch would, over whatever the store holds at that moment. A
    // second call in the same test replaces the session, so references from an earlier call are
    // dead afterwards. The clock is fixed only after construction, so the sign-in times are
    // exactly now, while loading runs before the fixed clock is in place.
    MemberSession& launch()
    {
        m_session = std::make_unique<MemberSession>(*m_store, *m_provider);
        m_session->setClock([] { return now; });
        return *m_session;
    }
    // Has to run before launch(), since a session that already exists has done its loading.
    // Writing the encoded bytes directly keeps the session under test out of its own preparation.
    void store(const MemberProfile& profile)
    {
        QVERIFY(m_store->setBytes(key, *MemberProfileJson::encodeBytes(profile)));
    }

    // Runs one sign-in to its end with the given answer.
    void signIn(const SignInResult& result)
    {
        // The call runs up to the point where the provider is waiting for an answer, so the busy
        // state can be checked before the answer is given. waitFor() then runs the event loop
        // until the task has ended. A failing QVERIFY returns from this helper only, not from the
        // test that called it.
        auto task = m_session->signIn();
        QVERIFY(m_provider->isWaiting());
        QVERIFY(m_session->isBusy());
        m_provider->answer(result);
        QCoro::waitFor(std::move(task));
        QVERIFY(!m_session->isBusy());
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_store = std::make_unique<KeyValueStore>(m_dir->path() + QStringLiteral("/defaults.sqlite"));
        m_provider = std::make_unique<RecordingSignInProvider>();
    }
    void cleanup()
    {
        // The session goes first because it refers to the provider and the store. The directory
        // goes last because the store's database file lies in it.
        m_session.reset();
        m_provider.reset();
        m_store.reset();
        m_dir.reset();
    }

    // The damaged rows start from a valid encoding and change one detail, so that detail alone
    // decides the outcome. Each replacement relies on the exact text in the encoded bytes: if the
    // encoder no longer wrote "apple" for this profile, replace() would change nothing and the
    // guest row would load as a member.
    void loading_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("signedIn");
        QTest::addColumn<bool>("kept");
        QTest::newRow("member") << *MemberProfileJson::encodeBytes(stored()) << true << true;
        QTest::newRow("guest") << MemberProfileJson::encodeBytes(stored())->replace("\"apple\"", "\"guest\"") << false
                               << false;
        QTest::newRow("not JSON") << QByteArray("{not json") << false << false;
        // Renaming the key leaves valid JSON without a userID, which separates a missing field
        // from the unreadable text of the row before.
        QTest::newRow("missing key") << MemberProfileJson::encodeBytes(stored())->replace("\"userID\"", "\"user\"")
                                     << false << false;
        QTest::newRow("unknown provider")
            << MemberProfileJson::encodeBytes(stored())->replace("\"apple\"", "\"oidc\"") << false << false;
    }
    // Bytes that do not yield a member must also disappear from the store, which the kept column
    // checks. Dropping them is silent: no status message is set and the session is not busy.
    void loading()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, signedIn);
        QFETCH(bool, kept);
        QVERIFY(m_store->setBytes(key, bytes));
        MemberSession& session = launch();
        QCOMPARE(session.isSignedIn(), signedIn);
        QCOMPARE(session.isMember(), signedIn);
        if (signedIn)
            QCOMPARE(*session.profile(), stored());
        QCOMPARE(m_store->contains(key), kept);
        QVERIFY(!session.statusMessage());
        QVERIFY(!session.isBusy());
    }

    // Starting with an empty store must not write anything to it either.
    void nothingStoredStaysSignedOut()
    {
        MemberSession& session = launch();
        QVERIFY(!session.isSignedIn());
        QVERIFY(session.profileVariant().isNull());
        QVERIFY(!m_store->contains(key));
    }

    // Each row names the profile already stored, if any, and the credential that arrives. The
    // display name comes from the first source that has something: a shared name, then the same
    // member's earlier display name, then the part of the e-mail before the at sign, then "Tavio
    // Member".
    void signInBuildsProfile_data()
    {
        QTest::addColumn<bool>("previous");
        QTest::addColumn<SignInCredential>("credential");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QVariant>("email");
        QTest::addColumn<QVariant>("fullName");
        QTest::addColumn<double>("createdAt");

        QTest::newRow("first, with a name")
            << false << credential("iss#ada", QStringLiteral("ada@example.org"), { "Ada", "Lovelace", {} })
            << "Ada Lovelace" << QVariant("ada@example.org") << QVariant("Ada Lovelace") << now;
        // The user matches the stored "iss#ada", so the display name, e-mail and first sign-in
        // time carry over. The full name is expected to be empty, as it reflects what this
        // credential shared.
        QTest::newRow("same member again, nothing shared")
            << true << credential("iss#ada") << "Countess" << QVariant("ada@example.org") << QVariant() << earlier;
        QTest::newRow("same member, new e-mail")
            << true << credential("iss#ada", QStringLiteral("countess@example.org")) << "Countess"
            << QVariant("countess@example.org") << QVariant() << earlier;
        QTest::newRow("e-mail only") << false << credential("iss#bob", QStringLiteral("bob.smith@example.org"))
                                     << "bob.smith" << QVariant("bob.smith@example.org") << QVariant() << now;
        // Nothing stands before the first at sign, so the e-mail yields no name and the fixed one
        // is used, while the e-mail itself is stored unchanged.
        QTest::newRow("e-mail of at signs only") << false << credential("iss#bob", QStringLiteral("@@"))
                                                 << "Tavio Member" << QVariant("@@") << QVariant() << now;
        QTest::newRow("nothing shared, first time")
            << false << credential("iss#bob") << "Tavio Member" << QVariant() << QVariant() << now;
        // Parts made of white space count as not shared, so the full name stays empty instead of
        // becoming a string of blanks.
        QTest::newRow("blank name parts") << false << credential("iss#bob", std::nullopt, { " ", "\n", " " })
                                          << "Tavio Member" << QVariant() << QVariant() << now;
        QTest::newRow("service's own name") << false << credential("iss#bob", std::nullopt, { {}, {}, "Bob Smith" })
                                            << "Bob Smith" << QVariant() << QVariant("Bob Smith") << now;
        // Another member signing in takes nothing of the earlier member's profile.
        QTest::newRow("another member, nothing shared")
            << true << credential("other#ada") << "Tavio Member" << QVariant() << QVariant() << now;
    }
    // The local variable credential hides the helper function of the same name inside this test.
    void signInBuildsProfile()
    {
        QFETCH(bool, previous);
        QFETCH(SignInCredential, credential);
        QFETCH(QString, displayName);
        QFETCH(QVariant, email);
        QFETCH(QVariant, fullName);
        QFETCH(double, createdAt);
        if (previous)
            store(stored());
        MemberSession& session = launch();
        QSignalSpy profileChanges(&session, &MemberSession::profileChanged);
        QSignalSpy busyChanges(&session, &MemberSession::isBusyChanged);

        signIn(credential);
        QCOMPARE(m_provider->calls(), 1);
        // One change to busy and one back. The profile must change in a single step, so that no
        // listener sees a half-built one.
        QCOMPARE(busyChanges.count(), 2);
        QCOMPARE(profileChanges.count(), 1);
        const MemberProfile& profile = *session.profile();
        QCOMPARE(profile.userID, credential.user);
        QCOMPARE(profile.displayName, displayName);
        QCOMPARE(profile.emailVariant(), email);
        QCOMPARE(profile.fullNameVariant(), fullName);
        QCOMPARE(profile.createdAt, createdAt);
        QCOMPARE(profile.lastSignInAt, now);
        QCOMPARE(profile.provider, MemberProvider::openId);
        QCOMPARE(*session.statusMessage(), QStringLiteral("Welcome, ") + displayName + u'.');

        // What was stored is what a relaunch finds.
        MemberSession relaunched(*m_store, *m_provider);
        QCOMPARE(*relaunched.profile(), profile);
    }

    // The last row is not an error: the provider answered successfully but without a credential. A
    // cancellation drops its description, so "closed" must not reach the member, whereas the other
    // errors show theirs. An empty description on notSetUp falls back to the capability message.
    void unsuccessfulSignIns_data()
    {
        QTest::addColumn<SignInResult>("result");
        QTest::addColumn<QString>("message");
        QTest::newRow("cancelled") << SignInResult(
            SignInError { SignInError::Kind::canceled, QStringLiteral("closed") })
                                   << QString();
        QTest::newRow("not set up") << SignInResult(SignInError { SignInError::Kind::notSetUp, QString() })
                                    << QString::fromLatin1(MemberSession::capabilityMessage);
        QTest::newRow("provider refuses the installation")
            << SignInResult(SignInError {
                   SignInError::Kind::notSetUp, QStringLiteral("The provider does not accept this installation.") })
            << QStringLiteral("The provider does not accept this installation.");
        QTest::newRow("failed") << SignInResult(
            SignInError { SignInError::Kind::failed, QStringLiteral("The token has expired.") })
                                << QStringLiteral("The token has expired.");
        QTest::newRow("no member credential")
            << SignInResult(std::nullopt) << QStringLiteral("Example ID did not return a member credential.");
    }
    // Runs each answer first with an empty store and then with a stored member. In both cases the
    // store's bytes and the signed-in state must be the same after the attempt as before it.
    void unsuccessfulSignIns()
    {
        QFETCH(SignInResult, result);
        QFETCH(QString, message);
        for (bool signedIn : { false, true }) {
            if (signedIn)
                store(stored());
            const auto before = m_store->bytes(key);
            MemberSession& session = launch();
            QSignalSpy messages(&session, &MemberSession::statusMessageChanged);
            signIn(result);
            QCOMPARE(session.statusMessage().value_or(QString()), message);
            // A cancelled sign-in leaves no message, so the change signal may not fire at all.
            QCOMPARE(messages.count(), message.isEmpty() ? 0 : 1);
            QCOMPARE(m_store->bytes(key), before);
            QCOMPARE(session.isSignedIn(), signedIn);
        }
    }

    // The first task is already waiting for its answer when the second is asked for. The second
    // must end at once without reaching the provider, so the call count stays at 1, and it must
    // not clear the busy state that belongs to the first.
    void secondSignInWhileOneRuns()
    {
        MemberSession& session = launch();
        auto first = session.signIn();
        auto second = session.signIn();
        QVERIFY(second.isReady());
        QCOMPARE(m_provider->calls(), 1);
        QVERIFY(session.isBusy());
        m_provider->answer(credential("iss#ada", {}, { "Ada", {}, {} }));
        QCoro::waitFor(std::move(first));
        QVERIFY(!session.isBusy());
        QCOMPARE(session.profile()->displayName, QStringLiteral("Ada"));
    }

    // A new name replaces both the display name and the full name. A name with nothing left after
    // trimming changes neither.
    void updateDisplayName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QVariant>("fullName");
        QTest::newRow("trimmed") << "  Grace Hopper \n"
                                 << "Grace Hopper" << QVariant("Grace Hopper");
        QTest::newRow("spaces only") << "   "
                                     << "Countess" << QVariant("Ada Lovelace");
        QTest::newRow("empty") << ""
                               << "Countess" << QVariant("Ada Lovelace");
    }
    void updateDisplayName()
    {
        QFETCH(QString, name);
        QFETCH(QString, displayName);
        QFETCH(QVariant, fullName);
        store(stored());
        MemberSession& session = launch();
        QSignalSpy changes(&session, &MemberSession::profileChanged);
        session.updateDisplayName(name);
        // A rejected name leaves the profile as it was and therefore emits no signal.
        QCOMPARE(changes.count(), displayName == stored().displayName ? 0 : 1);
        QCOMPARE(session.profile()->displayName, displayName);
        QCOMPARE(session.profile()->fullNameVariant(), fullName);
        QCOMPARE(session.profile()->createdAt, earlier);
        // Compares the encoded bytes, so any field that differs between memory and store is
        // caught, not just the name.
        QCOMPARE(*MemberProfileJson::encodeBytes(*session.profile()), *m_store->bytes(key));
        QVERIFY(!session.statusMessage());
    }

    // Renaming without a member may not create a profile by the back door.
    void updateDisplayNameSignedOut()
    {
        MemberSession& session = launch();
        session.updateDisplayName(QStringLiteral("Grace"));
        QVERIFY(!session.isSignedIn());
        QVERIFY(!m_store->contains(key));
    }

    void signOut()
    {
        store(stored());
        MemberSession& session = launch();
        QSignalSpy changes(&session, &MemberSession::profileChanged);
        session.signOut();
        QCOMPARE(changes.count(), 1);
        QVERIFY(!session.isSignedIn());
        QVERIFY(!m_store->contains(key));
        QCOMPARE(*session.statusMessage(), QStringLiteral("Signed out."));
        // A new session over the same store shows that the sign-out lasts beyond the running app.
        MemberSession relaunched(*m_store, *m_provider);
        QVERIFY(!relaunched.isSignedIn());
    }

    // Forwarding hands the message over and clears it in the session, so the second of two calls
    // in a row finds nothing to send. Calls without a message, before the first one and after a
    // null string is set, must leave the notices alone.
    void messagesForwardedOnce()
    {
        QTemporaryDir appDir;
        Launch app(appDir.path());
        MemberSession& session = launch();
        QSignalSpy notices(app.notices.get(), &Notices::statusMessageChanged);
        session.forwardStatusMessage(app.notices.get());
        QCOMPARE(notices.count(), 0);
        session.setStatusMessage(QStringLiteral("Signed out."));
        session.forwardStatusMessage(app.notices.get());
        session.forwardStatusMessage(app.notices.get());
        QCOMPARE(notices.count(), 1);
        QCOMPARE(*app.notices->statusMessage(), QStringLiteral("Signed out."));
        QVERIFY(!session.statusMessage());
        session.setStatusMessage(QString());
        session.forwardStatusMessage(app.notices.get());
        QCOMPARE(notices.count(), 1);
    }
};

// Supplies main() with an application object, whose event loop waitFor() needs. The moc output is
// included below because the class with Q_OBJECT is declared in this source file.
QTEST_MAIN(TestMemberSession)
#include "tst_membersession.moc"

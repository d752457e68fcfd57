/*
 * Drives the OpenID Connect sign-in through its failures, using a forged provider whose answers
 * each test adjusts and a browser that the test plays. The app's opener callback stores the
 * authorization request and queues comeBack(), which builds the redirect from that request and
 * from the settings in m_browser. The forged provider then answers the token request, and the
 * outcome is read from the session, the store and the page the browser receives. Settings have to
 * be in place before the sign-in starts, and a replaced provider before the session is made. One
 * group of tests leaves the provider out and sends raw requests to the loopback listener alone.
 */
#include "forgedprovider.h"
#include "keyvaluestore.h"
#include "loopbackredirect.h"
#include "memberprofilejson.h"
#include "membersession.h"
#include "oidcsigninprovider.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroNetworkReply>

#include <memory>

namespace {

// Lets the tests write and compare the stored bytes without going through the session.
const QString key = QString::fromLatin1(MemberSession::defaultsKey);

// Completes the sentence that every distrusted token produces. For example, "it has expired"
// becomes "The account provider's sign-in answer could not be trusted: it has expired."
QString untrusted(const char* reason)
{
    return QStringLiteral("The account provider's sign-in answer could not be trusted: %1.").arg(QLatin1String(reason));
}

} // namespace

// The OpenID Connect sign-in against a provider on loopback that answers as the test says, and a browser
// that the test plays: forged and replayed redirects, tokens that must not be trusted, providers that hang.
class TestOidcSignIn : public QObject
{
    Q_OBJECT

    // What the browser does once it is sent to the authorization page.
    struct Browser
    {
        // When false, the opener reports that no browser could be started, and the sign-in must
        // fail instead of waiting.
        bool opens = true;
        bool comesBack = true;
        std::optional<QString> state; //!< replaces the sign-in's own
        // If not empty, the redirect carries this error with a fixed description, and no code.
        QString error;
        bool withCode = true;
        // Replaces the issuer named in the redirect. Without a value the forged provider's own
        // issuer is sent, which is the honest case.
        std::optional<QString> iss;
    };

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<KeyValueStore> m_store;
    // The opener and comeBack() both use this object, so it has to exist whenever a sign-in can
    // run.
    std::unique_ptr<ForgedProvider> m_forged;
    std::unique_ptr<OidcSignInProvider> m_provider;
    QNetworkAccessManager m_browserNetwork;
    Browser m_browser;
    int m_redirectStatus = 0;
    QByteArray m_redirectPage; // what the browser shows once back at the app
    // Tells refused() whether a browser page exists to check, as several scenarios fail before the
    // browser ever returns.
    bool m_cameBack = false;
    QTcpServer m_silent; // accepts and never answers
    // Made once: key generation is slow under the sanitizers.
    std::unique_ptr<TestSigningKey> m_rsa;
    std::unique_ptr<TestSigningKey> m_stranger; // same key id, another key
    // Has another key id than the RSA keys, so both can be published together and still be told
    // apart.
    std::unique_ptr<TestSigningKey> m_ec;

    // Replaces the provider under test with one for the given issuer and gives it short waits and
    // the scripted browser. A session keeps a reference to the provider it was made with, so this
    // must be called before a test constructs its session.
    void makeProvider(const QString& issuer, const QString& clientId = QString::fromLatin1(ForgedProvider::clientId))
    {
        m_provider
            = std::make_unique<OidcSignInProvider>(SignInSettings { issuer, clientId, QStringLiteral("Example ID") });
        // Short enough for the rows that wait for a timeout to stay quick. The expected timeout
        // message in refused_data() names the same 400 ms.
        m_provider->setBrowserWait(std::chrono::milliseconds(400));
        m_provider->setRequestTimeout(std::chrono::milliseconds(400));
        m_provider->setBrowserOpener([this](const QUrl& url) {
            // Keeps the request even if the browser does not open or return, because tests read
            // the state and the redirect address from it.
            m_forged->authorization = QUrlQuery(url);
            if (!m_browser.opens)
                return false;
            if (m_browser.comesBack)
                QMetaObject::invokeMethod(
                    this, [this] { comeBack(); }, Qt::QueuedConnection);
            return true;
        });
    }

    // Plays the provider's redirect. Everything not overridden in m_browser is taken from the
    // recorded request, so default settings give a correct answer and each override falsifies one
    // part of it.
    void comeBack()
    {
        const auto asked = [this](const char* k) {
            return m_forged->authorization.queryItemValue(QLatin1String(k), QUrl::FullyDecoded);
        };
        QUrlQuery query;
        // An answer has either a code or an error. With neither, it is the row that expects the
        // complaint about a missing code.
        if (m_browser.withCode && m_browser.error.isEmpty())
            query.addQueryItem(QStringLiteral("code"), QString::fromLatin1(ForgedProvider::code));
        if (!m_browser.error.isEmpty()) {
            query.addQueryItem(QStringLiteral("error"), m_browser.error);
            // The markup in the description shows how text from outside is treated: the session's
            // message is expected to hold it unchanged.
            query.addQueryItem(
                QStringLiteral("error_description"), QStringLiteral("End-User aborted <b>interaction</b>"));
        }
        // The state must be the one the app sent, as it ties the redirect to this sign-in. The
        // override replays a foreign one.
        query.addQueryItem(QStringLiteral("state"), m_browser.state.value_or(asked("state")));
        query.addQueryItem(QStringLiteral("iss"), m_browser.iss.value_or(m_forged->issuer()));
        QUrl redirect(asked("redirect_uri"));
        // QUrlQuery leaves a plus sign as it is, while a reader of form data takes it for a space.
        // Writing it as %2B makes a value such as "c+1" arrive whole.
        redirect.setQuery(query.query(QUrl::FullyEncoded).replace(u'+', QStringLiteral("%2B")));
        m_cameBack = true;
        QNetworkReply* reply = m_browserNetwork.get(QNetworkRequest(redirect));
        // The page comes when the listener decides to answer, which can be after the sign-in has
        // ended. Tests therefore wait for these two members with the QTRY macros.
        connect(reply, &QNetworkReply::finished, this, [this, reply] {
            m_redirectStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            m_redirectPage = reply->readAll();
            reply->deleteLater();
        });
    }

    // Runs the provider without a session, for tests that look at the raw result.
    SignInResult signIn() { return QCoro::waitFor(m_provider->signIn()); }
    // Two conditions are needed: the result holds no error, and the credential inside it is
    // present. A result without an error can still lack a credential.
    static bool signedIn(const SignInResult& result) { return result && result->has_value(); }

private Q_SLOTS:
    void initTestCase()
    {
        // Port 0 lets the system choose a free port. Connections succeed, but nothing reads or
        // answers them, which is how a hanging provider looks to the client.
        QVERIFY(m_silent.listen(QHostAddress::LocalHost, 0));
        m_rsa = std::make_unique<TestSigningKey>(TestSigningKey::Type::rsa, QStringLiteral("k1"));
        // Signs under the same key id as the real key, so a check that only looked up the id would
        // find a key and just the signature comparison could fail.
        m_stranger = std::make_unique<TestSigningKey>(TestSigningKey::Type::rsa, QStringLiteral("k1"));
        m_ec = std::make_unique<TestSigningKey>(TestSigningKey::Type::p256, QStringLiteral("k2"));
        QVERIFY(m_rsa->isValid() && m_stranger->isValid() && m_ec->isValid());
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_store = std::make_unique<KeyValueStore>(m_dir->path() + QStringLiteral("/defaults.sqlite"));
        // Signs with the RSA key unless a test selects another one.
        m_forged = std::make_unique<ForgedProvider>(*m_rsa);
        QVERIFY(m_forged->start());
        // Goes back to a browser that opens, returns and answers correctly, so no setting leaks
        // from one row into the next.
        m_browser = Browser {};
        m_redirectStatus = 0;
        m_redirectPage.clear();
        m_cameBack = false;
        // Comes after start(), because the issuer address is needed to make the provider under
        // test.
        makeProvider(m_forged->issuer());
    }
    // The provider under test goes first, since its opener uses the forged one. The store is
    // closed before its directory is deleted.
    void cleanup()
    {
        m_provider.reset();
        m_forged.reset();
        m_store.reset();
        m_dir.reset();
    }

    void signsIn_data()
    {
        QTest::addColumn<bool>("ellipticCurve");
        QTest::newRow("RS256") << false;
        QTest::newRow("ES256") << true;
    }
    void signsIn()
    {
        QFETCH(bool, ellipticCurve);
        // Signing with the second key is not enough. It must also be published, or the app would
        // have no key to check the signature with.
        if (ellipticCurve) {
            m_forged->signer = m_ec.get();
            m_forged->published.push_back(m_ec.get());
        }
        // Called without a fixed clock, so this test makes no claim about the sign-in times.
        MemberSession session(*m_store, *m_provider);
        QCoro::waitFor(session.signIn());
        QVERIFY(!session.isBusy());
        QVERIFY2(session.isSignedIn(), qPrintable(session.statusMessage().value_or(QString())));
        // The forged provider's issuer and its subject, joined by a number sign, form the
        // identifier.
        QCOMPARE(session.profile()->userID, m_forged->issuer() + QStringLiteral("#248289761001"));
        QCOMPARE(session.profile()->displayName, QStringLiteral("Ada Lovelace"));
        QCOMPARE(*session.profile()->email, QStringLiteral("ada@example.org"));
        QCOMPARE(*session.statusMessage(), QStringLiteral("Welcome, Ada Lovelace."));
        // The browser gets its page separately from the end of the sign-in, so the status is
        // awaited rather than read once.
        QTRY_COMPARE(m_redirectStatus, 200);
        QVERIFY(m_redirectPage.contains("You can close this window and return to Tavio."));

        // The request the browser was sent with.
        const QUrlQuery& asked = m_forged->authorization;
        // The request has to ask for a fresh login, use the code flow, and announce the S256
        // challenge for the verifier sent later.
        QCOMPARE(asked.queryItemValue("prompt"), QStringLiteral("login"));
        QCOMPARE(asked.queryItemValue("response_type"), QStringLiteral("code"));
        QCOMPARE(asked.queryItemValue("scope", QUrl::FullyDecoded), QStringLiteral("openid profile email"));
        QCOMPARE(asked.queryItemValue("code_challenge_method"), QStringLiteral("S256"));
        QVERIFY(QUrl(asked.queryItemValue("redirect_uri", QUrl::FullyDecoded))
                    .toString()
                    .startsWith(QStringLiteral("http://127.0.0.1:")));
        QVERIFY(asked.queryItemValue("state").size() >= 43);
        QVERIFY(asked.queryItemValue("nonce").size() >= 43);
        // State protects the redirect and the nonce protects the ID token. With equal values,
        // anyone who saw one would also know the other.
        QVERIFY(asked.queryItemValue("state") != asked.queryItemValue("nonce"));
        // The token request proved the verifier; no secret went with it.
        QCOMPARE(m_forged->tokenRequests, 1);
        // A desktop app cannot keep a secret from its user, so none may be sent. The code verifier
        // takes its place.
        QVERIFY(!m_forged->tokenRequest.hasQueryItem("client_secret"));

        // The listener took its one redirect and is gone.
        QTcpSocket probe;
        probe.connectToHost(
            QHostAddress::LocalHost, QUrl(asked.queryItemValue("redirect_uri", QUrl::FullyDecoded)).port());
        // A refused connection is the expected result: after the redirect the port must be closed.
        QVERIFY(!probe.waitForConnected(1000));

        // Nothing of the tokens is kept.
        const QByteArray stored = *m_store->bytes(key);
        QVERIFY(!stored.contains("not-kept"));
        QVERIFY(!stored.contains("eyJ"));
    }

    // The first column selects a branch in refused(), and the second is the full message the
    // member should see. A new row needs a branch there as well, or the test stops with "unknown
    // scenario".
    void refused_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<QString>("message"); // empty: cancelled, nothing shown
        // The number must agree with the browser wait set in makeProvider().
        const QString timedOut
            = QStringLiteral("Sign-in timed out: the browser did not come back to Tavio within 400 ms. Try again.");
        const QString cannotUse = QStringLiteral("The account provider cannot be used for sign-in: %1.");

        // A foreign state does not end the sign-in. The listener turns that request away and goes
        // on waiting, so the member sees the same timeout as with a browser that never returns.
        QTest::newRow("wrong state") << "wrong state" << timedOut;
        QTest::newRow("browser never comes back") << "no return" << timedOut;
        // Denying access is treated as a cancellation, hence the empty message. Any other error
        // from the provider is shown with its description.
        QTest::newRow("user denies") << "access_denied" << QString();
        QTest::newRow("provider error")
            << "server_error"
            << "The account provider refused the sign-in: End-User aborted <b>interaction</b>";
        QTest::newRow("missing code") << "missing code"
                                      << "The account provider's answer had no authorization code.";
        QTest::newRow("answer from another issuer") << "other iss"
                                                    << "The sign-in answer came from another account provider.";
        QTest::newRow("other audience") << "other audience" << untrusted("it is meant for another app");
        // Shares its message with the row before, although the audience list does contain this app
        // here. The authorised party alone is wrong.
        QTest::newRow("other party") << "other azp" << untrusted("it is meant for another app");
        QTest::newRow("expired") << "expired" << untrusted("it has expired");
        QTest::newRow("issued later") << "future iat" << untrusted("it carries no believable issue time");
        QTest::newRow("bad signature") << "bad signature"
                                       << untrusted("its signature does not match the provider's keys");
        // The forged claims name another subject, and the signature comes from a key that only
        // shares its id with the published one.
        QTest::newRow("tampered claims") << "tampered" << untrusted("its signature does not match the provider's keys");
        // Both algorithm rows must be refused because of the header alone. Accepting "none" would
        // mean no signature at all, and HS256 would use a shared secret where only public keys are
        // published.
        QTest::newRow("unsigned") << "alg none" << untrusted("it is signed in a way Tavio does not accept");
        QTest::newRow("shared-secret algorithm")
            << "alg HS256" << untrusted("it is signed in a way Tavio does not accept");
        QTest::newRow("unexpected nonce") << "nonce" << untrusted("it belongs to another sign-in");
        QTest::newRow("no nonce") << "no nonce" << untrusted("it belongs to another sign-in");
        QTest::newRow("other issuer in token") << "token iss" << untrusted("it was issued by another provider");
        QTest::newRow("no ID token") << "no id_token"
                                     << "Example ID did not return a member credential.";
        // A token without a subject identifies nobody, so it is reported like an answer without
        // any ID token.
        QTest::newRow("no subject") << "no sub"
                                    << "Example ID did not return a member credential.";
        // Here the fault lies with the installation and not with the member, so the message says
        // that sign-in is not available instead of suggesting another try.
        QTest::newRow("client refused")
            << "invalid_client"
            << "The account provider does not accept this installation of Tavio, so sign-in is not available.";
        QTest::newRow("code refused") << "invalid_grant"
                                      << "The account provider refused the sign-in: grant request is invalid";
        QTest::newRow("garbage token answer") << "garbage token"
                                              << "The account provider's answer could not be read.";
        QTest::newRow("token server error") << "token 502"
                                            << "The account provider answered the sign-in with HTTP 502.";
        QTest::newRow("token endpoint hangs")
            << "hang token"
            << "The account provider could not be reached: it did not answer in time.";
        QTest::newRow("garbage discovery") << "garbage discovery" << cannotUse.arg("its description could not be read");
        QTest::newRow("discovery of another issuer")
            << "discovery iss" << cannotUse.arg("its description names another provider");
        QTest::newRow("discovery without PKCE")
            << "discovery plain" << cannotUse.arg("it does not offer the sign-in method Tavio uses (PKCE with S256)");
        QTest::newRow("discovery hangs") << "hang discovery"
                                         << "The account provider could not be reached: it did not answer in time.";
        QTest::newRow("nothing listening") << "closed port"
                                           << "The account provider could not be reached: Connection refused.";
        QTest::newRow("discovery missing") << "discovery 404"
                                           << "The account provider could not be reached: it answered with HTTP 404.";
        QTest::newRow("not configured") << "no issuer" << QString::fromLatin1(MemberSession::capabilityMessage);
        // Plain http is refused for this host, while the loopback addresses in the other rows also
        // use http and are accepted.
        QTest::newRow("plain http elsewhere")
            << "remote http"
            << "The account provider's address must use https, so sign-in is not available.";
        QTest::newRow("no browser") << "no browser"
                                    << "Tavio could not open the web browser for sign-in.";
    }
    // Changes one thing in an otherwise correct sign-in, runs it with a member already stored, and
    // checks the message, the stored bytes and the browser's page. With a single change, the
    // expected message can come from that change only.
    void refused()
    {
        QFETCH(QString, scenario);
        QFETCH(QString, message);
        // Shortens the many branches that alter the token's claims. The function gets the claims
        // as JSON and may change, add or erase entries.
        const auto edit = [this](std::function<void(nlohmann::json&)> f) { m_forged->editClaims = std::move(f); };
        if (scenario == "wrong state")
            m_browser.state = QStringLiteral("replayed-state");
        else if (scenario == "no return")
            m_browser.comesBack = false;
        else if (scenario == "access_denied" || scenario == "server_error")
            m_browser.error = scenario;
        else if (scenario == "missing code")
            m_browser.withCode = false;
        else if (scenario == "other iss")
            m_browser.iss = QStringLiteral("https://mix-up.example");
        else if (scenario == "other audience")
            edit([](nlohmann::json& c) { c["aud"] = "someone-else"; });
        else if (scenario == "other azp")
            edit([](nlohmann::json& c) {
                // The list includes this app, so the audience check alone would pass. Naming
                // someone else as the authorised party is what has to stop it.
                c["aud"] = { ForgedProvider::clientId, "someone-else" };
                c["azp"] = "someone-else";
            });
        else if (scenario == "expired")
            edit([](nlohmann::json& c) { c["exp"] = QDateTime::currentSecsSinceEpoch() - 3600; });
        else if (scenario == "future iat")
            edit([](nlohmann::json& c) { c["iat"] = QDateTime::currentSecsSinceEpoch() + 3600; });
        else if (scenario == "bad signature")
            m_forged->signer = m_stranger.get();
        else if (scenario == "tampered")
            m_forged->tokenHeader = { { "kid", "k1" } }, edit([](nlohmann::json& c) { c["sub"] = "admin"; }),
            m_forged->signer = m_stranger.get();
        else if (scenario == "alg none")
            m_forged->tokenHeader = { { "alg", "none" } };
        else if (scenario == "alg HS256")
            m_forged->tokenHeader = { { "alg", "HS256" } };
        else if (scenario == "nonce")
            edit([](nlohmann::json& c) { c["nonce"] = "from-another-sign-in"; });
        else if (scenario == "no nonce")
            edit([](nlohmann::json& c) { c.erase("nonce"); });
        else if (scenario == "token iss")
            edit([](nlohmann::json& c) { c["iss"] = "https://elsewhere.example"; });
        else if (scenario == "no id_token")
            m_forged->withIdToken = false;
        else if (scenario == "no sub")
            edit([](nlohmann::json& c) { c.erase("sub"); });
        else if (scenario == "invalid_client")
            m_forged->tokenAnswer = { 401, R"({"error":"invalid_client"})" };
        else if (scenario == "invalid_grant")
            m_forged->tokenAnswer
                = { 400, R"({"error":"invalid_grant","error_description":"grant request is invalid"})" };
        else if (scenario == "garbage token")
            m_forged->tokenAnswer = { 200, "<html>surprise</html>" };
        else if (scenario == "token 502")
            m_forged->tokenAnswer = { 502, "Bad Gateway" };
        else if (scenario == "hang token")
            m_forged->hangToken = true;
        else if (scenario == "garbage discovery")
            m_forged->discoveryBody = QByteArray("\x00\xff{{", 4);
        else if (scenario == "discovery iss")
            m_forged->discoveryBody
                = R"({"issuer":"https://elsewhere.example","authorization_endpoint":"https://elsewhere.example/a",)"
                  R"("token_endpoint":"https://elsewhere.example/t","jwks_uri":"https://elsewhere.example/k"})";
        else if (scenario == "discovery plain")
            m_forged->discoveryBody
                = QByteArray::fromStdString(nlohmann::json { { "issuer", m_forged->issuer().toStdString() },
                    { "authorization_endpoint", (m_forged->issuer() + "/a").toStdString() },
                    { "token_endpoint", (m_forged->issuer() + "/t").toStdString() },
                    { "jwks_uri", (m_forged->issuer() + "/k").toStdString() },
                    { "code_challenge_methods_supported",
                        { "plain" } } }.dump());
        else if (scenario == "discovery 404")
            makeProvider(m_forged->issuer() + QStringLiteral("/elsewhere"));
        else if (scenario == "hang discovery")
            makeProvider(QStringLiteral("http://127.0.0.1:%1").arg(m_silent.serverPort()));
        else if (scenario == "closed port") {
            // Listening briefly and closing again gives a port number that was free a moment ago
            // and has no listener now, so the connection is refused at once instead of timing out.
            QTcpServer gone;
            QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
            const quint16 port = gone.serverPort();
            gone.close();
            makeProvider(QStringLiteral("http://127.0.0.1:%1").arg(port));
        } else if (scenario == "no issuer")
            makeProvider(QString());
        else if (scenario == "remote http")
            makeProvider(QStringLiteral("http://id.example.org"));
        else if (scenario == "no browser")
            m_browser.opens = false;
        else
            QFAIL("unknown scenario");

        // A member is signed in already: nothing that goes wrong may touch the stored profile.
        MemberProfile earlier;
        earlier.userID = QStringLiteral("earlier#member");
        earlier.displayName = QStringLiteral("Earlier");
        // Values far from the present, so a rewritten sign-in time would show in the comparisons
        // below.
        earlier.createdAt = earlier.lastSignInAt = 1000;
        QVERIFY(m_store->setBytes(key, *MemberProfileJson::encodeBytes(earlier)));
        // The bytes are compared in addition to the profile, so that even a rewrite with equal
        // content but another form would be noticed.
        const QByteArray before = *m_store->bytes(key);
        // Constructed after the scenario is set up, because some branches replace the provider
        // that the session refers to.
        MemberSession session(*m_store, *m_provider);
        QSignalSpy busy(&session, &MemberSession::isBusyChanged);

        QCoro::waitFor(session.signIn());
        QVERIFY(!session.isBusy());
        // Busy must be switched on and off exactly once on every path, including those that fail
        // before any network request.
        QCOMPARE(busy.count(), 2);
        QCOMPARE(session.statusMessage().value_or(QString()), message);
        QCOMPARE(*session.profile(), earlier);
        QCOMPARE(*m_store->bytes(key), before);
        if (scenario == "wrong state")
            QTRY_COMPARE(m_redirectStatus, 400);
        // A browser that came back learns how it ended, and never that it succeeded.
        if (m_cameBack) {
            // The page can arrive after the sign-in has ended. Waiting for it first keeps the next
            // check from passing on an empty page.
            QTRY_VERIFY(!m_redirectPage.isEmpty());
            QVERIFY(!m_redirectPage.contains("return to Tavio."));
            // A denied access gets the page for a cancellation, and the other failures get the one
            // for a failed sign-in. The wrong state is left out because its request was turned
            // away with status 400 and never learned the outcome.
            if (scenario == "access_denied")
                QVERIFY(m_redirectPage.contains("cancelled"));
            else if (scenario != "wrong state")
                QVERIFY(m_redirectPage.contains("Sign-in failed."));
        }
    }

    // The three rows are the three places where a sign-in can be waiting: for the browser, for the
    // provider's description and for the token.
    void cancelEndsTheWaitAtOnce_data()
    {
        QTest::addColumn<QString>("scenario");
        QTest::newRow("browser never comes back") << "browser out";
        QTest::newRow("discovery hangs") << "hang discovery";
        QTest::newRow("token endpoint hangs") << "hang token";
    }
    void cancelEndsTheWaitAtOnce()
    {
        QFETCH(QString, scenario);
        int silentConnections = 0;
        // Counting connections to the silent server is the only sign that the discovery request
        // has gone out, since that server never answers.
        connect(&m_silent, &QTcpServer::newConnection, this, [&] { ++silentConnections; });
        if (scenario == "hang discovery")
            makeProvider(QStringLiteral("http://127.0.0.1:%1").arg(m_silent.serverPort()));
        // Only the cancel can end these waits within the test's life.
        m_provider->setBrowserWait(std::chrono::minutes(10));
        // Set after makeProvider(), which would otherwise put the short waits back.
        m_provider->setRequestTimeout(std::chrono::minutes(10));
        m_browser.comesBack = scenario != "browser out";
        m_forged->hangToken = scenario == "hang token";

        MemberSession session(*m_store, *m_provider);
        // The task is kept instead of awaited, so the test can act while the sign-in is waiting.
        // Busy is expected as soon as the call returns.
        QCoro::Task<> running = session.signIn();
        QVERIFY(session.isBusy());
        // Cancelling too early would test another wait than the row names. Each branch holds on
        // until the sign-in has visibly reached its own: the browser request was recorded, a
        // connection was made, or the token request arrived.
        if (scenario == "browser out")
            QTRY_VERIFY(!m_forged->authorization.isEmpty());
        else if (scenario == "hang discovery")
            QTRY_VERIFY(silentConnections > 0);
        else
            QTRY_COMPARE(m_forged->tokenRequests, 1);

        session.cancelSignIn();
        // The timeouts are ten minutes, so an end within the macro's default of a few seconds can
        // only come from the cancellation.
        QTRY_VERIFY(!session.isBusy());
        // Lets the task finish before the session goes out of scope.
        QCoro::waitFor(std::move(running));
        QVERIFY(!session.isSignedIn());
        QVERIFY(!session.statusMessage());
        QVERIFY(!m_store->contains(key));
        // Cancelling must also close the listener, or its port would stay open for a browser that
        // returns late.
        if (scenario == "browser out") {
            QTcpSocket probe;
            probe.connectToHost(QHostAddress::LocalHost,
                QUrl(m_forged->authorization.queryItemValue("redirect_uri", QUrl::FullyDecoded)).port());
            QVERIFY(!probe.waitForConnected(2000));
        }
        // In this row the browser has already returned and its page is still open, so it has to be
        // told about the cancellation.
        if (scenario == "hang token")
            QTRY_VERIFY(m_redirectPage.contains("cancelled"));
        // The connected function refers to a counter local to this test, so the connection must be
        // gone before the test returns.
        disconnect(&m_silent, nullptr, this, nullptr);

        // The provider is ready for the next sign-in.
        m_browser.comesBack = true;
        m_forged->hangToken = false;
        // Left out for the discovery row, whose provider still points at the silent server and
        // would wait there again.
        if (scenario != "hang discovery")
            QVERIFY(signedIn(signIn()));
    }

    // A name of blanks counts as no name, just like an empty one, so messages never have a gap
    // where the provider's name belongs.
    void serviceName()
    {
        QCOMPARE(m_provider->serviceName(), QStringLiteral("Example ID"));
        QCOMPARE(OidcSignInProvider(SignInSettings {}).serviceName(), QStringLiteral("your account provider"));
        QCOMPARE(OidcSignInProvider(SignInSettings { {}, {}, QStringLiteral("  ") }).serviceName(),
            QStringLiteral("your account provider"));
    }

    // The provider itself refuses a second sign-in, without relying on the session's busy check.
    // The refusal must leave the first one untouched, which then runs into its own timeout.
    void secondSignInWhileOneWaits()
    {
        m_browser.comesBack = false;
        auto first = m_provider->signIn();
        // Waiting for the second runs the event loop while the first is still open. The start of
        // the first result's description shows that it ended by timeout and not through the
        // refusal.
        const SignInResult second = signIn();
        QVERIFY(!second);
        QCOMPARE(second.error().kind, SignInError::Kind::failed);
        const SignInResult firstResult = QCoro::waitFor(std::move(first));
        QVERIFY(!firstResult);
        QCOMPARE(firstResult.error().kind, SignInError::Kind::failed);
        QVERIFY(firstResult.error().description.startsWith(QStringLiteral("Sign-in timed out")));
        // Once the first has ended, a new one runs.
        m_browser.comesBack = true;
        QVERIFY(signedIn(signIn()));
    }

    // A wrong path or method gives 404, and the right path without the expected state gives 400.
    // Status 0 is the test's own value for a connection that closes without an answer.
    void loopbackTakesOnlyItsRedirect_data()
    {
        QTest::addColumn<QByteArray>("request");
        QTest::addColumn<int>("status");
        QTest::newRow("favicon") << QByteArray("GET /favicon.ico HTTP/1.1\r\nHost: x\r\n\r\n") << 404;
        QTest::newRow("other path") << QByteArray("GET /callback?state=expected HTTP/1.1\r\n\r\n") << 404;
        QTest::newRow("post") << QByteArray("POST /?state=expected HTTP/1.1\r\nContent-Length: 0\r\n\r\n") << 404;
        QTest::newRow("no state") << QByteArray("GET /?code=c HTTP/1.1\r\n\r\n") << 400;
        // One extra character after the right state must be enough for a refusal, so a comparison
        // of beginnings would not do.
        QTest::newRow("other state") << QByteArray("GET /?code=c&state=expectedx HTTP/1.1\r\n\r\n") << 400;
        QTest::newRow("not HTTP") << QByteArray("hello there\r\n\r\n") << 400;
        // Passes the limit by more than ten bytes and has no end of headers, so the listener has
        // to give up on size alone. The state is correct, which shows that it does not help.
        QTest::newRow("oversized") << "GET /?state=expected&pad="
                + QByteArray(LoopbackRedirect::maxRequestBytes + 10, 'a')
                                   << 0;
    }
    // Sends one bad request and then the good one to the same listener. The bad one may neither
    // end the wait nor emit the signal, and the good one ends the listening.
    void loopbackTakesOnlyItsRedirect()
    {
        QFETCH(QByteArray, request);
        QFETCH(int, status);
        LoopbackRedirect redirect(QStringLiteral("expected"));
        QVERIFY(redirect.listen());
        // Known only after listen(), so it is read here for the client below.
        const quint16 port = redirect.redirectUri().port();
        QCOMPARE(redirect.redirectUri().toString(), QStringLiteral("http://127.0.0.1:%1/").arg(port));

        // The listener runs on this thread, so the client waits by running the event loop.
        const auto send = [port](const QByteArray& bytes) {
            // Each call uses a new connection and waits at most five seconds for it to close or
            // fail.
            QTcpSocket socket;
            QSignalSpy closed(&socket, &QTcpSocket::disconnected);
            QSignalSpy failed(&socket, &QTcpSocket::errorOccurred);
            socket.connectToHost(QHostAddress::LocalHost, port);
            QByteArray answer;
            QObject::connect(&socket, &QTcpSocket::connected, &socket, [&] { socket.write(bytes); });
            QObject::connect(&socket, &QTcpSocket::readyRead, &socket, [&] { answer += socket.readAll(); });
            QTest::qWaitFor([&] { return !closed.isEmpty() || !failed.isEmpty(); }, 5000);
            // The value -1 means that nobody listens on the port any more, as opposed to 0 for an
            // accepted connection without an answer.
            if (socket.error() == QAbstractSocket::ConnectionRefusedError)
                return -1;
            // The status is the second word of the answer: "HTTP/1.1 404 Not Found" gives 404.
            return answer.isEmpty() ? 0 : answer.split(' ').value(1).toInt();
        };
        QSignalSpy received(&redirect, &LoopbackRedirect::received);
        // The browser's page waits for the outcome of the sign-in.
        connect(&redirect, &LoopbackRedirect::received, &redirect,
            [&redirect] { redirect.finish(LoopbackRedirect::Outcome::signedIn); });
        QCOMPARE(send(request), status);
        // Checked before the good request, so a signal caused by the bad one cannot hide in the
        // later count.
        QCOMPARE(received.count(), 0);
        QVERIFY(redirect.isListening());

        // The code arrives as "c%2B1" and must be read as "c+1". Decoding it twice would turn the
        // plus sign into a space. The 200 comes only because the connected function reports an
        // outcome, as the page is held back until then.
        QCOMPARE(send("GET /?code=c%2B1&state=expected HTTP/1.1\r\n\r\n"), 200);
        QCOMPARE(received.count(), 1);
        QCOMPARE(received.first().first().value<QUrlQuery>().queryItemValue("code", QUrl::FullyDecoded),
            QStringLiteral("c+1"));
        QVERIFY(!redirect.isListening());
        // Even a request with the right state finds no listener now, so a redirect cannot be used
        // a second time.
        QCOMPARE(send("GET /?code=again&state=expected HTTP/1.1\r\n\r\n"), -1);
    }
};

// Provides the application object and its event loop, which the listener, the forged provider and
// the scripted browser share on one thread.
QTEST_MAIN(TestOidcSignIn)
#include "tst_oidcsignin.moc"

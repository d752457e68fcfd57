/*
 * Runs the whole sign-in against a provider in a separate Node.js process, with a scripted HTTP
 * client in place of the browser. The provider is started once, and its first output line tells
 * the issuer address that the tests use. When the app wants to open the browser, the opener queues
 * browse(), which works through the provider's pages by means of load() until a redirect leads to
 * the app's own listener. Browser and app share one thread, so both advance only while the event
 * loop runs, which is what waiting for the sign-in task does. The members record which pages were
 * seen and what the listener answered.
 */
#include "keyvaluestore.h"
#include "membersession.h"
#include "oidcsigninprovider.h"

#include <QNetworkAccessManager>
#include <QNetworkCookieJar>
#include <QNetworkReply>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <QCoro/QCoroNetworkReply>
#include <QCoro/QCoroTask>

#include <nlohmann/json.hpp>

#include <memory>

// Sign-in end to end against a real OpenID Connect provider (oidc-provider from npm, installed by
// scripts/setup) on loopback. The test plays the browser with a plain HTTP client: it opens the
// authorization page, fills in the provider's own login form and consent page, and follows the provider's
// redirect back to the app's listener.
class TestOidcProvider : public QObject
{
    Q_OBJECT

    static constexpr const char* clientId = "tavio-desktop";

    // Decides what browse() does with a page that has an abort link: fill in its form or follow
    // the link.
    enum class Choice { signIn, cancel };

    // Lives as long as the test object, so the tests share one database file and cleanup() has to
    // remove the stored profile between them.
    QTemporaryDir m_dir;
    QProcess m_node;
    QString m_issuer;
    // Its cookie jar holds the provider's login session. Keeping the jar makes the provider
    // recognise the member, and replacing it makes the provider ask again.
    QNetworkAccessManager m_browser;
    Choice m_choice = Choice::signIn;
    QStringList m_pagesSeen;
    // Stays 0 as long as no answer with an HTTP status has come from outside the provider.
    int m_backHomeStatus = 0;
    QByteArray m_backHomePage;

    std::unique_ptr<KeyValueStore> m_store;
    std::unique_ptr<OidcSignInProvider> m_provider;

    // Returns the target of the first form, or an empty string if the page has none. The address
    // stands in HTML, where an ampersand is escaped: "/x?a=1&amp;b=2" must become "/x?a=1&b=2"
    // before it can be requested.
    static QString formAction(const QByteArray& page)
    {
        const auto match
            = QRegularExpression(QStringLiteral("<form[^>]*action=\"([^\"]+)\"")).match(QString::fromUtf8(page));
        return match.captured(1).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
    }
    static QString hiddenPrompt(const QByteArray& page)
    {
        const auto match
            = QRegularExpression(QStringLiteral("name=\"prompt\" value=\"([a-z]+)\"")).match(QString::fromUtf8(page));
        return match.captured(1);
    }
    // An empty result means that the page offers no way to cancel, and browse() then submits the
    // form even when told to cancel.
    static QString abortLink(const QByteArray& page)
    {
        const auto match = QRegularExpression(QStringLiteral("href=\"([^\"]+/abort)\"")).match(QString::fromUtf8(page));
        return match.captured(1);
    }

    // One step of the browser: the page's answer, after redirects.
    QCoro::Task<std::pair<QUrl, QByteArray>> load(
        QNetworkRequest request, std::optional<QByteArray> form = std::nullopt)
    {
        // Ends a request without progress after ten seconds, so a hanging page cannot block the
        // scripted browser for good.
        request.setTransferTimeout(10000);
        std::unique_ptr<QNetworkReply> reply;
        if (form) {
            request.setHeader(
                QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/x-www-form-urlencoded"));
            reply.reset(m_browser.post(request, *form));
        } else {
            reply.reset(m_browser.get(request));
        }
        co_await reply.get();
        // After redirects this is the final address, not the one asked for. It shows whether the
        // browser is still with the provider.
        const QUrl at = reply->url();
        const QByteArray page = reply->readAll();
        // Provider and listener are both on the loopback address, so only the port tells them
        // apart.
        if (at.port() != QUrl(m_issuer).port()) {
            m_backHomeStatus = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
            m_backHomePage = page;
        }
        co_return std::pair { at, page };
    }

    // What a person does in the browser: sign in as the test member and allow the app, or cancel.
    QCoro::Task<> browse(QUrl authorization)
    {
        // Holds the address and the page that the loop replaces after each step. The right-hand
        // side of such an assignment has finished before the old page is overwritten, so it can
        // still be searched for the next address.
        auto [at, page] = co_await load(QNetworkRequest(authorization));
        // The provider's pages, until the redirect leaves them for the app's listener.
        for (int step = 0; step < 4 && at.port() == QUrl(m_issuer).port(); ++step) {
            const QString prompt = hiddenPrompt(page);
            // Records the kind of page in the order of visiting, which the tests compare with the
            // expected sequence. A page without the hidden field adds an empty string.
            m_pagesSeen.append(prompt);
            if (m_choice == Choice::cancel && !abortLink(page).isEmpty()) {
                std::tie(at, page) = co_await load(QNetworkRequest(QUrl(abortLink(page))));
                continue;
            }
            QUrlQuery form;
            form.addQueryItem(QStringLiteral("prompt"), prompt);
            // Only the login page needs a name and a password. The consent page is confirmed by
            // sending its prompt value back. The login "ada" returns later as the last part of the
            // user identifier.
            if (prompt == QStringLiteral("login")) {
                form.addQueryItem(QStringLiteral("login"), QStringLiteral("ada"));
                form.addQueryItem(QStringLiteral("password"), QStringLiteral("any password"));
            }
            std::tie(at, page)
                = co_await load(QNetworkRequest(QUrl(formAction(page))), form.query(QUrl::FullyEncoded).toUtf8());
        }
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The package directory and the script path are macros that the build has to define.
        const QString package = QStringLiteral(TAVIO_OIDC_PROVIDER_DIR);
        const QString node = QStandardPaths::findExecutable(QStringLiteral("node"));
        QVERIFY2(!node.isEmpty() && QFile::exists(package + QStringLiteral("/package.json")),
            "Node.js and the oidc-provider package are needed: run scripts/setup");
        QVERIFY(m_dir.isValid());
        m_node.setWorkingDirectory(m_dir.path());
        // Keeps error output away from standard output, where it could get in front of the JSON
        // line that is parsed below.
        m_node.setProcessChannelMode(QProcess::SeparateChannels);
        m_node.start(node, { QStringLiteral(TAVIO_OIDC_PROVIDER_SCRIPT), package, QString::fromLatin1(clientId) });
        QVERIFY2(m_node.waitForStarted(10000), qPrintable(m_node.errorString()));
        QByteArray line;
        // Output can arrive in pieces, so this collects until the first line is complete. It gives
        // up when twenty seconds pass without anything new.
        while (!line.contains('\n') && m_node.waitForReadyRead(20000))
            line += m_node.readAllStandardOutput();
        // With exceptions turned off, unreadable text gives a discarded value, which is not an
        // object. The next check then fails and shows the text received.
        const auto first = nlohmann::json::parse(line.left(line.indexOf('\n')).toStdString(), nullptr, false);
        QVERIFY2(first.is_object() && first.contains("issuer"), line.constData());
        m_issuer = QString::fromStdString(first["issuer"].get<std::string>());
        QVERIFY(QUrl(m_issuer).host() == QStringLiteral("127.0.0.1"));
        m_browser.setCookieJar(new QNetworkCookieJar(&m_browser));
    }
    void cleanupTestCase()
    {
        // The provider stops when its input closes.
        m_node.closeWriteChannel();
        // A provider that has not stopped within five seconds is ended by force, so that no
        // process stays behind after the test.
        if (!m_node.waitForFinished(5000))
            m_node.kill();
    }

    void init()
    {
        m_store = std::make_unique<KeyValueStore>(m_dir.path() + QStringLiteral("/defaults.sqlite"));
        m_provider = std::make_unique<OidcSignInProvider>(
            SignInSettings { m_issuer, QString::fromLatin1(clientId), QStringLiteral("Example ID") });
        m_provider->setBrowserWait(std::chrono::seconds(30));
        // The opener only queues the visit and reports success. The sign-in code that called it
        // can therefore return and start waiting before the browser makes its first request.
        m_provider->setBrowserOpener([this](const QUrl& url) {
            QMetaObject::invokeMethod(
                this, [this, url] { browse(url); }, Qt::QueuedConnection);
            return true;
        });
        m_pagesSeen.clear();
        m_backHomeStatus = 0;
        m_backHomePage.clear();
        m_choice = Choice::signIn;
    }
    void cleanup()
    {
        // The provider is released before the store, and the profile is removed so that the next
        // test starts signed out.
        m_provider.reset();
        m_store->remove(QString::fromLatin1(MemberSession::defaultsKey));
        m_store.reset();
    }

    void signsInThroughTheLoginPage()
    {
        MemberSession session(*m_store, *m_provider);
        QCoro::waitFor(session.signIn());
        QVERIFY(!session.isBusy());
        QVERIFY2(session.isSignedIn(), qPrintable(session.statusMessage().value_or(QString())));
        // A login followed by a consent, and nothing else, is the full path for a browser without
        // a session.
        QCOMPARE(m_pagesSeen, QStringList({ QStringLiteral("login"), QStringLiteral("consent") }));
        // The browser's last answer may arrive after the sign-in task has ended, so the check
        // keeps the event loop running until it is there.
        QTRY_COMPARE(m_backHomeStatus, 200);
        QVERIFY(m_backHomePage.contains("You can close this window and return to Tavio."));
        const MemberProfile& profile = *session.profile();
        // The identifier joins issuer and subject with a number sign, which keeps equal subjects
        // of different providers apart.
        QCOMPARE(profile.userID, m_issuer + QStringLiteral("#ada"));
        QCOMPARE(profile.email, std::optional(QStringLiteral("ada@example.org")));
        QCOMPARE(profile.fullName, std::optional(QStringLiteral("Ada Lovelace")));
        QCOMPARE(profile.displayName, QStringLiteral("Ada Lovelace"));
        QCOMPARE(*session.statusMessage(), QStringLiteral("Welcome, Ada Lovelace."));

        // Again, with the provider's session still in the browser: no pages, the same member, first
        // sign-in time kept and the chosen display name too.
        session.updateDisplayName(QStringLiteral("Countess"));
        // Copied before the second sign-in, so that the later comparison uses the first value.
        const double createdAt = profile.createdAt;
        m_pagesSeen.clear();
        // Without this, the final check would already be met by the page left from the first
        // sign-in.
        m_backHomePage.clear();
        QCoro::waitFor(session.signIn());
        QVERIFY2(session.isSignedIn(), qPrintable(session.statusMessage().value_or(QString())));
        QCOMPARE(session.profile()->createdAt, createdAt);
        QCOMPARE(session.profile()->displayName, QStringLiteral("Ada Lovelace"));
        // The browser has its page only once the sign-in has ended.
        QTRY_VERIFY(m_backHomePage.contains("You can close this window and return to Tavio."));
    }

    void cancelOnTheLoginPage()
    {
        // A fresh browser, so the provider asks for the login again.
        m_browser.setCookieJar(new QNetworkCookieJar(&m_browser));
        // Set before the sign-in starts, because browse() reads it on every page.
        m_choice = Choice::cancel;
        MemberSession session(*m_store, *m_provider);
        QCoro::waitFor(session.signIn());
        QVERIFY(!session.isBusy());
        QVERIFY(!session.isSignedIn());
        // Cancelling is the member's own decision, so it ends without a message.
        QVERIFY(!session.statusMessage());
        QCOMPARE(m_pagesSeen, QStringList({ QStringLiteral("login") }));
        QTRY_COMPARE(m_backHomeStatus, 200);
        QVERIFY2(m_backHomePage.contains("Sign-in was cancelled."), m_backHomePage.constData());
        QVERIFY(!m_store->contains(QString::fromLatin1(MemberSession::defaultsKey)));
    }

    void unknownClientStaysInTheBrowser()
    {
        // The provider never sends an unknown client's browser back (its redirect is unverified): it shows
        // its error page, and the app's wait runs out and says so.
        m_provider
            = std::make_unique<OidcSignInProvider>(SignInSettings { m_issuer, QStringLiteral("unknown-client"), {} });
        // Short, because this test has to sit through the whole wait. The expected message quotes
        // the same number, so the two must be changed together.
        m_provider->setBrowserWait(std::chrono::milliseconds(1500));
        // The opener belongs to the provider object, so the replacement made above needs its own.
        m_provider->setBrowserOpener([this](const QUrl& url) {
            QMetaObject::invokeMethod(
                this, [this, url] { browse(url); }, Qt::QueuedConnection);
            return true;
        });
        MemberSession session(*m_store, *m_provider);
        QCoro::waitFor(session.signIn());
        QVERIFY(!session.isBusy());
        QVERIFY(!session.isSignedIn());
        QCOMPARE(session.statusMessage().value_or(QString()),
            QStringLiteral("Sign-in timed out: the browser did not come back to Tavio within 1500 ms. Try again."));
        // Still 0, which shows that the listener never answered this browser.
        QCOMPARE(m_backHomeStatus, 0);
    }
};

QTEST_MAIN(TestOidcProvider)
#include "tst_oidcprovider.moc"

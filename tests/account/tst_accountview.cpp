#include "forgedprovider.h"
#include "keyvaluestore.h"
#include "memberprofilejson.h"
#include "membersession.h"
#include "oidcsigninprovider.h"
#include "recordingsigninprovider.h"
#include "testlaunch.h"

#include <QAccessible>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

void qml_register_types_Tavio_Model();
void qml_register_types_Tavio_App();
void qml_register_types_Tavio_Controls();
void qml_register_types_Tavio_Account();

// The Account tab clicked through in a window, over a real settings store and member session.
class TestAccountView : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Launch> m_app;
    std::unique_ptr<RecordingSignInProvider> m_provider;
    std::unique_ptr<OidcSignInProvider> m_oidc;
    QUrl m_browserSentTo;
    std::unique_ptr<MemberSession> m_session;
    std::unique_ptr<QQmlEngine> m_engine;
    std::unique_ptr<QQuickWindow> m_window;
    std::unique_ptr<QQuickItem> m_view;

    //! Shows the tab over the session made so far, or a new one.
    void show()
    {
        if (!m_session)
            m_session = std::make_unique<MemberSession>(*m_app->store, *m_provider);
        m_engine = std::make_unique<QQmlEngine>();
        m_engine->addImportPath(QStringLiteral("qrc:/"));
        QQmlComponent component(m_engine.get());
        component.setData("import Tavio.Account\nAccountView {}", QUrl());
        m_view.reset(qobject_cast<QQuickItem*>(component.createWithInitialProperties(
            { { QStringLiteral("notices"), QVariant::fromValue(m_app->notices.get()) },
                { QStringLiteral("gallerySession"), QVariant::fromValue(m_app->gallerySession.get()) },
                { QStringLiteral("session"), QVariant::fromValue(m_session.get()) } })));
        QVERIFY2(m_view, qPrintable(component.errorString()));
        m_window = std::make_unique<QQuickWindow>();
        m_window->resize(430, 932);
        m_view->setParentItem(m_window->contentItem());
        m_view->setSize(QSizeF(430, 932));
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    QQuickItem* item(const char* name) const
    {
        auto* found = m_view->findChild<QQuickItem*>(QString::fromLatin1(name));
        if (!found)
            qWarning("no item %s", name);
        return found;
    }
    bool shown(const char* name) const { return item(name) && item(name)->isVisible(); }
    QString text(const char* name) const { return item(name)->property("text").toString(); }

    void click(const char* name)
    {
        QQuickItem* target = item(name);
        QVERIFY(target && target->isVisible());
        m_window->requestActivate();
        const QPointF centre = target->mapToScene(QPointF(target->width() / 2, target->height() / 2));
        QTest::mouseClick(m_window.get(), Qt::LeftButton, {}, centre.toPoint());
    }

    void type(const QString& text)
    {
        for (const QChar c : text)
            QTest::keyClick(m_window.get(), c.toLatin1());
    }

    void signInWithStored(const MemberProfile& profile)
    {
        QVERIFY(m_app->store->setBytes(
            QString::fromLatin1(MemberSession::defaultsKey), *MemberProfileJson::encodeBytes(profile)));
        show();
    }

    //! The real sign-in at `issuer`, with a browser that never comes back and a wait far longer than any test.
    void showWithProvider(const QString& issuer)
    {
        m_oidc = std::make_unique<OidcSignInProvider>(
            SignInSettings { issuer, QString::fromLatin1(ForgedProvider::clientId), QStringLiteral("Example ID") });
        m_oidc->setBrowserWait(std::chrono::minutes(10));
        m_oidc->setBrowserOpener([this](const QUrl& url) {
            m_browserSentTo = url;
            return true;
        });
        m_session = std::make_unique<MemberSession>(*m_app->store, *m_oidc);
        show();
    }

    static MemberProfile ada(bool withEmail = true)
    {
        MemberProfile profile;
        profile.userID = QStringLiteral("iss#ada");
        if (withEmail)
            profile.email = QStringLiteral("ada@example.org");
        profile.displayName = QStringLiteral("Ada King Lovelace");
        profile.createdAt = 788918400;
        profile.lastSignInAt = 788918400;
        return profile;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qml_register_types_Tavio_Model();
        qml_register_types_Tavio_App();
        qml_register_types_Tavio_Controls();
        qml_register_types_Tavio_Account();
    }
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        m_app = std::make_unique<Launch>(m_dir->path());
        QCoro::waitFor(m_app->gallerySession->refreshCloudStatus());
        m_provider = std::make_unique<RecordingSignInProvider>(QStringLiteral("Example ID"));
    }
    void cleanup()
    {
        m_view.reset();
        m_window.reset();
        m_engine.reset();
        m_session.reset();
        m_oidc.reset();
        m_browserSentTo = QUrl();
        m_provider.reset();
        m_app.reset();
        m_dir.reset();
    }

    void signInOnceAndWelcome()
    {
        show();
        QVERIFY(shown("signInButton"));
        QVERIFY(!shown("signOutButton"));
        QCOMPARE(text("signInButton"), QStringLiteral("Sign in with Example ID"));
        click("signInButton");
        QTRY_VERIFY(m_session->isBusy());
        QCOMPARE(text("signInButton"), QStringLiteral("Signing in…"));
        QVERIFY(!item("signInButton")->isEnabled());
        // Assistive technology hears the wait. (Qt 6.4 reports no disabled state for any Qt Quick item.)
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(item("signInButton"));
        QVERIFY(button);
        QCOMPARE(button->text(QAccessible::Name), QStringLiteral("Signing in…"));
        click("signInButton");
        QCOMPARE(m_provider->calls(), 1);

        QSignalSpy notices(m_app->notices.get(), &Notices::statusMessageChanged);
        m_provider->answer(SignInCredential {
            QStringLiteral("iss#ada"), QStringLiteral("ada@example.org"), { "Ada", "Lovelace", {} } });
        QTRY_VERIFY(shown("signOutButton"));
        QVERIFY(!shown("signInButton"));
        QCOMPARE(text("displayName"), QStringLiteral("Ada Lovelace"));
        QCOMPARE(text("initials"), QStringLiteral("AL"));
        QCOMPARE(text("email"), QStringLiteral("ada@example.org"));
        QVERIFY(text("memberSince").startsWith(QStringLiteral("Member since ")));
        // The welcome reached the notice once, and the session's own copy is gone.
        QCOMPARE(notices.count(), 1);
        QCOMPARE(*m_app->notices->statusMessage(), QStringLiteral("Welcome, Ada Lovelace."));
        QVERIFY(!m_session->statusMessage());
    }

    void cancelWhileTheBrowserIsOut()
    {
        const TestSigningKey key(TestSigningKey::Type::p256, QStringLiteral("k"));
        ForgedProvider forged(key);
        QVERIFY(forged.start());
        showWithProvider(forged.issuer());
        QVERIFY(!shown("cancelSignInButton"));
        click("signInButton");
        QTRY_VERIFY(!m_browserSentTo.isEmpty());
        const quint16 listener
            = QUrl(QUrlQuery(m_browserSentTo).queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded))
                  .port();
        QVERIFY(listener != 0);
        QVERIFY(m_session->isBusy());
        QCOMPARE(text("signInButton"), QStringLiteral("Signing in…"));
        QVERIFY(shown("cancelSignInButton"));
        QCOMPARE(text("cancelSignInButton"), QStringLiteral("Cancel"));

        click("cancelSignInButton");
        QTRY_VERIFY(!m_session->isBusy());
        QVERIFY(!shown("cancelSignInButton"));
        QVERIFY(item("signInButton")->isEnabled());
        QCOMPARE(text("signInButton"), QStringLiteral("Sign in with Example ID"));
        // The user's own cancel says nothing, keeps nothing and leaves no port open for the browser.
        QVERIFY(!m_app->notices->statusMessage());
        QVERIFY(!m_app->store->contains(QString::fromLatin1(MemberSession::defaultsKey)));
        QTcpSocket probe;
        probe.connectToHost(QHostAddress::LocalHost, listener);
        QVERIFY(!probe.waitForConnected(2000));
    }

    void providerNotReachable()
    {
        QTcpServer gone;
        QVERIFY(gone.listen(QHostAddress::LocalHost, 0));
        const quint16 port = gone.serverPort();
        gone.close();
        showWithProvider(QStringLiteral("http://127.0.0.1:%1").arg(port));
        click("signInButton");
        QTRY_VERIFY(m_app->notices->statusMessage());
        QCOMPARE(*m_app->notices->statusMessage(),
            QStringLiteral("The account provider could not be reached: Connection refused."));
        QVERIFY(!m_session->isBusy());
        QVERIFY(m_browserSentTo.isEmpty());
    }

    void noProviderNoButton()
    {
        showWithProvider(QString());
        QVERIFY(shown("signInUnavailable"));
        QVERIFY(text("signInUnavailable").contains(QStringLiteral("not available in this installation")));
        QVERIFY(!text("signInUnavailable").contains(QStringLiteral("TAVIO_")));
        QVERIFY(!shown("signInButton"));
        QVERIFY(!shown("cancelSignInButton"));
    }

    void editDisplayName()
    {
        signInWithStored(ada());
        QCOMPARE(text("initials"), QStringLiteral("AK"));
        click("editNameButton");
        QVERIFY(shown("nameField"));
        QVERIFY(!shown("editNameButton"));
        QCOMPARE(text("nameField"), QStringLiteral("Ada King Lovelace"));

        // A blank name keeps the old one and closes the editor.
        item("nameField")->setProperty("text", QString());
        click("nameField");
        type(QStringLiteral("   "));
        click("saveNameButton");
        QVERIFY(!shown("nameField"));
        QVERIFY(shown("editNameButton"));
        QCOMPARE(text("displayName"), QStringLiteral("Ada King Lovelace"));

        click("editNameButton");
        item("nameField")->setProperty("text", QString());
        click("nameField");
        type(QStringLiteral(" Grace Hopper "));
        QTest::keyClick(m_window.get(), Qt::Key_Return);
        QVERIFY(!shown("nameField"));
        QCOMPARE(text("displayName"), QStringLiteral("Grace Hopper"));
        QCOMPARE(text("initials"), QStringLiteral("GH"));
        QCOMPARE(m_session->profile()->fullName, std::optional(QStringLiteral("Grace Hopper")));
        QVERIFY(!m_app->notices->statusMessage());
    }

    void leavingTheTabClosesTheEditor()
    {
        signInWithStored(ada());
        click("editNameButton");
        QVERIFY(shown("nameField"));
        m_view->setVisible(false);
        m_view->setVisible(true);
        QVERIFY(!shown("nameField"));
        QVERIFY(shown("editNameButton"));
    }

    void noEmailLine()
    {
        signInWithStored(ada(false));
        QVERIFY(shown("displayName"));
        QVERIFY(!shown("email"));
    }

    void signOutWhileEditing()
    {
        signInWithStored(ada());
        click("editNameButton");
        QVERIFY(shown("nameField"));
        click("signOutButton");
        QVERIFY(shown("signInButton"));
        QVERIFY(!shown("nameField"));
        QCOMPARE(*m_app->notices->statusMessage(), QStringLiteral("Signed out."));
        QVERIFY(!m_session->statusMessage());
        QVERIFY(!m_app->store->contains(QString::fromLatin1(MemberSession::defaultsKey)));
    }

    void pendingMessageShownWhenTheTabAppears()
    {
        m_session = std::make_unique<MemberSession>(*m_app->store, *m_provider);
        m_session->setStatusMessage(QStringLiteral("Signed out."));
        show();
        QCOMPARE(*m_app->notices->statusMessage(), QStringLiteral("Signed out."));
        QVERIFY(!m_session->statusMessage());
    }

    void cloudLineAndRefresh()
    {
        show();
        QVERIFY(m_app->gallerySession->galleryAvailable());
        QVERIFY(text("cloudLine").contains(QStringLiteral("connected")));
        m_app->gallerySession->setGalleryAvailable(false);
        QVERIFY(text("cloudLine").contains(QStringLiteral("cannot be reached")));
        click("refreshButton");
        QTRY_VERIFY(m_app->gallerySession->galleryAvailable());
        QVERIFY(text("cloudLine").contains(QStringLiteral("connected")));

        // A known reason replaces the general line, without setting names.
        m_app->gallerySession->setGalleryAvailable(false);
        m_app->gallerySession->setCloudProblem(
            QStringLiteral("The system keychain is not available, so this device cannot use its gallery account."));
        QVERIFY(text("cloudLine").startsWith(QStringLiteral("The system keychain is not available")));
        QVERIFY(!text("cloudLine").contains(QStringLiteral("TAVIO_")));
    }
};

QTEST_MAIN(TestAccountView)
#include "tst_accountview.moc"

// Shows the Account tab alone in a window, for trying it by hand and for screenshots.
//   account-launcher [--size 430x932] [--signed-in] [--cloud-off] [--sign-in | --signing-in] [--screenshot file.png]
// Sign-in uses TAVIO_SIGNIN_ISSUER, TAVIO_SIGNIN_CLIENT_ID and TAVIO_SIGNIN_PROVIDER_NAME; the state lives in
// a temporary folder that is removed on exit.
#include "memberprofilejson.h"
#include "membersession.h"
#include "oidcsigninprovider.h"
#include "testlaunch.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTimer>

// Qt's build generates these functions, one for each QML module, without a header to include, so
// they are declared by hand.
void qml_register_types_Tavio_Model();
void qml_register_types_Tavio_App();
void qml_register_types_Tavio_Controls();
void qml_register_types_Tavio_Account();

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    const QCommandLineOption size(
        QStringLiteral("size"), QStringLiteral("Window size."), QStringLiteral("WxH"), QStringLiteral("430x932"));
    const QCommandLineOption signedIn(
        QStringLiteral("signed-in"), QStringLiteral("Start with a stored member profile."));
    const QCommandLineOption cloudOff(
        QStringLiteral("cloud-off"), QStringLiteral("Show the gallery cloud as unreachable."));
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"), QStringLiteral("Save the window to a PNG and quit."), QStringLiteral("file"));
    const QCommandLineOption startSignIn(
        QStringLiteral("sign-in"), QStringLiteral("Start a sign-in at once; the screenshot waits for it."));
    const QCommandLineOption waiting(QStringLiteral("signing-in"),
        QStringLiteral("Start a sign-in whose browser never comes back; the screenshot shows the wait."));
    options.addOptions({ size, signedIn, cloudOff, startSignIn, waiting, screenshot });
    // Ends the program itself on --help or an unknown option, before any window or folder exists.
    options.process(app);

    // Has to happen before setSource, which needs the types. The direct calls also keep the linker
    // from dropping the modules when they are linked statically.
    qml_register_types_Tavio_Model();
    qml_register_types_Tavio_App();
    qml_register_types_Tavio_Controls();
    qml_register_types_Tavio_Account();

    // From here on, declaration order is lifetime order: on return the view goes first, then the
    // session, the provider, the state and finally the folder, so each object outlives those that
    // refer to it.
    QTemporaryDir folder;
    Launch state(folder.path());
    // The profile is stored before the MemberSession is constructed, so that it is already there
    // when the session first reads the store.
    if (options.isSet(signedIn)) {
        MemberProfile profile;
        profile.userID = QStringLiteral("https://id.example.org#ada");
        profile.email = QStringLiteral("ada.lovelace@example.org");
        profile.fullName = QStringLiteral("Ada Lovelace");
        profile.displayName = QStringLiteral("Ada Lovelace");
        profile.createdAt = profile.lastSignInAt = 788918400;
        state.store->setBytes(
            QString::fromLatin1(MemberSession::defaultsKey), *MemberProfileJson::encodeBytes(profile));
    }
    SignInSettings signIn { qEnvironmentVariable("TAVIO_SIGNIN_ISSUER"),
        qEnvironmentVariable("TAVIO_SIGNIN_CLIENT_ID") };
    // Set only when the variable holds something; otherwise the default name in the settings
    // stays.
    if (const QString name = qEnvironmentVariable("TAVIO_SIGNIN_PROVIDER_NAME"); !name.isEmpty())
        signIn.providerName = name;
    OidcSignInProvider provider(signIn);
    // Reports the browser as opened without opening one, so no answer arrives and the sign-in
    // keeps waiting.
    if (options.isSet(waiting))
        provider.setBrowserOpener([](const QUrl&) { return true; });
    MemberSession session(*state.store, provider);

    // "430x932" splits into 430 and 932. A missing or unreadable part becomes 0 in toInt.
    const QStringList wh = options.value(size).split(u'x');
    QQuickView view;
    view.engine()->addImportPath(QStringLiteral("qrc:/"));
    view.setColor(Qt::black);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    // Must precede setSource, because initial properties are handed over while the root object is
    // being created.
    view.setInitialProperties({ { QStringLiteral("notices"), QVariant::fromValue(state.notices.get()) },
        { QStringLiteral("gallerySession"), QVariant::fromValue(state.gallerySession.get()) },
        { QStringLiteral("session"), QVariant::fromValue(&session) } });
    view.setSource(QUrl(QStringLiteral("qrc:/Tavio/Account/AccountView.qml")));
    // A qrc address loads synchronously, so the status is final here and a QML error ends the
    // program with code 1.
    if (view.status() != QQuickView::Ready)
        return 1;
    view.resize(wh.value(0).toInt(), wh.value(1).toInt());
    view.show();

    // The cloud check the gallery session starts answers first, then this wins.
    QTimer::singleShot(300, &view, [&] {
        if (options.isSet(cloudOff))
            state.gallerySession->setGalleryAvailable(false);
    });
    const auto saveScreenshot = [&] {
        if (!options.isSet(screenshot))
            return;
        // The delay gives the window time to draw. It is also longer than the 300 ms after which
        // --cloud-off takes effect, so the picture shows that state.
        QTimer::singleShot(1000, &view, [&] {
            view.grabWindow().save(options.value(screenshot));
            app.quit();
        });
    };
    if (options.isSet(startSignIn))
        session.signIn().then([&] {
            // The tab has moved the session's message on to the notice.
            qInfo("sign-in ended, notice: %s",
                qPrintable(state.notices->statusMessage().value_or(QStringLiteral("(none)"))));
            saveScreenshot();
        });
    else if (options.isSet(waiting)) {
        // The result is dropped because this sign-in is not expected to end; the screenshot is
        // timed from its start instead.
        session.signIn();
        saveScreenshot();
    } else
        saveScreenshot();
    return app.exec();
}

/*
 * Runs the kiosk inside the test process on two simulated screens and checks where its window
 * appears and that leaving the sign ends the event loop. main describes the screens in a JSON file
 * for Qt's offscreen platform, then creates the application and runs the test. That order is
 * fixed, because Qt reads the platform choice when QGuiApplication is constructed.
 */
#include "appconfig.h"
#include "qmlmodules.h"
#include "signsettings.h"
#include "tavioapp.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

// The kiosk in the process, on two screens: one window only, full screen on the chosen screen, and leaving the
// sign ends the application's event loop.
class TestKioskWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

private Q_SLOTS:
    void initTestCase()
    {
        // Stops early if the platform did not take up the two screens from main, since the later
        // checks rest on them.
        QCOMPARE(QGuiApplication::screens().size(), 2);
        registerQmlModules();
    }

    void playsOnTheChosenScreenAndLeavingQuits()
    {
        AppConfig config = AppConfig::resolve(SettingsLayers({}, {}, {}));
        config.dataDirectory = m_dir.filePath(QStringLiteral("data"));
        config.gallery.databasePath = config.dataDirectory + QStringLiteral("/gallery.sqlite");
        QDir().mkpath(config.dataDirectory);
        TavioApp app(config);
        AppLaunch::Kiosk kiosk;
        kiosk.enabled = true;
        // The index in the platform's own order, which need not be the order of the configuration.
        const QList<QScreen*> screens = QGuiApplication::screens();
        // When no screen has that name, find_if returns cend and the index equals the list's size:
        // 2 with two screens, which the next check rejects.
        kiosk.screen = int(std::find_if(screens.cbegin(), screens.cend(), [](QScreen* s) {
            return s->name() == u"External";
        }) - screens.cbegin());
        QVERIFY(*kiosk.screen < screens.size());
        QVERIFY(app.startKiosk(kiosk));
        QQuickWindow* window = app.window();
        QVERIFY(window);
        QCOMPARE(window->objectName(), QStringLiteral("kioskWindow"));
        QCOMPARE(app.engine().rootObjects().size(), 1);
        QVERIFY(app.settings().isShowingSign());
        QTRY_VERIFY(window->isVisible());
        QCOMPARE(window->screen()->name(), QStringLiteral("External"));
        // Polled because the window may take its full-screen geometry only after it has become
        // visible.
        QTRY_COMPARE(window->geometry(), window->screen()->geometry());

        // Leaving (what the lock control's hold does) ends the loop; a timeout would exit with 3.
        QTimer::singleShot(0, &app, [&app] { app.settings().setIsShowingSign(false); });
        // Bounds the wait if the loop does not end by itself. The first timer fires only inside
        // exec, as a quit requested before the loop runs would have no effect.
        QTimer::singleShot(20000, &app, [] { QCoreApplication::exit(3); });
        QCOMPARE(QCoreApplication::exec(), 0);
    }
};

// Written out instead of using QTEST_MAIN, which would construct the application before the screen
// file and the environment variable exist.
int main(int argc, char** argv)
{
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    const auto screen = [](const char* name, int x, int width, int height) {
        return QJsonObject { { "name", name }, { "x", x }, { "y", 0 }, { "width", width }, { "height", height },
            { "logicalDpi", 96 }, { "logicalBaseDpi", 96 }, { "dpr", 1 } };
    };
    // The screens lie side by side: Main covers x 0 to 1279 and External 1280 to 3199, so a
    // full-screen window on External has its left edge at 1280.
    file.write(QJsonDocument(QJsonObject { { "screens",
                                 QJsonArray { screen("Main", 0, 1280, 800), screen("External", 1280, 1920, 1080) } } })
                   .toJson());
    // Closing flushes the JSON to disk before the platform plugin opens the file.
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(config));
    QGuiApplication app(argc, argv);
    TestKioskWindow test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_kioskwindow.moc"

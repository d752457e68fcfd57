/*
 * Starts the whole app on two simulated screens and checks when and where the sign is projected.
 * main() describes the screens in a file for the offscreen platform, and initTestCase() then makes
 * the one app that the tests share. They drive it through its settings and document, and read the
 * result from the ExternalDisplayCoordinator. Because the app is shared, the order of the tests
 * matters: the first expects that nothing is playing yet, and the second stops the sign when it is
 * done.
 */
#include "appconfig.h"
#include "externaldisplaycoordinator.h"
#include "keyvaluestore.h"
#include "notices.h"
#include "qmlmodules.h"
#include "signdocument.h"
#include "signsettings.h"
#include "tavioapp.h"
#include "windowplacement.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>

// The real app on two screens: the second is an external display that shows the sign while it plays.
class TestExternalDisplays : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Made in initTestCase(), since it needs the temporary folder prepared first. The helpers
    // below read through it and must not be called earlier.
    std::unique_ptr<TavioApp> m_app;

    SignSettings& settings() { return m_app->settings(); }
    ExternalDisplayCoordinator& coordinator() { return *m_app->externalDisplay(); }

    // Copies the look, changes one field and sets the whole look again, so the change takes the
    // same path as an edit.
    void setSpeed(double speed)
    {
        SignLook look = settings().document().look();
        look.speed = speed;
        settings().document().setLook(look);
    }

private Q_SLOTS:
    void initTestCase()
    {
        // Fails at once if the platform did not take the screen file from main(), rather than
        // later with a puzzling result.
        QCOMPARE(QGuiApplication::screens().size(), 2);
        registerQmlModules();
        AppConfig config = AppConfig::resolve(SettingsLayers({}, {}, {}));
        config.dataDirectory = m_dir.filePath(QStringLiteral("data"));
        config.gallery.databasePath = config.dataDirectory + QStringLiteral("/gallery.sqlite");
        QDir().mkpath(config.dataDirectory);
        {
            // The main window was last on the laptop's screen (the platform makes the external one primary).
            KeyValueStore store(config.dataDirectory + u'/' + QLatin1String(KeyValueStore::fileName));
            // Has to be stored before the app is made, as the app reads it when it shows its
            // window. The rectangle ends at 1000 by 750, inside the 1280x800 main screen. The
            // block closes the store before the app opens the same file.
            store.setBytes(QLatin1String(WindowPlacement::key), R"({"x":100,"y":50,"width":900,"height":700})");
        }
        m_app = std::make_unique<TavioApp>(config);
        QVERIFY(m_app->showWindow());
        QCOMPARE(m_app->window()->screen()->name(), QStringLiteral("Main"));
        QVERIFY(m_app->externalDisplay());
    }

    void editingWhileNotPlayingLeavesTheScreenAlone()
    {
        const SignLook shown = coordinator().look();
        setSpeed(0.9);
        QCOMPARE(coordinator().look(), shown);
        QVERIFY(!settings().isProjecting());
    }

    void playingProjectsOnTheSecondScreen()
    {
        // Cleared first, so that finding it true below proves that playing turned it on.
        settings().setIsProjecting(false);
        settings().setIsShowingSign(true);
        QVERIFY(coordinator().isConnected());
        QVERIFY(settings().isProjecting());
        const QList<QQuickWindow*> windows = coordinator().windows();
        QCOMPARE(windows.size(), 1);
        const auto screens = QGuiApplication::screens();
        const auto external
            = std::find_if(screens.begin(), screens.end(), [](QScreen* s) { return s->name() == u"External"; });
        QVERIFY(external != screens.end());
        QCOMPARE(windows.first()->screen(), *external);
        // The window has to cover the external screen exactly, its offset of 1280 included.
        QCOMPARE(windows.first()->geometry(), (*external)->geometry());
        QQuickItem* view = coordinator().viewOn(0);
        QVERIFY(view);
        QCOMPARE(view->property("margin").toDouble(), 54.0); // 5 % of 1080

        // Three speed changes: still one window, showing the newest speed.
        for (const double speed : { 0.4, 0.7, 1.15 })
            setSpeed(speed);
        QCOMPARE(coordinator().windows().size(), 1);
        QCOMPARE(coordinator().viewOn(0)->property("look").value<SignLook>().speed, 1.15);
        settings().setIsShowingSign(false);
    }
};

// Written by hand instead of with QTEST_MAIN, because the platform is chosen when QGuiApplication
// is constructed and the variable has to be set before that.
int main(int argc, char** argv)
{
    // Two screens on the offscreen platform: the main window's and an external 1920x1080 one.
    QTemporaryDir folder;
    const QString config = folder.filePath(QStringLiteral("screens.json"));
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly))
        return 1;
    const auto screen = [](const char* name, int x, int width, int height) {
        return QJsonObject { { "name", name }, { "x", x }, { "y", 0 }, { "width", width }, { "height", height },
            { "logicalDpi", 96 }, { "logicalBaseDpi", 96 }, { "dpr", 1 } };
    };
    // The external screen starts at x 1280, where the 1280 wide main one ends, so the two touch
    // without overlapping.
    file.write(QJsonDocument(QJsonObject { { "screens",
                                 QJsonArray { screen("Main", 0, 1280, 800), screen("External", 1280, 1920, 1080) } } })
                   .toJson());
    // Flushes the text to disk before the platform plugin reads the file. The folder is a local of
    // main(), so the file stays until the run is over.
    file.close();
    qputenv("QT_QPA_PLATFORM", QByteArray("offscreen:configfile=") + QFile::encodeName(config));
    QGuiApplication app(argc, argv);
    TestExternalDisplays test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_externaldisplays.moc"

/*
 * Builds TavioApp objects on throwaway data folders and checks, by comparing addresses, that QML
 * and the C++ getters reach the same instances. configIn() gives an app a folder and font host of
 * its own, provideInstances() ties the app to an engine, and screenOn() loads a small QML object
 * there whose properties expose what QML sees. Providing has to come before loading. A second test
 * puts two apps side by side to show that their engines do not mix them up.
 */
#include "appconfig.h"
#include "customfontstore.h"
#include "fontpicker.h"
#include "keyvaluestore.h"
#include "ledhardware.h"
#include "playlistplayer.h"
#include "playlistscreen.h"
#include "qmlmodules.h"
#include "shownsign.h"
#include "startupsetting.h"
#include "tavioapp.h"
#include "templateranking.h"

#include <QDir>
#include <QFileInfo>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// The app makes each shared object once, from its own settings, and every QML engine it provides reaches those
// instances: no object below it reads the process's settings or keeps an instance of its own.
class TestCompositionRoot : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // Starts from empty layers and then sets each path from the name, so "one" gets the folder
    // one, a gallery.sqlite inside it and a font host ending in /one. Apps with different names
    // therefore share no file, and the host tells them apart.
    [[nodiscard]] AppConfig configIn(const QString& name) const
    {
        AppConfig config = AppConfig::resolve(SettingsLayers({}, {}, {}));
        config.dataDirectory = m_dir.filePath(name);
        config.gallery.databasePath = config.dataDirectory + QStringLiteral("/gallery.sqlite");
        config.webFontHosts.cssHost = QStringLiteral("http://127.0.0.1:9/%1").arg(name);
        // The folder must exist before an app opens its databases in it.
        QDir().mkpath(config.dataDirectory);
        return config;
    }

    // What the screens reach: the two singletons and the Create tab's font registry and hosts.
    static std::unique_ptr<QObject> screenOn(QQmlEngine& engine)
    {
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQml
            import Tavio.Templates
            import Tavio.Play
            import Tavio.Editor
            import Tavio.App
            import Tavio.Signage
            QtObject {
                property var ranking: TemplateRanking
                property var hardware: LedHardware
                property var shown: ShownSign
                property var player: PlaylistPlayer
                property var playlists: PlaylistScreen
                property var startup: StartupSetting
                property FontPicker fonts: FontPicker {}
            }
        )",
            QUrl(QStringLiteral("qrc:/test/Root.qml")));
        // create() answers null when the QML fails to load. The reason is logged here, since the
        // caller's QVERIFY can tell just that there is no object.
        std::unique_ptr<QObject> screen(component.create());
        if (!screen)
            qWarning().noquote() << component.errorString();
        return screen;
    }

private Q_SLOTS:
    void initTestCase() { registerQmlModules(); }

    void everyObjectIsTheApps()
    {
        const AppConfig config = configIn(QStringLiteral("one"));
        TavioApp app(config);
        QCOMPARE(app.store().filePath(), config.storeFile());
        QVERIFY(QFileInfo::exists(config.storeFile()));
        QCOMPARE(app.fonts().fontsFolder(), config.fontsFolder());

        // Declared after the app, and the screen after the engine, so they are destroyed in the
        // reverse order: screen, engine, app.
        QQmlEngine engine;
        app.provideInstances(engine);
        const std::unique_ptr<QObject> screen = screenOn(engine);
        QVERIFY(screen);
        QCOMPARE(screen->property("ranking").value<QObject*>(), &app.ranking());
        QCOMPARE(screen->property("hardware").value<QObject*>(), &app.ledHardware());
        QCOMPARE(screen->property("shown").value<QObject*>(), &app.shown());
        QCOMPARE(screen->property("player").value<QObject*>(), &app.player());
        QCOMPARE(screen->property("playlists").value<QObject*>(), &app.playlistScreen());
        QCOMPARE(screen->property("startup").value<QObject*>(), &app.startup());
        // QML makes this picker itself, so its own address proves nothing; what counts is that it
        // found the app's font store and host through the engine.
        auto* fonts = screen->property("fonts").value<FontPicker*>();
        QVERIFY(fonts);
        QCOMPARE(fonts->fontStore(), &app.fonts());
        // The placeholder shows the host without its scheme, and the /one/ in it can come just
        // from this test's config.
        QVERIFY2(fonts->fontURLPlaceholder().startsWith(QStringLiteral("127.0.0.1:9/one/")),
            qPrintable(fonts->fontURLPlaceholder()));
    }

    // Two apps in one process (as tests make them one after another) each answer their own instances.
    void eachAppAnswersItsOwn()
    {
        TavioApp first(configIn(QStringLiteral("first")));
        TavioApp second(configIn(QStringLiteral("second")));
        QVERIFY(&first.ranking() != &second.ranking());
        QQmlEngine firstEngine;
        QQmlEngine secondEngine;
        first.provideInstances(firstEngine);
        second.provideInstances(secondEngine);
        // Calls the factory that an engine uses for a QML singleton directly, so no QML is loaded.
        // A QQmlEngine is also a QJSEngine, hence the same pointer twice.
        QCOMPARE(TemplateRanking::create(&firstEngine, &firstEngine), &first.ranking());
        QCOMPARE(TemplateRanking::create(&secondEngine, &secondEngine), &second.ranking());
        QCOMPARE(LedHardware::create(&secondEngine, &secondEngine), &second.ledHardware());
        // Separate addresses could still share stored data, so a use recorded in the first app
        // must leave the second one's score at 0.
        first.ranking().recordLocalUse(QStringLiteral("comet"));
        QCOMPARE(second.ranking().score(QStringLiteral("comet")), 0);
    }
};

QTEST_MAIN(TestCompositionRoot)
#include "tst_compositionroot.moc"

// The root screen in a plain window over a lived-in data folder of its own, for trying it by hand and for
// screenshots: editorviewwindow [--size WxH] [--tab create|templates|saved|account] [--gallery N] [--saved N]
//                               [--scroll 0..1] [--cover play|projection] [--notice text] [--screenshot file.png]
#include "browserseed.h"
#include "playclock.h"
#include "playlistlibrary.h"
#include "playlistplayer.h"
#include "playlistscreen.h"
#include "playlistsources.h"
#include "scenegraphbackend.h"
#include "shownsign.h"
#include "templatecatalog.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

// Qt's build tools generate these functions, one for each QML module, with the dots of the
// module's name turned into underscores. They are declared by hand here, so a renamed module shows
// up as a link error.
void qml_register_types_Tavio_Model();
void qml_register_types_Tavio_App();
void qml_register_types_Tavio_Controls();
void qml_register_types_Tavio_Render();
void qml_register_types_Tavio_Templates();
void qml_register_types_Tavio_Play();
void qml_register_types_Tavio_Editor();
void qml_register_types_Tavio_Browse();
void qml_register_types_Tavio_Signage();
void qml_register_types_Tavio_Shell();

// Seeds the data, makes the playlist objects, loads a window from inline QML and then lets timers
// do the rest: after 800 ms the scroll, notice and cover are applied, and after 2500 ms the
// optional screenshot is taken and ends the program.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Comes before any window is made, because Qt Quick settles on its scene graph backend with
    // the first one.
    chooseSceneGraphBackend();
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption size({ "s", "size" }, "Window size.", "WxH", "430x932");
    const QCommandLineOption tab("tab", "Tab to show.", "name", "create");
    const QCommandLineOption gallery("gallery", "Gallery entries of other users.", "count", "12");
    const QCommandLineOption saved("saved", "Saved creations.", "count", "6");
    const QCommandLineOption scroll("scroll", "Templates tab scrolled this far (0 to 1).", "fraction", "0");
    const QCommandLineOption notice("notice", "A pending notice.", "text");
    const QCommandLineOption cover("cover", "Play cover shown: play or projection.", "content");
    const QCommandLineOption screenshot("screenshot", "Save one frame and quit.", "file");
    const QCommandLineOption playlists("playlists", "The Playlists page open, with two playlists and a schedule.");
    parser.addOptions({ size, tab, gallery, saved, scroll, notice, cover, screenshot, playlists });
    // Ends the program by itself on --help or an unknown option, before anything is seeded.
    parser.process(app);

    qml_register_types_Tavio_Model();
    qml_register_types_Tavio_App();
    qml_register_types_Tavio_Controls();
    qml_register_types_Tavio_Render();
    qml_register_types_Tavio_Templates();
    qml_register_types_Tavio_Play();
    qml_register_types_Tavio_Editor();
    qml_register_types_Tavio_Browse();
    qml_register_types_Tavio_Signage();
    qml_register_types_Tavio_Shell();

    BrowserLaunch launch;
    // toInt() answers 0 for text that is not a number, so a mistyped count seeds as 0.
    seedBrowsers(launch, parser.value(gallery).toInt(), parser.value(saved).toInt());
    // An unknown tab name falls back to the Create tab.
    launch.settings->setSelectedTab(fromRawString<RootTab>(parser.value(tab).toStdString()).value_or(RootTab::create));

    // The Playlists page's objects, as the application makes them.
    PlaylistLibrary library(*launch.store);
    ShownSign shown(launch.settings.get());
    SystemPlayClock clock;
    // The size is fixed at 1280 by 800, so the computed pass lengths do not change with --size.
    PlaylistPlayer player(library, shown, clock, PlaylistSources::lookOf(*launch.document),
        PlaylistSources::passSeconds([] { return QSizeF(1280, 800); }));
    PlaylistScreen playlistScreen(library, player, *launch.settings);
    if (parser.isSet(playlists)) {
        const QUuid window = library.create(QStringLiteral("Shop window"));
        const QList<SavedCreation>& creations = launch.document->saved();
        // Takes at most three saved creations, fewer if --saved asked for fewer. They get 15, 20
        // and 25 seconds, with the transitions cut, fade, cut.
        for (int i = 0; i < std::min<qsizetype>(3, creations.size()); ++i) {
            PlaylistEntry entry;
            entry.reference = creations[i].id.toString(QUuid::WithoutBraces);
            entry.seconds = 15 + 5 * i;
            entry.transition = i % 2 ? PlaylistEntry::Transition::fade : PlaylistEntry::Transition::cut;
            library.addEntry(window, entry);
        }
        // Unlike the entries above, this one is set in passes instead of seconds and refers to a
        // template. It is added to both playlists.
        PlaylistEntry passes;
        passes.source = PlaylistEntry::Source::templated;
        passes.reference = TemplateCatalog::all().first().id;
        passes.passes = 2;
        library.addEntry(window, passes);
        // A freshly made id matches none of the seeded creations, so the page also has an entry
        // whose creation cannot be found.
        PlaylistEntry gone;
        gone.reference = QUuid::createUuid().toString(QUuid::WithoutBraces);
        library.addEntry(window, gone);
        const QUuid night = library.create(QStringLiteral("Evening"));
        library.addEntry(night, passes);
        Schedule schedule;
        // The two masks share no bit: 0x1F sets bits 0 to 4 and 0x60 sets bits 5 and 6, so the
        // rules do not compete for the same one. The second playlist also serves as the fallback.
        schedule.rules.append({ 0x1F, 9 * 60, 18 * 60, window });
        schedule.rules.append({ 0x60, 10 * 60, 16 * 60, night });
        schedule.fallback = night;
        library.setSchedule(schedule);
        playlistScreen.setSelectedId(window.toString());
        // Replaces whatever --tab chose, as the Playlists page is opened from this tab.
        launch.settings->setSelectedTab(RootTab::saved);
    }

    // "430x932" gives the width 430 and the height 932. Without an x the second part is missing,
    // and value(1) then yields an empty string that toInt() turns into 0.
    const QStringList wh = parser.value(size).split(u'x');
    // Declared after the launch, the library and the player, so it is destroyed before them and no
    // QML binding outlives an object it reads.
    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    launch.provideTo(engine);
    QmlInstances::provide(engine, shown);
    QmlInstances::provide(engine, player);
    QmlInstances::provide(engine, playlistScreen);
    // The root declares these four as required properties, so they have to be set before
    // loadData(); without them the window is not created.
    engine.setInitialProperties({ { QStringLiteral("settings"), QVariant::fromValue(launch.settings.get()) },
        { QStringLiteral("document"), QVariant::fromValue(launch.document.get()) },
        { QStringLiteral("notices"), QVariant::fromValue(launch.notices.get()) },
        { QStringLiteral("gallerySession"), QVariant::fromValue(launch.gallerySession.get()) } });
    engine.loadData(QStringLiteral(R"(
        import QtQuick
        import Tavio.App
        import Tavio.Controls
        import Tavio.Shell
        Window {
            id: window
            required property SignSettings settings
            required property SignDocument document
            required property Notices notices
            required property GallerySession gallerySession
            width: %1
            height: %2
            visible: true
            color: Theme.background
            title: "Tavio"
            EditorView {
                objectName: "editorView"
                anchors.fill: parent
                settings: window.settings
                document: window.document
                notices: window.notices
                gallerySession: window.gallerySession
            }
        }
    )")
                        .arg(wh.value(0).toInt())
                        .arg(wh.value(1).toInt())
                        .toUtf8());
    // A QML error leaves the list empty, and first() below must not be called on an empty list.
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());

    const double fraction = parser.value(scroll).toDouble();
    const QString message = parser.value(notice);
    const QString shownCover = parser.value(cover);
    if (parser.isSet(playlists)) {
        // Emits the button's clicked signal, which runs its handler without a mouse event. If no
        // such object is found, the page just stays closed.
        if (auto* open = window->findChild<QObject*>(QStringLiteral("openPlaylists")))
            QMetaObject::invokeMethod(open, "clicked");
    }
    // The delay gives the window time to lay out, since contentHeight is not final before that.
    // Capturing by reference holds because main's locals live until app.exec() returns.
    QTimer::singleShot(800, &app, [&] {
        if (auto* list = window->findChild<QQuickItem*>(QStringLiteral("templateList")); list && fraction > 0) {
            // The furthest scroll position is the content's height less the visible height. With
            // 2000 and 800 that is 1200, so --scroll 0.5 sets contentY to 600.
            const double end = list->property("contentHeight").toDouble() - list->height();
            list->setProperty("contentY", fraction * end);
        }
        if (!message.isEmpty())
            launch.notices->setStatusMessage(message);
        if (!shownCover.isEmpty()) {
            // Set before isShowingSign, so that whatever reacts to the sign being shown already
            // finds the right mode. Any cover name other than projection counts as play.
            launch.settings->setIsProjecting(shownCover == QLatin1String("projection"));
            launch.settings->setIsShowingSign(true);
        }
    });
    if (parser.isSet(screenshot)) {
        const QString file = parser.value(screenshot);
        // Runs 1700 ms after the timer above, so its changes have time to reach the screen. The
        // file name is captured by value because it goes out of scope with this block.
        QTimer::singleShot(2500, &app, [window, file, shownCover] {
            QQuickWindow* shown = window;
            if (!shownCover.isEmpty()) {
                // The cover is a window of its own, so grabbing the main window would miss it. If
                // it is not found, the main window is saved instead.
                if (auto* playCover = window->findChild<QQuickWindow*>(QStringLiteral("playCover")))
                    shown = playCover;
            }
            // The exit code tells a calling script whether the image was written.
            const bool ok = shown->grabWindow().save(file);
            QCoreApplication::exit(ok ? 0 : 1);
        });
    }
    return app.exec();
}

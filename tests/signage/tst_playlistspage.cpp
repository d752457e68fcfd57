/*
 * Loads the Playlists page into a real window and works it as a user would, then looks at the C++
 * objects behind it to see what each click did. The library, player and screen are built first and
 * handed to the QML engine, so the page and the test share the same instances. One pass makes a
 * playlist, fills it, plays it directly and by schedule, and deletes it, each step building on the
 * one before. Reactions may arrive through the event loop, so the results of clicks are mostly
 * awaited with QTRY checks.
 */
#include "browserlaunch.h"
#include "manualclock.h"
#include "playlistlibrary.h"
#include "playlistplayer.h"
#include "playlistscreen.h"
#include "playlistsources.h"
#include "shownsign.h"
#include "templatecatalog.h"

#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

void qml_register_types_Tavio_Model();
void qml_register_types_Tavio_Render();
void qml_register_types_Tavio_Templates();
void qml_register_types_Tavio_App();
void qml_register_types_Tavio_Controls();
void qml_register_types_Tavio_Play();
void qml_register_types_Tavio_Signage();

// The Playlists place clicked through on a real store in a temporary folder, at phone and desktop sizes.
class TestPlaylistsPage : public QObject
{
    Q_OBJECT

    static void click(QQuickWindow* window, const char* name)
    {
        // Items are found by objectName, so renaming one in the QML breaks the lookup.
        auto* item = window->findChild<QQuickItem*>(QLatin1String(name));
        QVERIFY2(item, name);
        QTRY_VERIFY2(item->isVisible() && item->isEnabled(), name);
        // Scrolled into view first: the place scrolls as a whole on a phone.
        auto* flick = window->findChild<QQuickItem*>(QStringLiteral("playlistsFlick"));
        const QPointF inFlick = item->mapToItem(flick, QPointF(item->width() / 2, item->height() / 2));
        if (flick && (inFlick.y() < 0 || inFlick.y() > flick->height())) {
            // Adds the item's distance from the middle of the view to the scroll position. With a
            // view 900 high, an item at y 1400 and contentY 0, contentY becomes 1400 - 450 = 950,
            // which brings the item to y 450.
            flick->setProperty("contentY", flick->property("contentY").toDouble() + inFlick.y() - flick->height() / 2);
            // Lets the event loop run so that the scroll has taken effect before the click.
            QTest::qWait(50);
        }
        // The centre is mapped again because scrolling has moved the item; the click needs window
        // coordinates.
        const QPointF centre = item->mapToScene(QPointF(item->width() / 2, item->height() / 2));
        QTest::mouseClick(window, Qt::LeftButton, {}, centre.toPoint());
    }

private Q_SLOTS:
    void initTestCase()
    {
        // The types have to be registered before clickThrough() loads QML that imports these
        // modules. Qt Test calls this once, ahead of the tests.
        qml_register_types_Tavio_Model();
        qml_register_types_Tavio_Render();
        qml_register_types_Tavio_Templates();
        qml_register_types_Tavio_App();
        qml_register_types_Tavio_Controls();
        qml_register_types_Tavio_Play();
        qml_register_types_Tavio_Signage();
    }

    void clickThrough_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::newRow("phone") << QSize(430, 932);
        QTest::newRow("desktop") << QSize(1280, 800);
    }

    void clickThrough()
    {
        QFETCH(QSize, size);
        BrowserLaunch launch;
        // The objects from here on take references to earlier ones, so the order of declaration is
        // also the order of need. The engine comes last and is destroyed first, while the objects
        // its QML uses are still alive.
        PlaylistLibrary library(*launch.store);
        ShownSign shown(launch.settings.get());
        ManualPlayClock clock;
        // The callback gives 3.0 for any look, so the player's result does not depend on the look
        // being measured.
        PlaylistPlayer player(
            library, shown, clock, PlaylistSources::lookOf(*launch.document), [](const SignLook&) { return 3.0; });
        PlaylistScreen screen(library, player, *launch.settings);

        QQmlApplicationEngine engine;
        engine.addImportPath(QStringLiteral("qrc:/"));
        // Everything the page reaches for is provided before loadData(), which creates the page
        // straight away.
        launch.provideTo(engine);
        QmlInstances::provide(engine, shown);
        QmlInstances::provide(engine, player);
        QmlInstances::provide(engine, screen);
        // The Window below declares both as required properties, so without these values it would
        // not be created and rootObjects() would be empty.
        engine.setInitialProperties({ { QStringLiteral("settings"), QVariant::fromValue(launch.settings.get()) },
            { QStringLiteral("document"), QVariant::fromValue(launch.document.get()) } });
        // The placeholders %1 and %2 take the width and height of the data row.
        engine.loadData(QStringLiteral(R"(
            import QtQuick
            import Tavio.App
            import Tavio.Signage
            Window {
                id: window
                required property SignSettings settings
                required property SignDocument document
                width: %1
                height: %2
                visible: true
                PlaylistsPage {
                    anchors.fill: parent
                    settings: window.settings
                    document: window.document
                }
            }
        )")
                            .arg(size.width())
                            .arg(size.height())
                            .toUtf8());
        QVERIFY(!engine.rootObjects().isEmpty());
        auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());
        // Visibility checks and clicks mean little until the window is really on screen.
        QVERIFY(QTest::qWaitForWindowExposed(window));

        // Nothing to play yet.
        QVERIFY(!window->findChild<QQuickItem*>(QStringLiteral("playSchedule"))->isEnabled());
        click(window, "newPlaylist");
        QTRY_COMPARE(library.playlists().size(), 1);
        // The new playlist is selected at once, and the id is given as text without braces.
        QCOMPARE(screen.selectedId(), library.playlists().first().id.toString(QUuid::WithoutBraces));
        // A playlist without entries cannot be played.
        QVERIFY(!window->findChild<QQuickItem*>(QStringLiteral("playPlaylist"))->isEnabled());

        // A template chosen from the picker becomes the first entry.
        auto* picker = window->findChild<QQuickItem*>(QStringLiteral("addTemplate"));
        QVERIFY(picker);
        // Invoking the signal acts as if the first template had been chosen, without opening a
        // popup and clicking inside it.
        QMetaObject::invokeMethod(picker, "activated", Q_ARG(int, 0));
        QTRY_COMPARE(library.playlists().first().entries.size(), 1);
        click(window, "playPlaylist");
        QTRY_VERIFY(player.playing());
        QVERIFY(shown.playing());
        // bySchedule() tells the two ways of playing apart: the playlist's own button must leave
        // it false.
        QVERIFY(!player.bySchedule());
        // Stopped so that the play seen below can only come from the schedule's button.
        player.stop();

        click(window, "addRule");
        QTRY_COMPARE(library.schedule().rules.size(), 1);
        click(window, "playSchedule");
        QTRY_VERIFY(player.bySchedule());
        player.stop();

        // Deleting the playlist takes its rule with it.
        click(window, "deletePlaylist");
        QTRY_VERIFY(library.playlists().isEmpty());
        QVERIFY(library.schedule().rules.isEmpty());
        // The selection must not keep the id of a playlist that is gone.
        QCOMPARE(screen.selectedId(), QString());
    }
};

QTEST_MAIN(TestPlaylistsPage)
#include "tst_playlistspage.moc"

/*
 * Acts out whole runs of an app to check what its window remembers: building a Launch opens the
 * store and shows a placed window, and destroying it hides the window and ends the run. A test
 * that needs history writes it in an inner scope, through an earlier Launch or a bare store, so
 * that it is closed before the next Launch reads it. The runs share one folder, which is why
 * init() deletes the store file between tests. The place() test uses no window and passes
 * rectangles straight to WindowPlacement::place().
 */
#include "keyvaluestore.h"
#include "windowplacement.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTemporaryDir>
#include <QTest>
#include <QWindow>

#include <memory>

// The main window's place across launches, over a real key-value store in a temporary folder.
class TestWindowPlacement : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    [[nodiscard]] QString storePath() const { return m_dir.filePath(QLatin1String(KeyValueStore::fileName)); }

    // One launch: the store opened, a window of the app's minimum size placed and shown.
    struct Launch
    {
        // The order of these members matters: the placement is built from *store, so the store has
        // to be initialised first and, as members die in reverse, is destroyed last.
        std::unique_ptr<KeyValueStore> store;
        std::unique_ptr<QWindow> window;
        std::unique_ptr<WindowPlacement> placement;
        explicit Launch(const QString& path)
            : store(std::make_unique<KeyValueStore>(path))
            , window(std::make_unique<QWindow>())
            , placement(std::make_unique<WindowPlacement>(*store))
        {
            // The minimum is set before attach(), so it is already known when the place is worked
            // out.
            window->setMinimumSize(QSize(360, 560));
            placement->attach(window.get());
            window->setVisible(true);
        }
        ~Launch()
        {
            // As the app quits: the window hides, and its place is written.
            window->setVisible(false);
            // The placement goes while the window it was attached to and the store it was given
            // still exist; the store follows when the members are destroyed.
            placement.reset();
            window.reset();
        }
    };

private Q_SLOTS:
    // Qt Test runs this before each test function and each data row, so a place saved by one
    // cannot reach the next.
    void init() { QFile::remove(storePath()); }

    void firstLaunchTakesTwoThirdsOfTheScreenCentred()
    {
        const Launch launch(storePath());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect shown = launch.window->geometry();
        QCOMPARE(shown.size(), (screen.size() * 2 / 3).expandedTo(QSize(360, 560)));
        // QRect::center() works in whole pixels, so an odd leftover pixel can put the two centres
        // one apart.
        QVERIFY(qAbs(shown.center().x() - screen.center().x()) <= 1);
        QVERIFY(qAbs(shown.center().y() - screen.center().y()) <= 1);
        // Showing a window at its default place must not by itself count as a place worth storing.
        QVERIFY(!launch.store->contains(QLatin1String(WindowPlacement::key)));
    }

    void secondLaunchRestoresSizePositionAndMaximised()
    {
        // The height equals the minimum of 560, so the minimum size does not alter this rectangle
        // on restore.
        const QRect moved(40, 30, 500, 560);
        {
            const Launch first(storePath());
            first.window->setGeometry(moved);
            // A drag's last change is written a moment later, without waiting for the quit.
            QTRY_VERIFY(first.placement->stored().has_value());
            QCOMPARE(first.placement->stored()->normal, moved);
            QVERIFY(!first.placement->stored()->maximized);
            first.window->setWindowStates(Qt::WindowMaximized);
        }
        {
            const Launch second(storePath());
            // The normal rectangle is kept apart from the maximised state, so maximising must not
            // overwrite it with the size of the screen.
            QCOMPARE(second.placement->stored()->normal, moved);
            QVERIFY(second.placement->stored()->maximized);
            QVERIFY(second.window->windowStates() & Qt::WindowMaximized);
            // Leaving maximised goes back to the size it had before.
            second.window->setWindowStates(Qt::WindowNoState);
            // The scope ends right after this change, so the third launch depends on the place
            // being written at the quit: x goes from 40 to 50.
            second.window->setGeometry(moved.translated(10, 0));
        }
        const Launch third(storePath());
        QCOMPARE(third.window->geometry(), moved.translated(10, 0));
        QVERIFY(!(third.window->windowStates() & Qt::WindowMaximized));
    }

    void aPlaceOnAScreenThatIsGoneStartsFresh()
    {
        {
            KeyValueStore store(storePath());
            // The size is acceptable and only the position lies off the screen, yet the maximised
            // flag must be dropped along with it.
            store.setBytes(QLatin1String(WindowPlacement::key),
                R"({"x":9000,"y":9000,"width":700,"height":600,"maximized":true})");
        }
        const Launch launch(storePath());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QVERIFY(screen.contains(launch.window->geometry()));
        QCOMPARE(launch.window->geometry().size(), (screen.size() * 2 / 3).expandedTo(QSize(360, 560)));
        QVERIFY(!(launch.window->windowStates() & Qt::WindowMaximized));
    }

    void unreadablePlaceStartsFresh_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::newRow("not JSON") << QByteArray("{{{");
        // This row and the next are well-formed JSON objects, so parsing alone is not enough:
        // width and height must be there and be usable.
        QTest::newRow("no size") << QByteArray(R"({"x":10,"y":10})");
        QTest::newRow("negative size") << QByteArray(R"({"x":10,"y":10,"width":-5,"height":400})");
        QTest::newRow("an array") << QByteArray("[1,2,3,4]");
    }
    void unreadablePlaceStartsFresh()
    {
        QFETCH(QByteArray, stored);
        {
            KeyValueStore store(storePath());
            store.setBytes(QLatin1String(WindowPlacement::key), stored);
        }
        const Launch launch(storePath());
        QVERIFY(!launch.placement->stored());
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        QCOMPARE(launch.window->geometry().size(), (screen.size() * 2 / 3).expandedTo(QSize(360, 560)));
    }

    void place_data()
    {
        QTest::addColumn<QRect>("wanted");
        QTest::addColumn<QRect>("placed");
        // Two screens side by side: a laptop's and a larger one to its right.
        QTest::newRow("kept on the first screen") << QRect(100, 100, 800, 600) << QRect(100, 100, 800, 600);
        QTest::newRow("kept on the second screen") << QRect(1500, 200, 900, 700) << QRect(1500, 200, 900, 700);
        // The bottom edge would be at 500 + 600 = 1100 on a screen 800 high, so y drops by 300 to
        // 200 and the size stays.
        QTest::newRow("hanging off the bottom, moved up") << QRect(100, 500, 800, 600) << QRect(100, 200, 800, 600);
        QTest::newRow("larger than its screen, shrunk") << QRect(0, 0, 1400, 900) << QRect(0, 0, 1280, 800);
        QTest::newRow("below the minimum, grown") << QRect(10, 10, 100, 100) << QRect(10, 10, 360, 560);
        // Too little of it is on either screen, so the default place is used: two thirds of 1280 x
        // 800 is 853 x 533, the height grows to the minimum 560, and centring gives x = (1280 -
        // 853) / 2 = 213 and y = (800 - 560) / 2 = 120.
        QTest::newRow("mostly nowhere") << QRect(-3000, 0, 800, 600) << QRect(213, 120, 853, 560);
    }
    void place()
    {
        QFETCH(QRect, wanted);
        QFETCH(QRect, placed);
        // The first screen is also passed as the one to fall back on, which the last row relies
        // on.
        const QList<QRect> screens { QRect(0, 0, 1280, 800), QRect(1280, 0, 1920, 1080) };
        QCOMPARE(WindowPlacement::place(wanted, screens, screens.first(), QSize(360, 560)), placed);
    }
};

QTEST_MAIN(TestWindowPlacement)
#include "tst_windowplacement.moc"

/*
 * Drives ExternalDisplayCoordinator with a made-up screen list and checks the windows it opens,
 * sizes, feeds and closes. Plugging or unplugging changes the list and then emits screensChanged,
 * on which the coordinator matches its windows to the screens; looks and pictures fed to it reach
 * the views at a refresh. The tests read the QML views back through their properties. The last
 * case uses the application's real screens instead.
 */
#include "externaldisplaycoordinator.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

// Called once by name in initTestCase, so the linker keeps them and the types exist before any
// engine loads QML.
void qml_register_types_Tavio_Model();
void qml_register_types_Tavio_App();
void qml_register_types_Tavio_Controls();
void qml_register_types_Tavio_Render();
void qml_register_types_Tavio_Play();

// A screen list the test plugs screens into and pulls them out of.
class TestScreens : public ScreenSource
{
public:
    QList<DisplayScreen> list;
    QList<DisplayScreen> externalScreens() const override { return list; }
    void plug(const QString& name, QSize size)
    {
        // Each screen is placed further right, the first at x = 10000 and the second at 20000, so
        // that they do not overlap. No real QScreen stands behind them, hence the null pointer.
        list.append({ name, QRect(QPoint(10000 * int(list.size() + 1), 0), size), nullptr });
        Q_EMIT screensChanged();
    }
    void unplug(const QString& name)
    {
        // The list changes before the signal goes out, because listeners read it back through
        // externalScreens().
        list.removeIf([&](const DisplayScreen& s) { return s.name == name; });
        Q_EMIT screensChanged();
    }
};

class TestExternalDisplayCoordinator : public QObject
{
    Q_OBJECT

    std::unique_ptr<QQmlEngine> engine;

    // Reads the look as a copy, so each comparison needs a fresh call to see later changes.
    static SignLook viewLook(QQuickItem* view) { return view->property("look").value<SignLook>(); }

private Q_SLOTS:
    void initTestCase()
    {
        qml_register_types_Tavio_Model();
        qml_register_types_Tavio_App();
        qml_register_types_Tavio_Controls();
        qml_register_types_Tavio_Render();
        qml_register_types_Tavio_Play();
    }
    void init()
    {
        // Each case gets its own engine. The coordinators are locals of the cases and are gone
        // before the engine they refer to is replaced.
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
    }

    void noExternalScreen()
    {
        TestScreens screens;
        ExternalDisplayCoordinator coordinator(screens, *engine);
        QVERIFY(!coordinator.isConnected());
        QVERIFY(coordinator.windows().isEmpty());
        // The spy starts after construction, so it counts the two explicit refreshes only.
        QSignalSpy published(&coordinator, &ExternalDisplayCoordinator::isConnectedChanged);
        coordinator.refresh();
        coordinator.refresh();
        QCOMPARE(published.count(), 2); // assigned, and so published, on every refresh
        QVERIFY(!coordinator.isConnected());
    }

    void screenThereAtLaunchShowsTheDefaultLook_data()
    {
        // The margin is 5% of the shorter side: 1080 × 0.05 = 54 in either orientation, 2160 ×
        // 0.05 = 108.
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("margin");
        QTest::newRow("1920x1080") << QSize(1920, 1080) << 54.0;
        QTest::newRow("portrait 1080x1920") << QSize(1080, 1920) << 54.0;
        QTest::newRow("3840x2160") << QSize(3840, 2160) << 108.0;
    }
    void screenThereAtLaunchShowsTheDefaultLook()
    {
        QFETCH(QSize, size);
        QFETCH(double, margin);
        TestScreens screens;
        // Plugged before the coordinator exists, so no signal reaches it and the constructor
        // itself has to find the screen.
        screens.plug(QStringLiteral("HDMI-1"), size);
        ExternalDisplayCoordinator coordinator(screens, *engine);
        QVERIFY(coordinator.isConnected());
        QCOMPARE(coordinator.windows().size(), 1);
        QQuickWindow* window = coordinator.windows().first();
        QVERIFY(window->isVisible());
        QCOMPARE(window->color(), QColor(Qt::black));
        QVERIFY(window->flags() & Qt::FramelessWindowHint);
        QQuickItem* view = coordinator.viewOn(0);
        QVERIFY(view);
        QCOMPARE(viewLook(view), SignLook::defaultLook());
        QCOMPARE(view->property("margin").toDouble(), margin);
        // The canvas sits inside the margin and keeps its text that far in as well.
        auto* canvas = view->childItems().value(0);
        QVERIFY(canvas);
        QCOMPARE(canvas->property("safeInset").toDouble(), margin);
        QCOMPARE(canvas->x(), margin);
    }

    void feedingShowsOnTheNextRefreshInOneWindow()
    {
        TestScreens screens;
        screens.plug(QStringLiteral("HDMI-1"), QSize(1920, 1080));
        ExternalDisplayCoordinator coordinator(screens, *engine);
        QQuickWindow* window = coordinator.windows().first();
        SignLook look = SignLook::defaultLook();
        look.speed = 0.1;
        coordinator.setLook(look);
        // setLook only stores the look; the view still shows the default speed because no refresh
        // has run.
        QCOMPARE(viewLook(coordinator.viewOn(0)).speed, SignLook::defaultLook().speed);
        // Three rounds of feeding must update the same window, as the pointer comparison below
        // checks, and leave the last speed, 0.9, on show.
        for (double speed : { 0.2, 0.5, 0.9 }) {
            look.speed = speed;
            coordinator.setLook(look);
            coordinator.setOverlay(QByteArray("corner"));
            coordinator.refresh();
        }
        QCOMPARE(coordinator.windows().size(), 1);
        QCOMPARE(coordinator.windows().first(), window);
        QCOMPARE(viewLook(coordinator.viewOn(0)).speed, 0.9);
        QCOMPARE(coordinator.viewOn(0)->property("overlayImageData").toByteArray(), QByteArray("corner"));
    }

    void screensComeAndGo()
    {
        TestScreens screens;
        ExternalDisplayCoordinator coordinator(screens, *engine);
        SignLook look = SignLook::defaultLook();
        look.text = QStringLiteral("Fed");
        // Fed while there is no window at all: the look has to be kept for screens that come
        // later.
        coordinator.setLook(look);
        screens.plug(QStringLiteral("HDMI-1"), QSize(1920, 1080));
        screens.plug(QStringLiteral("DP-2"), QSize(1280, 720));
        QVERIFY(coordinator.isConnected());
        QCOMPARE(coordinator.windows().size(), 2);
        // A newly connected screen gets the look fed last.
        QCOMPARE(viewLook(coordinator.viewOn(1)).text, QStringLiteral("Fed"));
        // 720 × 0.05 = 36, taken from this screen's own size and not from the first one's.
        QCOMPARE(coordinator.viewOn(1)->property("margin").toDouble(), 36.0);
        // A QPointer turns null when its window is destroyed. It is checked straight after the
        // unplug, with no event loop in between, so a deferred delete would fail here.
        QPointer<QQuickWindow> first = coordinator.windows().first();
        screens.unplug(QStringLiteral("HDMI-1"));
        QVERIFY(!first); // released with its screen
        QCOMPARE(coordinator.windows().size(), 1);
        QVERIFY(coordinator.isConnected());
        screens.unplug(QStringLiteral("DP-2"));
        QVERIFY(!coordinator.isConnected());
        QVERIFY(coordinator.windows().isEmpty());
    }

    void pictureVariants()
    {
        TestScreens screens;
        ExternalDisplayCoordinator coordinator(screens, *engine);
        // Without a picture the variant is invalid, not an empty byte array.
        QVERIFY(!coordinator.overlayVariant().isValid());
        coordinator.setBackgroundVariant(QByteArray("bg"));
        QCOMPARE(coordinator.background(), QByteArray("bg"));
        // A variant holding nullptr, which is how QML's null can arrive, must clear the picture
        // set before.
        coordinator.setBackgroundVariant(QVariant::fromValue(nullptr));
        QVERIFY(!coordinator.background());
    }

    void applicationScreensLeaveOutTheMainWindowsScreen()
    {
        ApplicationScreens screens;
        QWindow main;
        screens.setMainWindow(&main);
        // Exactly one screen is left out. On a machine with a single screen the list is empty and
        // the loop below checks nothing.
        QCOMPARE(screens.externalScreens().size(), QGuiApplication::screens().size() - 1);
        for (const DisplayScreen& s : screens.externalScreens())
            QVERIFY(s.screen != main.screen());
    }
};

QTEST_MAIN(TestExternalDisplayCoordinator)
#include "tst_externaldisplaycoordinator.moc"

#include "fullscreenpresenter.h"
#include "qmlinstances.h"
#include "recordingplatform.h"
#include "scenegraphbackend.h"
#include "signcanvas.h"
#include "signviewcontroller.h"
#include "testlaunch.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

void qml_register_types_Tavio_App();
void qml_register_types_Tavio_Controls();
void qml_register_types_Tavio_Render();
void qml_register_types_Tavio_Play();

// The play window as a caller uses it: shown from isShowingSign, full screen over its screen, refusing to close
// while locked, ending play when taken out of full screen, and drawing nothing while hidden or minimised.
class TestSignWindow : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    RecordingPlatform rec;
    PlayPlatform platform = rec.platform();
    std::unique_ptr<Launch> launch;
    std::unique_ptr<QQmlEngine> engine;
    std::unique_ptr<QQuickWindow> window;

    SignSettings& settings() { return *launch->settings; }

    // The caller's side: the window is shown while the sign is.
    QQuickWindow* makeWindow(bool locking, QWindow* anchor = nullptr)
    {
        SignLook look = SignLook::defaultLook();
        look.lockingEnabled = locking;
        settings().document().setLook(look);
        QQmlComponent component(engine.get());
        component.setData("import Tavio.Play\nSignWindow { visible: settings.isShowingSign }", QUrl());
        QVariantMap properties { { QStringLiteral("settings"), QVariant::fromValue(&settings()) },
            { QStringLiteral("document"), QVariant::fromValue(launch->document.get()) } };
        if (anchor)
            properties.insert(QStringLiteral("transientParent"), QVariant::fromValue(anchor));
        QObject* made = component.createWithInitialProperties(properties);
        if (!made)
            qWarning("%s", qPrintable(component.errorString()));
        window.reset(qobject_cast<QQuickWindow*>(made));
        return window.get();
    }

    SignViewController* controller()
    {
        const auto found = window->findChildren<SignViewController*>();
        return found.isEmpty() ? nullptr : found.first();
    }

private Q_SLOTS:
    void initTestCase()
    {
        qml_register_types_Tavio_App();
        qml_register_types_Tavio_Controls();
        qml_register_types_Tavio_Render();
        qml_register_types_Tavio_Play();
        launch = std::make_unique<Launch>(dir.path());
        settings().setHasSeenLockHint(true);
    }
    void init()
    {
        engine = std::make_unique<QQmlEngine>();
        engine->addImportPath(QStringLiteral("qrc:/"));
        QmlInstances::provide(*engine, platform);
    }
    void cleanup()
    {
        window.reset();
        engine.reset();
        settings().setIsShowingSign(false);
        rec.clock.advance(1000);
    }

    void showsFullScreenOverItsScreen()
    {
        QVERIFY(makeWindow(true));
        QVERIFY(!window->isVisible());
        settings().setIsShowingSign(true);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QCOMPARE(window->visibility(), QWindow::FullScreen);
        QCOMPARE(window->geometry(), window->screen()->geometry());
        QVERIFY(controller());
        QVERIFY(controller()->shown());
        QCOMPARE(rec.idle.disabled, true);
        settings().setIsShowingSign(false);
        QVERIFY(!window->isVisible());
        // The screen went with the window, and its session ended.
        QVERIFY(!controller()->shown());
        QCOMPARE(rec.idle.disabled, false);
    }

    void closeRefusedWhileLocked_data()
    {
        QTest::addColumn<bool>("locking");
        QTest::newRow("locked") << true;
        QTest::newRow("unlocked") << false;
    }
    void closeRefusedWhileLocked()
    {
        QFETCH(bool, locking);
        QVERIFY(makeWindow(locking));
        settings().setIsShowingSign(true);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QVERIFY(!window->close());
        QCOMPARE(settings().isShowingSign(), locking);
        QCOMPARE(window->isVisible(), locking);
        // Escape follows the same rule.
        settings().setIsShowingSign(true);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        window->requestActivate();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window.get(), Qt::Key_Escape);
        QCOMPARE(settings().isShowingSign(), locking);
    }

    void leavingFullScreenEndsPlay()
    {
        QVERIFY(makeWindow(true));
        settings().setIsShowingSign(true);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_COMPARE(window->visibility(), QWindow::FullScreen);
        window->showNormal(); // what a window manager's "leave full screen" does
        QVERIFY(!settings().isShowingSign());
    }

    void presenterUsesTheAnchorsScreen_data()
    {
        QTest::addColumn<QList<QWindow::Visibility>>("visibilities");
        QTest::addColumn<int>("left");
        using V = QWindow::Visibility;
        QTest::newRow("on its way") << QList<V>({ V::Windowed, V::FullScreen }) << 0;
        QTest::newRow("taken out") << QList<V>({ V::Windowed, V::FullScreen, V::Windowed }) << 1;
        QTest::newRow("maximised") << QList<V>({ V::FullScreen, V::Maximized }) << 1;
        QTest::newRow("minimised and back") << QList<V>({ V::FullScreen, V::Minimized, V::FullScreen }) << 0;
        QTest::newRow("hidden, shown again") << QList<V>({ V::FullScreen, V::Hidden, V::Windowed, V::FullScreen }) << 0;
    }
    void presenterUsesTheAnchorsScreen()
    {
        QFETCH(QList<QWindow::Visibility>, visibilities);
        QFETCH(int, left);
        QWindow main;
        main.setGeometry(10, 10, 200, 100);
        QWindow shown;
        FullScreenPresenter presenter;
        presenter.setWindow(&shown);
        presenter.setAnchorWindow(&main);
        QSignalSpy leftSpy(&presenter, &FullScreenPresenter::leftFullScreen);
        presenter.present();
        QCOMPARE(shown.screen(), main.screen());
        QCOMPARE(shown.geometry(), main.screen()->geometry());
        shown.hide();
        QCoreApplication::processEvents();
        leftSpy.clear();
        // Each state as the window system reports it, the window shown on the screen in between.
        for (QWindow::Visibility v : visibilities) {
            shown.setVisibility(v);
            QCoreApplication::processEvents();
        }
        QCOMPARE(leftSpy.count(), left);
    }

    // Qt reports full screen as soon as it is asked for; a window manager may still report the ordinary state it
    // had before granting it, before the window is on the screen. That is not the user leaving full screen.
    void anOrdinaryStateBeforeTheWindowShowsIsNotLeaving()
    {
        QWindow main;
        QWindow shown;
        FullScreenPresenter presenter;
        presenter.setWindow(&shown);
        presenter.setAnchorWindow(&main);
        QSignalSpy leftSpy(&presenter, &FullScreenPresenter::leftFullScreen);
        shown.show();
        presenter.present();
        QCOMPARE(shown.visibility(), QWindow::FullScreen);
        QVERIFY(!shown.isExposed());
        shown.showNormal();
        QCOMPARE(leftSpy.count(), 0);
        // On the screen, the same report is leaving.
        shown.showFullScreen();
        QVERIFY(QTest::qWaitForWindowExposed(&shown));
        QCoreApplication::processEvents();
        QCOMPARE(shown.visibility(), QWindow::FullScreen);
        leftSpy.clear();
        shown.showNormal();
        QCOMPARE(leftSpy.count(), 1);
    }

    // The editor's window coming forward (a click, Alt+Tab, a later launch) does not take the keyboard from a locked
    // sign; Play on a sign already shown brings it back in front; leaving hands the keyboard back.
    void lockedSignKeepsTheFront_data()
    {
        QTest::addColumn<bool>("locking");
        QTest::newRow("locked") << true;
        QTest::newRow("unlocked") << false;
    }
    void lockedSignKeepsTheFront()
    {
        QFETCH(bool, locking);
        QWindow editor;
        editor.setGeometry(10, 10, 200, 100);
        editor.show();
        QVERIFY(QTest::qWaitForWindowExposed(&editor));
        QVERIFY(makeWindow(locking, &editor));
        settings().setIsShowingSign(true);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(window->isActive());

        // Keys that reach the editor anyway go to a locked sign's lock control, and to the editor otherwise.
        QTest::keyPress(&editor, Qt::Key_Space);
        QCOMPARE(controller()->holdProgress() > 0, locking);
        QTest::keyRelease(&editor, Qt::Key_Space);
        QCOMPARE(controller()->holdProgress(), 0.0);

        editor.requestActivate();
        if (locking) {
            QTRY_VERIFY(window->isActive());
        } else {
            QTRY_VERIFY(editor.isActive());
            settings().bringSignToFront();
            QTRY_VERIFY(window->isActive());
        }
        settings().setIsShowingSign(false);
        QTRY_VERIFY(editor.isActive());
        // Nothing to bring forward once the sign is gone.
        settings().bringSignToFront();
        QVERIFY(!window->isVisible());
    }

    void nothingDrawnWhileHiddenOrMinimised()
    {
        QVERIFY(makeWindow(true));
        int frames = 0;
        connect(
            window.get(), &QQuickWindow::afterRendering, this, [&] { ++frames; }, Qt::DirectConnection);
        settings().setIsShowingSign(true);
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        QTRY_VERIFY(frames >= 3); // the canvas's own timeline keeps the window drawing
        // Each case watches six ticks of a canvas's timeline go by without a frame.
        SignCanvas clock;
        QSignalSpy asked(&clock, &SignCanvas::repaintRequested);
        window->showMinimized();
        QTRY_COMPARE(window->visibility(), QWindow::Minimized);
        QTRY_VERIFY(!window->findChild<SignCanvas*>()); // and the canvas is not kept ticking
        // The frame that takes the canvas off the window may come a moment later; one tick lets it pass.
        asked.clear();
        QTRY_VERIFY(asked.count() >= 1);
        frames = 0;
        asked.clear();
        QTRY_VERIFY(asked.count() >= 6);
        QCOMPARE(frames, 0);

        window->showFullScreen();
        QTRY_VERIFY(frames >= 1);
        QVERIFY(window->findChild<SignCanvas*>());
        window->hide();
        asked.clear();
        QTRY_VERIFY(asked.count() >= 1);
        frames = 0;
        asked.clear();
        QTRY_VERIFY(asked.count() >= 6);
        QCOMPARE(frames, 0);
    }
};

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    chooseSceneGraphBackend();
    TestSignWindow test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_signwindow.moc"

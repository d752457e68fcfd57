/*
 * Checks which platform calls DisplaySession makes when a sign starts and stops playing, and in
 * what order. Every case gets a fresh RecordingPlatform, builds sessions on it, and compares the
 * log or the last values the fakes hold. Ending a session leaves a delayed orientation unlock that
 * belongs to no single session object, so the cases move the clock by hand to see it fire or be
 * cancelled, and it must be spent before its clock is destroyed.
 */
#include "displaysession.h"
#include "recordingplatform.h"

#include <QGuiApplication>
#include <QScreen>
#include <QTest>

// The session's steps, in their order, through recording doubles; the unlock is timed by a hand-moved clock.
class TestDisplaySession : public QObject
{
    Q_OBJECT

    std::unique_ptr<RecordingPlatform> rec;
    // The session asks for this through a callback, so a case can change it between begin and end.
    QScreen* screen = nullptr;

    DisplaySession session()
    {
        return DisplaySession(rec->platform(), [this] { return screen; });
    }

private Q_SLOTS:
    void init()
    {
        // Spend any unlock left by the last case before its clock goes.
        if (rec)
            rec->clock.advance(DisplaySession::orientationUnlockDelayMs);
        rec = std::make_unique<RecordingPlatform>();
        screen = QGuiApplication::primaryScreen();
    }
    // No init follows the last case, so its pending unlock is spent here.
    void cleanupTestCase() { rec->clock.advance(DisplaySession::orientationUnlockDelayMs); }

    void beginThenEndInOrder()
    {
        DisplaySession s = session();
        s.begin();
        // Brightness is read before it is raised, or the level to restore would be lost. 24 is the
        // landscape mask, 2 further down the portrait one.
        QCOMPARE(rec->log, QStringList({ "brightness?", "brightness=1", "idle off", "allow 24", "request 24" }));
        QCOMPARE(rec->brightness.level, 1.0);
        QCOMPARE(s.previousBrightness(), 0.4);
        rec->log.clear();
        s.end();
        QCOMPARE(rec->log, QStringList({ "brightness=0.4", "idle on", "allow 2", "request 2" }));
        QVERIFY(!s.previousBrightness());
        QVERIFY(DisplaySession::unlockOrientationPending());
        // The unlock is due at 350 ms: 349 still leaves portrait only, and one more millisecond
        // lets it fire.
        rec->clock.advance(349);
        QCOMPARE(rec->orientation.allowed, OrientationMask::portrait);
        rec->clock.advance(1);
        QCOMPARE(rec->orientation.allowed, OrientationMask::allButUpsideDown);
        // The unlock widens what is allowed but requests nothing, so the screen is not turned
        // again.
        QCOMPARE(rec->orientation.requested, OrientationMask::portrait);
        QVERIFY(!DisplaySession::unlockOrientationPending());
    }

    void endWithoutBegin()
    {
        // The session is a temporary, gone at the end of this statement, yet its unlock still
        // fires and adds the fourth log entry. With no begin there is no saved brightness, so none
        // is written.
        session().end();
        QCOMPARE(rec->log, QStringList({ "idle on", "allow 2", "request 2" }));
        QCOMPARE(rec->brightness.level, 0.4);
        rec->clock.advance(350);
        QCOMPARE(rec->orientation.allowed, OrientationMask::allButUpsideDown);
        QCOMPARE(rec->log.size(), 4);
    }

    void beginTwiceKeepsFullBrightness()
    {
        DisplaySession s = session();
        s.begin();
        s.begin();
        // The second begin reads the 1.0 set by the first and saves that over 0.4, so end puts
        // back 1.0.
        QCOMPARE(s.previousBrightness(), 1.0);
        s.end();
        QCOMPARE(rec->brightness.level, 1.0);
    }

    void endThenBeginWithinTheDelayStaysLandscape()
    {
        DisplaySession s = session();
        s.begin();
        s.end();
        // The unlock would be due at 350 ms. begin at 200 cancels it, and the clock then runs to
        // 1200 to show that it stays cancelled.
        rec->clock.advance(200);
        s.begin();
        rec->clock.advance(1000);
        QCOMPARE(rec->orientation.allowed, OrientationMask::landscape);
        QVERIFY(!DisplaySession::unlockOrientationPending());
    }

    void newSessionCancelsTheLastOnesUnlock()
    {
        // The screen that ended may be gone: its unlock still must not widen the next play's landscape lock.
        {
            DisplaySession first = session();
            first.begin();
            first.end();
        }
        rec->clock.advance(100);
        DisplaySession second = session();
        second.begin();
        rec->clock.advance(1000);
        QCOMPARE(rec->orientation.allowed, OrientationMask::landscape);
    }

    void noActiveScreen()
    {
        // Without a screen both brightness steps are left out, even the read; idle and orientation
        // go ahead as usual.
        screen = nullptr;
        DisplaySession s = session();
        s.begin();
        QCOMPARE(rec->log, QStringList({ "idle off", "allow 24", "request 24" }));
        QVERIFY(!s.previousBrightness());
        // A screen that turns up before end changes nothing: no level was saved, so none is
        // written to it.
        screen = QGuiApplication::primaryScreen();
        s.end();
        QCOMPARE(rec->brightness.level, 0.4);
        QVERIFY(!rec->log.contains("brightness=0.4"));
    }

    void unreadableBrightnessIsNotRestored()
    {
        rec->brightness.level.reset();
        DisplaySession s = session();
        s.begin();
        QVERIFY(!s.previousBrightness());
        rec->log.clear();
        s.end();
        QCOMPARE(rec->log, QStringList({ "idle on", "allow 2", "request 2" }));
    }

    void orientationMasks()
    {
        QCOMPARE(OrientationDelegate::toScreenOrientations(OrientationMask::landscape),
            Qt::LandscapeOrientation | Qt::InvertedLandscapeOrientation);
        QCOMPARE(OrientationDelegate::toScreenOrientations(OrientationMask::allButUpsideDown),
            Qt::PortraitOrientation | Qt::LandscapeOrientation | Qt::InvertedLandscapeOrientation);
        DesktopOrientationControl desktop;
        desktop.setAllowedOrientations(OrientationMask::landscape);
        desktop.requestOrientations(OrientationMask::landscape);
        // Read through a static function: the allowed mask is shared state that outlasts the
        // control, which is why the case sets it back at the end.
        QCOMPARE(OrientationDelegate::supportedInterfaceOrientations(nullptr), OrientationMask::landscape);
        QCOMPARE(desktop.requestedOrientations(), OrientationMask::landscape);
        desktop.setAllowedOrientations(OrientationMask::allButUpsideDown);
    }
};

QTEST_MAIN(TestDisplaySession)
#include "tst_displaysession.moc"

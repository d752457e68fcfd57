/*
 * Drives SignViewController through a RecordingPlatform, whose clock moves only when a test
 * advances it and whose haptics, idle and orientation parts record what was asked of them. A case
 * starts with play(), which stores a look, marks the sign as showing and brings up a controller;
 * it then presses, releases or advances the clock and checks the progress, the recorded effects
 * and whether the sign still shows. Leaving the screen is seen as isShowingSign() turning false in
 * the settings. The controller uses both the platform and the launch's settings, so it has to be
 * torn down before either of them.
 */
#include "recordingplatform.h"
#include "signviewcontroller.h"
#include "testlaunch.h"

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <cmath>

// The play screen's timing rules on a hand-moved clock, against a real settings store in a temp folder.
class TestSignViewController : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    // Members are destroyed in reverse order, so the controller goes first, then the launch, then
    // the platform with its clock. Keep this order when adding to them.
    std::unique_ptr<RecordingPlatform> rec;
    std::unique_ptr<Launch> launch;
    std::unique_ptr<SignViewController> controller;

    // Looks up the current launch on each call. Don't keep the reference across a relaunch, which
    // replaces the object behind it.
    SignSettings& settings() { return *launch->settings; }
    // One data folder per case (and per row), kept for a relaunch within the case.
    QString folder()
    {
        // The name joins the test function and the row tag, for example "lockOffset-still".
        // Without data rows the tag is null and the name ends in the dash. Calling this again
        // within a case gives the same path, and so the same stored data.
        QString path = dir.path() + u'/' + QString::fromLatin1(QTest::currentTestFunction()) + u'-'
            + QString::fromLatin1(QTest::currentDataTag() ? QTest::currentDataTag() : "");
        QDir().mkpath(path);
        return path;
    }

    // The look and the showing flag are set before the controller exists, so it starts from
    // finished settings. The clock is not moved here: times in the cases count from the press or
    // from setShown().
    void play(const SignLook& look)
    {
        settings().document().setLook(look);
        settings().setIsShowingSign(true);
        controller = std::make_unique<SignViewController>(rec->platform());
        controller->setSettings(&settings());
        controller->setShown(true);
    }
    static SignLook lookWith(bool locking, FinishEvent finish = FinishEvent::none)
    {
        SignLook look = SignLook::defaultLook();
        look.lockingEnabled = locking;
        look.finishEvent = finish;
        return look;
    }

private Q_SLOTS:
    void init()
    {
        // The controller goes before the old clock is moved, so timers that run out here find it
        // gone, along with the connections to lambdas that captured a finished case's locals. Then
        // comes a new platform, whose elapsed time starts at zero.
        controller.reset();
        launch.reset();
        if (rec)
            rec->clock.advance(1000);
        rec = std::make_unique<RecordingPlatform>();
        launch = std::make_unique<Launch>(folder());
        // Most cases are not about the hint.
        settings().setHasSeenLockHint(true);
    }
    // No init() follows the last case, so its leftover timers are run out here in the same order.
    void cleanupTestCase()
    {
        controller.reset();
        rec->clock.advance(1000);
    }

    // A hold fills in twelve steps: the first at the press, the others 50 ms apart, so step 12
    // comes at 11 * 50 = 550 ms. The sign leaves one further interval later, at 600 ms. Advancing
    // by 49 and then 1 pins each edge to the millisecond.
    void holdSteps()
    {
        play(lookWith(true));
        QSignalSpy progress(controller.get(), &SignViewController::holdProgressChanged);
        controller->pressLock();
        QCOMPARE(controller->holdProgress(), 1.0 / 12);
        for (int step = 2; step <= 12; ++step) {
            rec->clock.advance(49);
            QCOMPARE(controller->holdProgress(), (step - 1) / 12.0);
            rec->clock.advance(1);
            QCOMPARE(controller->holdProgress(), step / 12.0);
        }
        QCOMPARE(rec->clock.elapsedMs(), 550);
        // The step made by the press itself is counted too, and no step signals twice.
        QCOMPARE(progress.count(), 12);
        rec->clock.advance(49);
        QVERIFY(settings().isShowingSign());
        rec->clock.advance(1);
        QVERIFY(!settings().isShowingSign());
    }

    void pressesAndMovesDuringAHoldStartNothingNew()
    {
        play(lookWith(true));
        controller->pressLock();
        rec->clock.advance(120);
        controller->movePointerOnLock(true);
        controller->pressLock();
        // At 120 ms the steps of 0, 50 and 100 ms have passed, which makes 3 of 12. The second
        // press must not restart the hold: the end stays at 120 + 480 = 600 ms, not 720.
        QCOMPARE(controller->holdProgress(), 3.0 / 12);
        rec->clock.advance(480);
        QVERIFY(!settings().isShowingSign());
    }

    void liftedEarlyStaysAndResets()
    {
        play(lookWith(true, FinishEvent::vibrate));
        controller->pressLock();
        rec->clock.advance(300);
        controller->releaseLock();
        QCOMPARE(controller->holdProgress(), 0.0);
        QVERIFY(!controller->holding());
        // Far beyond the 600 ms at which the lifted hold would have ended, so a timer left running
        // would show up here.
        rec->clock.advance(2000);
        QVERIFY(settings().isShowingSign());
        QCOMPARE(rec->haptics.heavy, 0);
        controller->pressLock();
        // The new hold begins at its first step and does not resume from the seven reached before.
        QCOMPARE(controller->holdProgress(), 1.0 / 12);
    }

    void liftedAfterTheLastStepStillLeavesAtOnce()
    {
        play(lookWith(true, FinishEvent::vibrate));
        controller->pressLock();
        // Between the last step at 550 ms and the timed exit at 600 ms the hold already counts as
        // complete. Lifting then leaves at once, with the vibration, instead of cancelling.
        rec->clock.advance(560);
        QVERIFY(settings().isShowingSign());
        controller->releaseLock();
        QVERIFY(!settings().isShowingSign());
        QCOMPARE(rec->haptics.heavy, 1);
        QCOMPARE(rec->clock.elapsedMs(), 560);
    }

    void vibrateAfterACompletedHoldOnly_data()
    {
        QTest::addColumn<bool>("locking");
        QTest::addColumn<FinishEvent>("finish");
        QTest::addColumn<int>("taps");
        QTest::newRow("vibrate, held") << true << FinishEvent::vibrate << 1;
        // With locking off the press leaves without a hold, so there is no completed hold to
        // vibrate for.
        QTest::newRow("vibrate, unlocked touch") << false << FinishEvent::vibrate << 0;
        QTest::newRow("flash, held") << true << FinishEvent::flash << 0;
        QTest::newRow("none, held") << true << FinishEvent::none << 0;
    }
    void vibrateAfterACompletedHoldOnly()
    {
        QFETCH(bool, locking);
        QFETCH(FinishEvent, finish);
        QFETCH(int, taps);
        play(lookWith(locking, finish));
        controller->pressLock();
        rec->clock.advance(600);
        QVERIFY(!settings().isShowingSign());
        QCOMPARE(rec->haptics.heavy, taps);
        // A finished hold fires once only, whatever follows.
        controller->releaseLock();
        rec->clock.advance(1000);
        QCOMPARE(rec->haptics.heavy, taps);
    }

    void lockingOffLeavesOnTheFirstPress()
    {
        play(lookWith(false));
        controller->pressLock();
        QVERIFY(!settings().isShowingSign());
        // Leaving this way never starts a hold, so no progress may be left behind.
        QCOMPARE(controller->holdProgress(), 0.0);
        QVERIFY(!controller->holding());
    }

    void escapeAndKeys_data()
    {
        QTest::addColumn<bool>("locking");
        QTest::newRow("locking on") << true;
        QTest::newRow("locking off") << false;
    }
    void escapeAndKeys()
    {
        QFETCH(bool, locking);
        play(lookWith(locking));
        controller->leaveByEscape();
        // Escape leaves only when locking is off, so the flag afterwards equals the locking value.
        QCOMPARE(settings().isShowingSign(), locking);
        // Puts the sign back for the row where Escape has just left, so that both rows go on from
        // the same state.
        settings().setIsShowingSign(true);
        // The return value tells whether the key was taken: a letter is passed on, while Space
        // acts as a press on the lock.
        QVERIFY(!controller->pressKey(Qt::Key_A));
        QVERIFY(controller->pressKey(Qt::Key_Space));
        if (locking) {
            // Auto-repeat neither restarts nor lifts the hold; the real release does.
            rec->clock.advance(200);
            QVERIFY(controller->releaseKey(Qt::Key_Space, true));
            QVERIFY(controller->pressKey(Qt::Key_Space));
            // Steps at 0, 50, 100, 150 and 200 ms make 5 of 12. The repeated events are taken but
            // change nothing.
            QCOMPARE(controller->holdProgress(), 5.0 / 12);
            QVERIFY(controller->releaseKey(Qt::Key_Space, false));
            QCOMPARE(controller->holdProgress(), 0.0);
            QVERIFY(controller->pressKey(Qt::Key_Return));
            rec->clock.advance(600);
        }
        QVERIFY(!settings().isShowingSign());
    }

    void flashRhythm()
    {
        SignLook look = lookWith(true, FinishEvent::flash);
        // The flash rhythm has to go on although this is set.
        look.stopAfterLoop = true;
        play(look);
        QVector<qint64> starts;
        connect(controller.get(), &SignViewController::flashWhiteChanged, this, [&] {
            if (controller->flashWhite())
                starts.append(rec->clock.elapsedMs());
            else
                QCOMPARE(rec->clock.elapsedMs() - starts.last(), 120);
        });
        rec->clock.advance(10000);
        // A round is a wait of 2000 ms and a flash of 120 ms, so the starts lie 2120 ms apart.
        QCOMPARE(starts, QVector<qint64>({ 2000, 4120, 6240, 8360 }));
        settings().setIsShowingSign(false);
        rec->clock.advance(10000);
        // The round begun at 8480 ms still flashes at 10480. Another would start at 12600, well
        // inside the time advanced, and must not come.
        QCOMPARE(starts.size(), 5); // the round under way finishes, then the rhythm stops
        QVERIFY(!controller->flashWhite());
    }

    void oneFlashRhythmAcrossShowings()
    {
        play(lookWith(true, FinishEvent::flash));
        int flashes = 0;
        // The signal fires for both edges, and adding the bool counts only the change to white.
        connect(controller.get(), &SignViewController::flashWhiteChanged, this,
            [&] { flashes += controller->flashWhite(); });
        rec->clock.advance(1000);
        // Hiding and showing in the same instant leaves the first rhythm's wait pending. A second
        // one begun here, at 1000 ms, would flash at 3000; the first goes on to 4120, just past
        // the end.
        controller->setShown(false);
        controller->setShown(true);
        rec->clock.advance(3000); // to 4000: flashes at 2000 only, not a second rhythm's at 3000
        QCOMPARE(flashes, 1);
    }

    void lockHintOnceAcrossLaunches()
    {
        settings().setHasSeenLockHint(false);
        play(lookWith(true));
        QVERIFY(controller->showLockHint());
        // The flag is set as soon as the hint appears, not when it goes after 2500 ms, so closing
        // early still counts as seen.
        QVERIFY(settings().hasSeenLockHint());
        rec->clock.advance(2499);
        QVERIFY(controller->showLockHint());
        rec->clock.advance(1);
        QVERIFY(!controller->showLockHint());

        // The controller was given a pointer to the old launch's settings, so it must go before
        // that launch is replaced.
        controller.reset();
        launch = std::make_unique<Launch>(folder());
        QVERIFY(settings().hasSeenLockHint());
        play(lookWith(true));
        QVERIFY(!controller->showLockHint());
    }

    void noLockHintWithLockingOff()
    {
        settings().setHasSeenLockHint(false);
        play(lookWith(false));
        QVERIFY(!controller->showLockHint());
        QVERIFY(!settings().hasSeenLockHint());
        controller.reset();
        launch = std::make_unique<Launch>(folder());
        // init() had set the flag, so the false read here is the value this case stored: a sign
        // without locking does not use up the hint.
        QVERIFY(!settings().hasSeenLockHint());
    }

    void lockOffset_data()
    {
        QTest::addColumn<bool>("scroll");
        QTest::newRow("scrolling") << true;
        QTest::newRow("still") << false;
    }
    void lockOffset()
    {
        QFETCH(bool, scroll);
        SignLook look = lookWith(true);
        look.scroll = scroll;
        play(look);
        // Computed straight after play() with the clock unmoved, so this uses the same time as the
        // controller did. A scrolling sign keeps the lock at zero.
        const double expected = scroll ? 0.0 : 2 * std::sin(0.35 * rec->clock.now());
        QCOMPARE(controller->lockOffset(), expected);
        // Frames do not move it; a new layout does.
        rec->clock.advance(3000);
        QCOMPARE(controller->lockOffset(), expected);
        controller->relayout();
        // The offset is worked out from the time of the layout, and the sine keeps it within 2
        // either way.
        QCOMPARE(controller->lockOffset(), scroll ? 0.0 : 2 * std::sin(0.35 * rec->clock.now()));
        QVERIFY(std::abs(controller->lockOffset()) <= 2);
    }

    void appearanceAndDisappearanceRunTheSession()
    {
        play(lookWith(true));
        QCOMPARE(rec->idle.disabled, true);
        QCOMPARE(rec->orientation.allowed, OrientationMask::landscape);
        controller->pressLock();
        rec->clock.advance(100);
        controller->setShown(false);
        // Idle and the portrait request change at once, but the allowed orientations widen only
        // later, which is why they are checked after the clock has moved.
        QCOMPARE(rec->idle.disabled, false);
        QCOMPARE(rec->orientation.requested, OrientationMask::portrait);
        // The hold was cancelled with the screen: it leaves nothing behind and fires nothing later.
        rec->clock.advance(1000);
        // Hiding the screen does not clear the showing flag. The hold had run 100 ms and would
        // have ended long before this point.
        QVERIFY(settings().isShowingSign());
        QCOMPARE(rec->orientation.allowed, OrientationMask::allButUpsideDown);
    }

    void destroyedWhileShownEndsTheSession()
    {
        play(lookWith(true, FinishEvent::flash));
        // Both a hold and a flash round are pending when the controller is destroyed.
        controller->pressLock();
        controller.reset();
        QCOMPARE(rec->idle.disabled, false);
        rec->clock.advance(5000); // no timer calls into the controller that has gone
        // The delayed widening of the orientations still happens without the controller.
        QCOMPARE(rec->orientation.allowed, OrientationMask::allButUpsideDown);
    }

    void pointerHidesAfterTwoStillSeconds()
    {
        play(lookWith(true));
        QVERIFY(!controller->pointerHidden());
        rec->clock.advance(1500);
        // The move restarts the two seconds: the pointer goes at 1500 + 2000 = 3500 ms, not at
        // 2000.
        controller->pointerMoved();
        rec->clock.advance(1999);
        QVERIFY(!controller->pointerHidden());
        rec->clock.advance(1);
        QVERIFY(controller->pointerHidden());
        controller->movePointerOnLock(false);
        QVERIFY(!controller->pointerHidden());
        QVERIFY(!controller->holding());
    }

    void oddLooksPlay_data()
    {
        QTest::addColumn<SignLook>("look");
        SignLook look = SignLook::defaultLook();
        look.speed = 0;
        look.text.clear();
        QTest::newRow("still and empty") << look;
        // Starts again from the default, so the empty text and zero speed do not carry over into
        // this row.
        look = SignLook::defaultLook();
        look.sizePercent = 1e9;
        look.speed = std::nan("");
        QTest::newRow("huge and not a number") << look;
    }
    void oddLooksPlay()
    {
        QFETCH(SignLook, look);
        // Set before play(), whose setLook() must leave the image data alone. The bytes are no
        // picture, and the controller has to hand them on unchanged.
        settings().document().setOverlayImageData(QByteArray("not a picture"));
        play(look);
        controller->pressLock();
        rec->clock.advance(600);
        QVERIFY(!settings().isShowingSign());
        QCOMPARE(controller->overlayImageData(), QByteArray("not a picture"));
    }
};

QTEST_MAIN(TestSignViewController)
#include "tst_signviewcontroller.moc"

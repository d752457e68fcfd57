/*
 * Checks how the redraw interval, in milliseconds, is chosen from what a frame costs to draw,
 * first through a pure function and then through an object that collects costs. That object starts
 * at 33, discards three warm frames and decides by the median of the next twenty. Each test builds
 * its own object, so no measurement carries over to another test.
 */
#include "framepace.h"

#include <QTest>

#include <cmath>

class TestFramePace : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void hdIntervalFollowsFrameCost_data()
    {
        QTest::addColumn<double>("cost");
        QTest::addColumn<double>("refresh");
        QTest::addColumn<bool>("fills");
        QTest::addColumn<int>("interval");
        QTest::addRow("cheap, fills its window: every refresh") << 2.0 << 60.0 << true << 17;
        QTest::addRow("just within half a refresh") << 8.3 << 60.0 << true << 17;
        // One refresh at 60 Hz lasts 16.67 ms and half of it is 8.33, so 8.3 stays at 17 while 8.4
        // moves on to 33. Half of two refreshes is 16.67, so 23.1 needs three.
        QTest::addRow("over half a refresh: every second") << 8.4 << 60.0 << true << 33;
        QTest::addRow("over half of two: every third") << 23.1 << 60.0 << true << 50;
        QTest::addRow("over half of three: still every third") << 80.0 << 60.0 << true << 50;
        QTest::addRow("fast display") << 3.0 << 144.0 << true << 7;
        QTest::addRow("unknown refresh counts as 60") << 2.0 << 0.0 << true << 17;
        QTest::addRow("absurd refresh counts as 60") << 2.0 << 1e9 << true << 17;
        QTest::addRow("a preview keeps 30 a second") << 1.0 << 60.0 << false << 33;
        QTest::addRow("unmeasured keeps 30 a second") << std::nan("") << 60.0 << true << 33;
    }
    void hdIntervalFollowsFrameCost()
    {
        QFETCH(double, cost);
        QFETCH(double, refresh);
        QFETCH(bool, fills);
        QFETCH(int, interval);
        QCOMPARE(FramePace::hdFrameInterval(cost, refresh, fills), interval);
    }

    void intervalFollowsTheMedianOfMeasuredFrames_data()
    {
        QTest::addColumn<QList<double>>("costs");
        QTest::addColumn<bool>("fills");
        QTest::addColumn<int>("interval");
        // Three warm frames, then twenty measured; the slow warm frames and a few slow ones do not count.
        QList<double> cheap { 90, 90, 90 };
        // The median is 2 and gives 17. The mean, (8 x 40 + 12 x 2) / 20 = 17.2, would exceed half
        // of two refreshes and give 50.
        for (int i = 0; i < 20; ++i)
            cheap.append(i < 8 ? 40.0 : 2.0);
        QTest::addRow("cheap median, fills") << cheap << true << 17;
        QTest::addRow("cheap median, a preview") << cheap << false << 33;
        QList<double> slow { 1, 1, 1 };
        // The reverse case: the mean of 8 would fit half a refresh and give 17, but the median of
        // 12 does not.
        for (int i = 0; i < 20; ++i)
            slow.append(i < 8 ? 2.0 : 12.0);
        QTest::addRow("slow median, fills") << slow << true << 33;
        QList<double> tooFew { 1, 1, 1 };
        for (int i = 0; i < 19; ++i)
            tooFew.append(2.0);
        QTest::addRow("too few measured") << tooFew << true << 33;
    }
    void intervalFollowsTheMedianOfMeasuredFrames()
    {
        QFETCH(QList<double>, costs);
        QFETCH(bool, fills);
        QFETCH(int, interval);
        FramePace pace;
        int changes = 0;
        for (double cost : costs)
            changes += pace.measure(cost, 60, fills) ? 1 : 0;
        QCOMPARE(pace.interval(RenderMode::hd), interval);
        // 33 is also the starting interval, so arriving at it reports no change, while 17 reports
        // exactly one.
        QCOMPARE(changes, interval == 33 ? 0 : 1);
        QCOMPARE(pace.interval(RenderMode::led), 50);
    }

    void restartMeasuresAgain()
    {
        FramePace pace;
        // If these ten frames survived the restart, the 22 after it would make 32 and pass the 23
        // that a decision needs.
        for (int i = 0; i < 10; ++i)
            pace.measure(2, 60, true);
        pace.restart();
        for (int i = 0; i < 22; ++i)
            pace.measure(2, 60, true);
        // 22 frames since the restart are one short of a measure.
        QCOMPARE(pace.interval(RenderMode::hd), 33);
        QVERIFY(pace.measure(2, 60, true));
        QCOMPARE(pace.interval(RenderMode::hd), 17);
    }
};

QTEST_GUILESS_MAIN(TestFramePace)
#include "tst_framepace.moc"

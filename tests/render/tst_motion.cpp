/*
 * Pins the motion law as a pure function of time: where a text block sits after t seconds, whether
 * a blinking text shows, how a resting one drifts, and where the time scale starts. Each case
 * builds a look with scrolling(), changes what it needs and compares the result of a Motion call
 * with positions worked out by hand. No state passes between cases, so they can run alone or in
 * any order.
 */
#include "motion.h"
#include "referencetime.h"

#include <QTest>

#include <cmath>

namespace {

// The text matters only to cases that use the automatic direction; the others leave it at the
// default.
SignLook scrolling(ScrollDirection direction, double speed = 0.5, const QString& text = QStringLiteral("Hello"))
{
    SignLook look = SignLook::defaultLook();
    look.direction = direction;
    look.speed = speed;
    look.text = text;
    return look;
}

bool near(QPointF a, QPointF b)
{
    // A coordinate that is not a number fails both comparisons, so such a position cannot pass as
    // near.
    return std::abs(a.x() - b.x()) < 1e-9 && std::abs(a.y() - b.y()) < 1e-9;
}

} // namespace

class TestMotion : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Block 100 x 20 in an area 300 x 100 at speed 0.5: horizontal passes are 440 points long and
    // travel 150 points a second; vertical ones are 160 long at 50 a second.
    void scrollPositions_data()
    {
        // Directions travel through the table as plain integers and are cast back in
        // scrollPositions().
        QTest::addColumn<int>("direction");
        QTest::addColumn<double>("t");
        QTest::addColumn<QPointF>("expected");
        using D = ScrollDirection;
        // A pass is the view's width plus the block's plus a gap of 40: 300 + 100 + 40 = 440. The
        // block starts just outside the right edge at x = 300, and the resting axis is centred:
        // (100 - 20) / 2 = 40.
        QTest::addRow("rightToLeft at the start of a pass") << int(D::rightToLeft) << 0.0 << QPointF(300, 40);
        QTest::addRow("rightToLeft after 1 s") << int(D::rightToLeft) << 1.0 << QPointF(150, 40);
        // 3 s at 150 points a second is 450, which is 10 into the second pass, so x = 300 - 10.
        QTest::addRow("rightToLeft wraps after 440 points") << int(D::rightToLeft) << 3.0 << QPointF(290, 40);
        // Moving right, the block starts one block width outside the left edge, so x = -100 + 150
        // t within the first pass.
        QTest::addRow("leftToRight at the start of a pass") << int(D::leftToRight) << 0.0 << QPointF(-100, 40);
        QTest::addRow("leftToRight after 1 s") << int(D::leftToRight) << 1.0 << QPointF(50, 40);
        QTest::addRow("topToBottom after 1 s") << int(D::topToBottom) << 1.0 << QPointF(100, 30);
        // Vertical speed is based on the view's height: 3.4 s at 50 is 170, wrapped at 160 to 10,
        // and -20 + 10 = -10.
        QTest::addRow("topToBottom wraps") << int(D::topToBottom) << 3.4 << QPointF(100, -10);
        QTest::addRow("bottomToTop after 1 s") << int(D::bottomToTop) << 1.0 << QPointF(100, 50);
        // Diagonal: L = hypot(400, 120) + 40 = 457.6305, dist = 300 x 0.5 x t.
        const double length = std::hypot(400.0, 120.0) + 40;
        // The share of the diagonal pass covered in one second, about 0.328. Both axes use it, so
        // the block moves in a straight line: x = 400 x 0.328 - 100, about 31, and y = 120 x 0.328
        // - 20, about 19.
        const double p = 150.0 / length;
        QTest::addRow("topLeftToBottomRight after 1 s")
            << int(D::topLeftToBottomRight) << 1.0 << QPointF(400 * p - 100, 120 * p - 20);
        QTest::addRow("topRightToBottomLeft after 1 s")
            << int(D::topRightToBottomLeft) << 1.0 << QPointF(300 - 400 * p, 120 * p - 20);
        QTest::addRow("topLeftToBottomRight at the start") << int(D::topLeftToBottomRight) << 0.0 << QPointF(-100, -20);
    }
    void scrollPositions()
    {
        QFETCH(int, direction);
        QFETCH(double, t);
        QFETCH(QPointF, expected);
        const QPointF got = Motion::scrollPosition(100, 20, 300, 100, t, scrolling(ScrollDirection(direction)));
        QVERIFY2(near(got, expected), qPrintable(QStringLiteral("(%1, %2)").arg(got.x()).arg(got.y())));
    }

    void speedFloorAndUnitSpeed_data()
    {
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("travelledInOneSecond");
        // 15 points in a view 300 wide is a speed of 0.05, the floor shared by the first three
        // rows.
        QTest::addRow("zero moves at the floor") << 0.0 << 15.0;
        QTest::addRow("negative moves at the floor") << -3.0 << 15.0;
        // Comparisons with a value that is not a number are false, so a simple lower bound could
        // let it through into the position.
        QTest::addRow("not a number moves at the floor") << std::nan("") << 15.0;
        QTest::addRow("one view width a second") << 1.0 << 300.0;
    }
    void speedFloorAndUnitSpeed()
    {
        QFETCH(double, speed);
        QFETCH(double, travelledInOneSecond);
        const SignLook look = scrolling(ScrollDirection::leftToRight, speed);
        const double x = Motion::scrollPosition(10, 20, 300, 100, 1, look).x();
        // The block is 10 wide and starts at x = -10. A pass is 350 long, so even the 300 points
        // of the fastest row do not wrap.
        QCOMPARE(x, travelledInOneSecond - 10);
    }

    void restingPosition_data()
    {
        QTest::addColumn<double>("blockWidth");
        QTest::addColumn<QPointF>("expected");
        QTest::addRow("narrower text is centred") << 100.0 << QPointF(100, 40);
        // Centring would put a block of 500 at x = -100 and hide its beginning.
        QTest::addRow("wider text starts at the left edge") << 500.0 << QPointF(0, 40);
    }
    void restingPosition()
    {
        QFETCH(double, blockWidth);
        QFETCH(QPointF, expected);
        SignLook look = scrolling(ScrollDirection::rightToLeft);
        look.scroll = false;
        // The odd time shows that the resting position does not depend on t and does not include
        // the idle drift.
        QCOMPARE(Motion::scrollPosition(blockWidth, 20, 300, 100, 12.3, look), expected);
    }

    void autoDirection_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected");
        const int ltr = int(ScrollDirection::leftToRight);
        const int rtl = int(ScrollDirection::rightToLeft);
        // The first letter decides; digits, punctuation and emoji are passed over, and a text
        // without letters falls back to rightToLeft.
        QTest::addRow("English") << QStringLiteral("Hello") << ltr;
        QTest::addRow("Hebrew") << QStringLiteral("שלום") << rtl;
        QTest::addRow("Arabic") << QStringLiteral("مرحبا") << rtl;
        QTest::addRow("digits and punctuation only") << QStringLiteral("12:30 !") << rtl;
        QTest::addRow("empty") << QString() << rtl;
        QTest::addRow("digits then Latin") << QStringLiteral("2024 Go") << ltr;
        QTest::addRow("digits then Arabic") << QStringLiteral("42 مرحبا") << rtl;
        QTest::addRow("first letter decides") << QStringLiteral("a مرحبا") << ltr;
        QTest::addRow("emoji skipped") << QStringLiteral("🎉 שלום") << rtl;
        QTest::addRow("Greek is alphabetic") << QStringLiteral("Γειά") << ltr;
        QTest::addRow("Thai is alphabetic") << QStringLiteral("สวัสดี") << ltr;
        QTest::addRow("Chinese") << QStringLiteral("你好") << ltr;
    }
    void autoDirection()
    {
        QFETCH(QString, text);
        QFETCH(int, expected);
        QCOMPARE(int(Motion::autoDirection(text)), expected);
        // The scroll law follows the automatic choice.
        const SignLook look = scrolling(ScrollDirection::auto_, 0.5, text);
        const SignLook resolved = scrolling(ScrollDirection(expected), 0.5, text);
        // At one second the two directions give x = 50 and x = 150, so a wrong choice cannot pass
        // unnoticed.
        QCOMPARE(
            Motion::scrollPosition(100, 20, 300, 100, 1, look), Motion::scrollPosition(100, 20, 300, 100, 1, resolved));
    }

    void blinking_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<bool>("visible");
        // A cycle lasts 0.8 s: shown for the first 0.4, hidden for the rest, with 0.4 itself
        // already hidden.
        QTest::addRow("0") << 0.0 << true;
        QTest::addRow("0.39") << 0.39 << true;
        QTest::addRow("0.4") << 0.4 << false;
        QTest::addRow("0.79") << 0.79 << false;
        QTest::addRow("0.8") << 0.8 << true;
        // 800000000 is a whole number of 0.8 s cycles, so the remainders are 0.1 and 0.5. Times
        // counted from 2001 reach this size after about 25 years, so the fraction must survive.
        QTest::addRow("large t, visible half") << 800000000.1 << true;
        QTest::addRow("large t, hidden half") << 800000000.5 << false;
        // -0.3 / 0.4 = -0.75 truncates to 0, an even half-cycle and so visible; rounding down
        // would give -1 and hide it. -0.5 / 0.4 = -1.25 truncates to -1, hidden.
        QTest::addRow("negative t truncates toward zero") << -0.3 << true;
        QTest::addRow("negative t, hidden") << -0.5 << false;
    }
    void blinking()
    {
        QFETCH(double, t);
        QFETCH(bool, visible);
        SignLook look = SignLook::defaultLook();
        // Checked at every row's time before blinking is switched on: a look that does not blink
        // shows its text even in the hidden half.
        QVERIFY(Motion::isTextVisible(t, look));
        look.blinking = true;
        QCOMPARE(Motion::isTextVisible(t, look), visible);
    }

    void idleDrift()
    {
        SignLook look = SignLook::defaultLook();
        // A scrolling look gets no drift, so the drift cannot disturb the scroll positions.
        QCOMPARE(Motion::idleDrift(5, look), QPointF(0, 0));
        look.scroll = false;
        QCOMPARE(Motion::idleDrift(0, look), QPointF(0, 2));
        // The expected drift is 3 sin(0.35 t) across and 2 cos(0.27 t) down. At this t, about
        // 4.49, the sine peaks, so x is 3 while y is about 0.7.
        const double t = M_PI / 0.7; // 0.35 t = pi / 2
        const QPointF drift = Motion::idleDrift(t, look);
        QVERIFY(std::abs(drift.x() - 3) < 1e-12);
        QVERIFY(std::abs(drift.y() - 2 * std::cos(0.27 * t)) < 1e-12);
    }

    void referenceClock()
    {
        QCOMPARE(Motion::referenceSeconds(QDateTime(QDate(2001, 1, 1), QTime(0, 0), Qt::UTC)), 0.0);
        QCOMPARE(Motion::referenceSeconds(QDateTime(QDate(2001, 1, 1), QTime(0, 1, 0, 500), Qt::UTC)), 60.5);
        // The two clocks are read one after the other, so they can agree only within a tolerance.
        QVERIFY(std::abs(Motion::referenceSecondsNow() - ReferenceTime::now()) < 1);
    }
};

// Creates no GUI application, so the cases here must stay free of fonts and painting.
QTEST_GUILESS_MAIN(TestMotion)
#include "tst_motion.moc"

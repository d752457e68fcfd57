/*
 * Pins how clock and countdown tokens in a sign's text turn into strings, and how the result
 * reaches the drawn frame. The table-driven cases call LiveText::expand with a fixed moment,
 * locale and zone; the others build cells with buildPixelMask or whole images with renderFrame and
 * examine what comes back. Moments come from at() as seconds since the start of 2001 UTC, the same
 * origin tst_motion pins. The build counter in FrameCaches tells a reused mask from a new one, so
 * it is read before and after a clock change.
 */
#include "hdtext.h"
#include "ledrenderer.h"
#include "livetext.h"
#include "pixelmask.h"

#include <QDateTime>
#include <QPainter>
#include <QTest>

namespace {

double at(const char* isoUtc)
{
    // 978307200 is the Unix time of 2001-01-01T00:00:00Z, so subtracting it moves the origin from
    // 1970 to 2001. The strings passed in end in Z; without it Qt would read them in the machine's
    // local zone.
    return double(QDateTime::fromString(QString::fromLatin1(isoUtc), Qt::ISODate).toSecsSinceEpoch()) - 978307200.0;
}

SignLook still(const QString& text, RenderMode mode)
{
    // With scrolling off, Motion::idleDrift still gives an offset that changes with time, so
    // frames meant to be compared must be drawn at the same t.
    SignLook look = SignLook::defaultLook();
    look.text = text;
    look.mode = mode;
    look.scroll = false;
    return look;
}

// Where a frame differs from the background, as one bit per pixel.
std::vector<bool> ink(const QImage& frame)
{
    std::vector<bool> bits;
    bits.reserve(std::size_t(frame.width()) * std::size_t(frame.height()));
    for (int y = 0; y < frame.height(); ++y) {
        // Reading the row as QRgb requires a frame with 32 bits per pixel; another format would
        // give wrong colours or run past the row.
        const auto* row = reinterpret_cast<const QRgb*>(frame.constScanLine(y));
        // The test is brightness, not a comparison with the background, so it needs a dark one.
        // The channel sum must pass 150 of 765: full red gives 255 and white 765, so both count as
        // ink.
        for (int x = 0; x < frame.width(); ++x)
            bits.push_back(qRed(row[x]) + qGreen(row[x]) + qBlue(row[x]) > 150);
    }
    return bits;
}

// Intersection over union: with a = 1100 and b = 0110, one pixel is in both and three are in
// either, giving 0.33. Both vectors must come from frames of the same size, since b is indexed up
// to a's length.
double overlap(const std::vector<bool>& a, const std::vector<bool>& b)
{
    qint64 both = 0;
    qint64 either = 0;
    for (std::size_t i = 0; i < a.size(); ++i) {
        both += a[i] && b[i];
        either += a[i] || b[i];
    }
    // Two blank frames count as identical, which also avoids dividing zero by zero.
    return either == 0 ? 1.0 : double(both) / double(either);
}

} // namespace

class TestLiveText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this first and then runs expand() once per row.
    void expand_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("locale");
        QTest::addColumn<QString>("zone");
        QTest::addColumn<double>("t");
        QTest::addColumn<QString>("expected");

        const QString berlin = QStringLiteral("Europe/Berlin");
        const QString en = QStringLiteral("en_GB");
        // In December Berlin is one hour ahead of UTC and New York five behind, so this moment
        // reads 19:05:09 and 13:05:09.
        const double evening = at("2026-12-20T18:05:09Z");
        QTest::addRow("pattern") << "It is {time:HH:mm:ss}" << en << berlin << evening << "It is 19:05:09";
        QTest::addRow("locale time") << "{time}"
                                     << "de_DE" << berlin << evening << "19:05";
        QTest::addRow("other zone") << "{time:HH:mm}" << en << "America/New_York" << evening << "13:05";
        QTest::addRow("date pattern") << "{date:EEE d MMM}" << en << berlin << evening << "Sun 20 Dec";
        QTest::addRow("weekday, German") << "{weekday}"
                                         << "de_DE" << berlin << evening << "Sonntag";
        // 23:30 UTC is already 00:30 on the 21st in Berlin, so the date must be taken after the
        // zone conversion.
        QTest::addRow("date across midnight")
            << "{date:d MMM}" << en << berlin << at("2026-12-20T23:30:00Z") << "21 Dec";
        // This row and the next are one second apart: Berlin goes from UTC+1 to UTC+2 at 01:00
        // UTC, so local time jumps from 01:59:59 to 03:00:00.
        QTest::addRow("before the clocks go forward")
            << "{time:HH:mm:ss}" << en << berlin << at("2026-03-29T00:59:59Z") << "01:59:59";
        QTest::addRow("after the clocks go forward")
            << "{time:HH:mm:ss}" << en << berlin << at("2026-03-29T01:00:00Z") << "03:00:00";
        // A doubled brace gives one literal brace, so the word between them is not expanded as a
        // token.
        QTest::addRow("braces") << "{{time}} and }}" << en << berlin << evening << "{time} and }";
        // Text that is not a valid token stays exactly as typed, and expansion goes on with the
        // tokens after it.
        QTest::addRow("unknown token") << "{price} {time:HH}" << en << berlin << evening << "{price} 19";
        QTest::addRow("unclosed") << "{time:HH" << en << berlin << evening << "{time:HH";
        QTest::addRow("empty pattern") << "{date:}" << en << berlin << evening << "{date:}";
        // The first brace stays literal and the token starts at the second one, leaving "{a"
        // followed by the minutes, 05.
        QTest::addRow("nested brace") << "{a{time:mm}" << en << berlin << evening << "{a05";
        QTest::addRow("no tokens") << "Plain } text {" << en << berlin << evening << "Plain } text {";

        // A target without a zone is read in the sign's own: midnight in Berlin is 23:00 UTC on 31
        // December, from which the rows below count.
        const QString target = QStringLiteral("{countdown:2027-01-01T00:00}");
        QTest::addRow("countdown days") << target << en << berlin << at("2026-12-29T23:00:00Z") << "2d 00:00:00";
        QTest::addRow("countdown hours") << target << en << berlin << at("2026-12-31T20:58:00Z") << "2:02:00";
        QTest::addRow("countdown minutes") << target << en << berlin << at("2026-12-31T22:55:30Z") << "4:30";
        QTest::addRow("countdown seconds") << target << en << berlin << at("2026-12-31T22:59:58.5Z") << "2";
        QTest::addRow("countdown reached") << target << en << berlin << at("2026-12-31T23:00:00Z") << "0";
        // A day and an hour past the target still shows 0; the count does not go negative.
        QTest::addRow("countdown past") << target << en << berlin << at("2027-01-02T00:00:00Z") << "0";
        // The text after the bar replaces the count only once the target is reached; ten seconds
        // before, the row still expects the number.
        QTest::addRow("countdown text before")
            << "{countdown:2027-01-01T00:00|Happy New Year!}" << en << berlin << at("2026-12-31T22:59:50Z") << "10";
        QTest::addRow("countdown text after") << "{countdown:2027-01-01T00:00|Happy New Year!}" << en << berlin
                                              << at("2026-12-31T23:00:01Z") << "Happy New Year!";
        // The Z moves the target to midnight UTC, an hour later than Berlin's, so 23:59 UTC leaves
        // exactly 60 seconds, shown as 1:00 and not 60.
        QTest::addRow("countdown in UTC")
            << "{countdown:2027-01-01T00:00Z}" << en << berlin << at("2026-12-31T23:59:00Z") << "1:00";
        QTest::addRow("countdown malformed") << "{countdown:soon}" << en << berlin << evening << "{countdown:soon}";
    }

    void expand()
    {
        QFETCH(QString, text);
        QFETCH(QString, locale);
        QFETCH(QString, zone);
        QFETCH(double, t);
        QFETCH(QString, expected);
        QCOMPARE(LiveText::expand(text, t, { locale, zone }), expected);
    }

    // The frame shows the value of its own moment; the mask is built again only when that value changes.
    void frameFollowsTheClock()
    {
        FrameCaches caches;
        LEDRenderer renderer { still(QStringLiteral("{time:HH:mm}"), RenderMode::led), {}, {} };
        const double t = at("2026-12-20T18:05:00Z");
        const QImage first = renderFrame(caches, renderer, QSize(300, 120), 1, t, 0);
        // Kept as a baseline so that the checks below count only the builds caused by moving the
        // clock.
        const int builds = caches.maskBuilds;
        // The clock alone moves (as in an export drawn for another moment); the motion stays at t.
        renderer.clockOffset = 30;
        QCOMPARE(renderFrame(caches, renderer, QSize(300, 120), 1, t, 0), first);
        QCOMPARE(caches.maskBuilds, builds);
        // t lies on a full minute, so an offset of 30 stayed within 18:05 while 60 reaches 18:06,
        // changes the text and costs exactly one more build.
        renderer.clockOffset = 60;
        QVERIFY(renderFrame(caches, renderer, QSize(300, 120), 1, t, 0) != first);
        QCOMPARE(caches.maskBuilds, builds + 1);
    }

    void colourGlyphCells_data()
    {
        QTest::addColumn<int>("rows");
        QTest::newRow("12 rows") << 12;
        QTest::newRow("40 rows") << 40;
    }

    // An emoji's cells carry its own colours; a letter beside it keeps the dots it has alone.
    void colourGlyphCells()
    {
        QFETCH(int, rows);
        const SignLook look = SignLook::defaultLook();
        const PixelMask letter = buildPixelMask(look, QStringLiteral("A"), rows);
        const PixelMask mixed = buildPixelMask(look, QStringLiteral("A\U0001F600"), rows);
        QVERIFY(letter.colouredPoints.empty());
        QVERIFY(letter.colours.isNull());
        QVERIFY(!mixed.colouredPoints.empty());
        // The colour image has one pixel per cell, which lets a cell's point index it directly
        // below.
        QCOMPARE(mixed.colours.size(), QSize(mixed.width, mixed.height));
        // Both lists are cut at the same column, four short of the lone letter's width, so the
        // columns next to the emoji are left out of the comparison.
        const int letterEnd = letter.width - 4;
        std::vector<QPoint> mixedLetter;
        for (const QPoint& p : mixed.litPoints) {
            if (p.x() < letterEnd)
                mixedLetter.push_back(p);
        }
        std::vector<QPoint> alone;
        for (const QPoint& p : letter.litPoints) {
            if (p.x() < letterEnd)
                alone.push_back(p);
        }
        // Comparing the vectors directly also compares order; lit points are listed row by row, as
        // tst_pixelmask checks.
        QCOMPARE(mixedLetter, alone);
        // The grinning face is mostly yellow: most of its cells are warm and bright, none take the text colour.
        int yellow = 0;
        for (const QPoint& p : mixed.colouredPoints) {
            QVERIFY(p.x() >= letterEnd - 2);
            const QColor c = mixed.colours.pixelColor(p);
            QCOMPARE(c.alpha(), 255);
            yellow += c.red() > 180 && c.green() > 120 && c.blue() < 110;
        }
        // Doubling the count asks for a strict majority without rounding: 51 of 100 passes, 50
        // does not.
        QVERIFY2(yellow * 2 > int(mixed.colouredPoints.size()),
            qPrintable(QStringLiteral("%1 of %2").arg(yellow).arg(mixed.colouredPoints.size())));
    }

    // Drawn, an emoji's dots keep its colours under any text colour or palette.
    void colourGlyphDots()
    {
        SignLook look = still(QStringLiteral("\U0001F600"), RenderMode::led);
        // Pure blue text makes any dot that took the text colour show up in the blue count.
        look.textColor = SignColor { 0, 0, 1, 1 };
        look.glowing = false;
        look.sizePercent = 200;
        for (const TextPalette palette : { TextPalette::solid, TextPalette::rainbow }) {
            look.textPalette = palette;
            const QImage frame = renderFrame(LEDRenderer { look, {}, {} }, QSize(400, 200), 1, 0, 0);
            int warm = 0;
            int blue = 0;
            for (int y = 0; y < frame.height(); ++y) {
                for (int x = 0; x < frame.width(); ++x) {
                    const QRgb px = frame.pixel(x, y);
                    warm += qRed(px) > 180 && qGreen(px) > 120 && qBlue(px) < 110;
                    blue += qBlue(px) > 180 && qRed(px) < 80;
                }
            }
            // Requiring warm pixels first keeps an empty frame, which has no blue either, from
            // passing.
            QVERIFY2(warm > 500, qPrintable(QString::number(warm)));
            QCOMPARE(blue, 0);
        }
    }

    // Under a palette an Arabic word keeps the joined letters of the plain drawing, in the same places.
    void joinedScriptUnderPalette()
    {
        SignLook look = still(QStringLiteral("أهلاً وسهلاً"), RenderMode::hd);
        look.textColor = SignColor { 1, 1, 1, 1 };
        look.glowing = false;
        const QImage plain = renderFrame(LEDRenderer { look, {}, {} }, QSize(600, 160), 1, 0, 0);
        look.textPalette = TextPalette::rainbow;
        const QImage coloured = renderFrame(LEDRenderer { look, {}, {} }, QSize(600, 160), 1, 0, 0);
        // The two frames differ in colour by design, so only their shapes are compared. The 0.9
        // leaves room for soft edges: over black, a half-covered white pixel sums to about 382 and
        // counts as ink, a half-covered red one to about 127 and does not.
        const double same = overlap(ink(plain), ink(coloured));
        QVERIFY2(same > 0.9, qPrintable(QString::number(same)));
    }
};

QTEST_MAIN(TestLiveText)
#include "tst_livetext.moc"

/*
 * Checks, LED by LED, the frames that matrixPicture draws for a matrix: the rows the text fills,
 * the colours that appear, how scrolling, blinking and flashing follow the time, and when the
 * averaged frame takes over. A test builds a look with still() or from the default look, renders
 * it, often through panel(), and reads the QImage back through litRows() and base() or compares it
 * with a second frame. The tests share no state, and the time is an argument, so they sample
 * moments of an animation without waiting for them.
 */
#include "ledoutput.h"
#include "livetext.h"
#include "motion.h"
#include "panelpicture.h"
#include "signlook.h"

#include <QSet>
#include <QTest>

#include <cmath>

namespace {

// Takes the top-left LED as the background colour. That holds only while the text leaves this
// corner dark; were it lit, litRows() would count the background as text.
QRgb base(const QImage& picture)
{
    return picture.pixel(0, 0);
}

// The rows holding at least one LED that differs from the sign's base colour.
QList<int> litRows(const QImage& picture, QRgb background)
{
    // Rows come out in ascending order and once each, because the inner loop stops at the first
    // differing LED. That lets the result be compared directly with span().
    QList<int> rows;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            if (picture.pixel(x, y) != background) {
                rows.append(y);
                break;
            }
        }
    }
    return rows;
}

// Both ends are included, so span(8, 23) is 16 rows; a last below first gives an empty list.
QList<int> span(int first, int last)
{
    QList<int> rows;
    for (int y = first; y <= last; ++y)
        rows.append(y);
    return rows;
}

// Renders a look at time t on a matrix of the given size, with the other layout fields left at
// their defaults, so brightness and rotation play no part unless a test builds its own LedLayout.
QImage panel(const SignLook& look, QSize size, double t)
{
    LedLayout layout;
    layout.size = size;
    return matrixPicture(LEDRenderer { look, {}, {} }, layout, t);
}

// Starts from the default look and changes just the text and the scrolling. With scrolling off the
// text stays in place, so differences between two frames come from the option a test sets
// afterwards.
SignLook still(const QString& text)
{
    SignLook look = SignLook::defaultLook();
    look.text = text;
    look.scroll = false;
    return look;
}

} // namespace

// Frames a small panel shows: the text drawn for its own rows, one LED per pixel at the text's colour.
class TestPanelPicture : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The last column holds the exact rows expected to be lit, so a blank row inside the text's
    // height fails just as one outside it does.
    void textTakesThePanelsRows_data()
    {
        QTest::addColumn<SignLook>("look");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QList<int>>("rows");
        QTest::addRow("capitals on 32x8") << still(QStringLiteral("HI")) << QSize(32, 8) << span(0, 7);
        QTest::addRow("capitals on 64x32") << still(QStringLiteral("HI")) << QSize(64, 32) << span(0, 31);
        QTest::addRow("small letters only") << still(QStringLiteral("ace")) << QSize(32, 8) << span(0, 7);
        QTest::addRow("descenders on 32x8") << still(QStringLiteral("Hgy")) << QSize(32, 8) << span(0, 7);
        QTest::addRow("CJK on 32x8") << still(QStringLiteral("你好世界")) << QSize(32, 8) << span(0, 7);
        QTest::addRow("CJK on 64x32") << still(QStringLiteral("你好")) << QSize(64, 32) << span(0, 31);
        SignLook half = still(QStringLiteral("HI"));
        half.sizePercent = 50;
        // Half of 32 rows is 16, and the 16 left over split into 8 above and 8 below, hence rows 8
        // to 23.
        QTest::addRow("half size on 64x32 is centred") << half << QSize(64, 32) << span(8, 23);
        // Half of 8 rows would be 4, too few for a readable capital, so seven rows are expected
        // here. They sit at the bottom, leaving row 0 dark.
        QTest::addRow("half size on 32x8 keeps seven rows") << half << QSize(32, 8) << span(1, 7);
        SignLook hd = still(QStringLiteral("HI"));
        hd.mode = RenderMode::hd;
        QTest::addRow("HD fills the panel's height") << hd << QSize(32, 8) << span(0, 7);
        // Built on the half-size look because full-height text fills rows 0 to 7 either way up.
        // Row y moves to 7 - y, so rows 1 to 7 become 0 to 6.
        SignLook flipped = half;
        flipped.flipVertical = true;
        QTest::addRow("flipped upside down") << flipped << QSize(32, 8) << span(0, 6);
        QTest::addRow("default look, scrolling") << SignLook::defaultLook() << QSize(32, 8) << span(0, 7);
    }
    void textTakesThePanelsRows()
    {
        QFETCH(SignLook, look);
        QFETCH(QSize, size);
        QFETCH(QList<int>, rows);
        // 2.0 s into the default look's pass its capitals fill the panel.
        const QImage picture = panel(look, size, 2.0);
        QCOMPARE(picture.size(), size);
        // Checked before the rows, since litRows() below measures against this corner; a wrong
        // base colour would make its answer meaningless.
        QCOMPARE(QColor(base(picture)), signBaseColor(look));
        QCOMPARE(litRows(picture, base(picture)), rows);
    }

    // A lit LED is the text colour itself, so the cap and gamma alone decide what the panel shows.
    void litLedsAreTheTextColour()
    {
        SignLook look = still(QStringLiteral("HI"));
        // Three different channel values, so that swapped channels show up. In 8 bits they are
        // 255, 214 (0.84 * 255 = 214.2) and 10 (0.04 * 255 = 10.2).
        look.textColor = SignColor { 1.0, 0.84, 0.04, 1.0 };
        LedLayout layout;
        layout.brightness = 0.5;
        const QImage picture = matrixPicture(LEDRenderer { look, {}, {} }, layout, 10);
        QSet<QRgb> colours;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x)
                colours.insert(picture.pixel(x, y));
        }
        // Exactly two colours may occur. A blended edge pixel between text and background would
        // add a third and fail here.
        QCOMPARE(colours, (QSet<QRgb> { qRgb(0, 0, 0), look.textColor.toQColor().rgb() }));
        const QByteArray channels = layout.channels(picture);
        // Applies gamma first and then the brightness cap. Full red gives 255 * 0.5 * 1 = 127.5,
        // which lround takes to 128 whatever the gamma; the cast to char keeps the byte's bits.
        const auto level
            = [&](double v) { return char(std::lround(255 * layout.brightness * std::pow(v, layout.gamma))); };
        // Green and blue are first rounded to steps of 1/255, as the picture holds 8-bit channels:
        // 0.84 becomes 214/255, about 0.8392. Using 0.84 itself could land on a neighbouring
        // level.
        const char lit[3] = { level(1.0), level(std::round(0.84 * 255) / 255), level(std::round(0.04 * 255) / 255) };
        QVERIFY(channels.contains(QByteArray(lit, 3)));
    }

    // The scroll law moves the text by the panel's width times the speed each second, in LEDs.
    void scrollsInWholeLeds()
    {
        SignLook look = SignLook::defaultLook();
        // A panel 32 LEDs wide at speed 0.5 moves 32 * 0.5 = 16 LEDs a second, the distance
        // checked below.
        look.speed = 0.5;
        // Goes through the picture column by column, so the first differing LED lies in the
        // leftmost lit column. A blank frame gives -1.
        const auto leftEdge = [&](double t) {
            const QImage picture = panel(look, QSize(32, 8), t);
            for (int x = 0; x < picture.width(); ++x) {
                for (int y = 0; y < picture.height(); ++y) {
                    if (picture.pixel(x, y) != base(picture))
                        return x;
                }
            }
            return -1;
        };
        const int before = leftEdge(0.25), after = leftEdge(1.25);
        // After 0.25 s the text has moved 4 LEDs, so an edge that set out from column 32 is near
        // 28. The lower bound also rejects the -1 of a blank frame.
        QVERIFY2(before > 20 && before < 32, qPrintable(QString::number(before)));
        // The two samples lie one second apart. The difference is taken as before minus after, so
        // the text must move left; one LED either way is allowed for rounding to whole LEDs.
        QVERIFY2(std::abs(before - after - 16) <= 1, qPrintable(QStringLiteral("%1 -> %2").arg(before).arg(after)));
        look.direction = ScrollDirection::leftToRight;
        const QImage entering = panel(look, QSize(32, 8), 0.25);
        // Makes sure some text has entered already; on a blank frame the check of the right-hand
        // LED would pass without proving anything.
        QVERIFY(litRows(entering, base(entering)).size() > 0);
        QVERIFY(entering.pixel(31, 4) == base(entering)); // comes in from the left
    }

    void keepsBlinkingPalettesMirrorAndFlash()
    {
        SignLook look = still(QStringLiteral("HI"));
        look.blinking = true;
        // Blinking shows the text for 0.4 s, then hides it for 0.4 s.
        QVERIFY(!litRows(panel(look, QSize(32, 8), 100.1), qRgb(0, 0, 0)).isEmpty());
        // One blink takes 0.8 s and 100 s is 125 whole blinks, so 100.1 falls 0.1 s into the shown
        // part and 100.5 falls 0.5 s in, within the hidden part.
        QVERIFY(litRows(panel(look, QSize(32, 8), 100.5), qRgb(0, 0, 0)).isEmpty());

        // Six letters spread the text over enough columns for several palette colours to show
        // along a single row.
        SignLook rainbow = still(QStringLiteral("HIHIHI"));
        rainbow.textPalette = TextPalette::rainbow;
        const QImage banded = panel(rainbow, QSize(32, 8), 10);
        QSet<QRgb> colours;
        for (int x = 0; x < banded.width(); ++x)
            colours.insert(banded.pixel(x, 7));
        // The set also takes in the background from the gaps between strokes, so four entries
        // stand for at least three text colours.
        QVERIFY2(colours.size() >= 4, qPrintable(QString::number(colours.size())));

        // An F looks different from its mirror image, unlike an H, so a mirror option without
        // effect cannot pass.
        SignLook plain = still(QStringLiteral("F"));
        SignLook mirrored = plain;
        mirrored.mirror = true;
        QCOMPARE(panel(mirrored, QSize(32, 8), 10), panel(plain, QSize(32, 8), 10).mirrored(true, false));

        SignLook flashing = plain;
        flashing.finishEvent = FinishEvent::flash;
        const QImage white = panel(flashing, QSize(32, 8), 2.05);
        // Passing white as the background turns litRows() round: an empty list now means that the
        // whole panel is white. At 1.0 s, below, the same look must still match the plain one.
        QCOMPARE(litRows(white, qRgb(255, 255, 255)), QList<int>());
        QCOMPARE(panel(flashing, QSize(32, 8), 1.0), panel(plain, QSize(32, 8), 1.0));
    }

    // Frames and overlays would take the rows the text needs; backgrounds stay, dimmed behind it.
    void decorationsGiveWayToTheText()
    {
        SignLook plain = still(QStringLiteral("HI"));
        SignLook framed = plain;
        framed.frame = FrameStyle::neon;
        framed.overlay = OverlayStyle::vignette;
        QCOMPARE(panel(framed, QSize(32, 8), 10), panel(plain, QSize(32, 8), 10));

        SignLook patterned = plain;
        // Pure white text lets the loop tell text from background by an exact match.
        patterned.textColor = SignColor { 1, 1, 1, 1 };
        patterned.backgroundStyle = BackgroundStyle::stripes;
        patterned.backgroundColor = SignColor { 1, 0.2, 0.2, 1 };
        const QImage picture = panel(patterned, QSize(32, 8), 10);
        int white = 0, brightest = 0;
        for (int y = 0; y < picture.height(); ++y) {
            for (int x = 0; x < picture.width(); ++x) {
                const QRgb p = picture.pixel(x, y);
                if (p == qRgb(255, 255, 255))
                    ++white;
                else
                    brightest = std::max({ brightest, qRed(p), qGreen(p), qBlue(p) });
            }
        }
        QVERIFY(white > 20);
        // The background's red is 1.0, which would reach 255 undimmed; 85 is a third of that.
        // Requiring more than 0 shows that the stripes are dimmed and not dropped.
        QVERIFY2(brightest > 0 && brightest <= 85, qPrintable(QString::number(brightest)));
    }

    // Large matrices show the sign scaled down unless told otherwise, small ones the panel's own frame.
    void averagedFrameForLargeMatrices()
    {
        const LEDRenderer renderer { still(QStringLiteral("HI")), {}, {} };
        LedLayout large;
        // Uses the threshold height itself, so the averaged frame has to start at this row count
        // and not one above it.
        large.size = QSize(192, PanelPicture::averagedFromRows);
        QCOMPARE(matrixPicture(renderer, large, 10), averagedMatrixPicture(renderer, large.size, 10));
        QCOMPARE(matrixPicture(renderer, large, 10, LedFrameStyle::panel).size(), large.size);
        // Shows that the explicit style is obeyed: were it ignored, both calls would return the
        // averaged frame.
        QVERIFY(matrixPicture(renderer, large, 10, LedFrameStyle::panel)
            != averagedMatrixPicture(renderer, large.size, 10));
        LedLayout small;
        small.size = QSize(32, 8);
        QCOMPARE(matrixPicture(renderer, small, 10, LedFrameStyle::averaged),
            averagedMatrixPicture(renderer, small.size, 10));
        QVERIFY(matrixPicture(renderer, small, 10) != averagedMatrixPicture(renderer, small.size, 10));
        QCOMPARE(ledFrameStyleFromName(QStringLiteral("averaged")), std::optional(LedFrameStyle::averaged));
        // Names are matched with their case, so a capital letter gives no style at all.
        QCOMPARE(ledFrameStyleFromName(QStringLiteral("Panel")), std::nullopt);
    }

    // Live text on a panel shows its value, as on screen: the same frame as the text typed out.
    void liveTextShowsItsValue()
    {
        SignLook live = still(QStringLiteral("{weekday}"));
        const QImage shown = panel(live, QSize(64, 32), 10);
        const SignLook typed = still(LiveText::expand(live.text, 10));
        // Guards the comparison below: if expand() returned the placeholder unchanged, both frames
        // would match trivially.
        QVERIFY(typed.text != live.text);
        QCOMPARE(shown, panel(typed, QSize(64, 32), 10));
    }

    void rotatedMatricesGetTheirPictureShape()
    {
        LedLayout layout;
        // The layout holds the matrix's own shape, 8 wide and 32 high. At 90 degrees the picture
        // swaps the two, and the text must fill the 8 rows of the picture.
        layout.size = QSize(8, 32);
        layout.rotation = 90;
        const QImage picture = matrixPicture(LEDRenderer { still(QStringLiteral("HI")), {}, {} }, layout, 10);
        QCOMPARE(picture.size(), QSize(32, 8));
        QCOMPARE(litRows(picture, base(picture)), span(0, 7));
    }
};

// Drawing text with Qt fonts needs a GUI application object, which this macro creates. The moc
// include after it is needed because the Q_OBJECT class is declared in a .cpp file.
QTEST_MAIN(TestPanelPicture)
#include "tst_panelpicture.moc"

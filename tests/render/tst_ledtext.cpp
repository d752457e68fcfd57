/*
 * Draws dot-matrix text into off-screen images and checks its pixels, the spacing of its dots and
 * the number of cached dot images. The quick drawing, which can reuse pre-rendered dots, is held
 * against a second one that fills paths, and other tests compare looks that must or must not give
 * the same picture. Drawing through render() uses FrameCaches::shared(), so dot images can outlive
 * a test. Tests that expect none afterwards therefore call DotSprites::clearSprites() first.
 */
#include "dotsprites.h"
#include "imagediff.h"
#include "ledtext.h"
#include "pixelmask.h"

#include <QPainter>
#include <QTest>

#include <functional>
#include <limits>

namespace {

using Draw = void (*)(QPainter&, double, double, double, QPointF, const SignLook&, FrameCaches&);
using Transform = std::function<void(QPainter&, double w, double h)>;

constexpr double frameTime = 852000000.25; // a moment in 2028

QImage render(Draw draw, const SignLook& look, double w, double h, double t = frameTime, double dpr = 1,
    const Transform& transform = {}, QColor background = Qt::black, QPointF drift = {})
{
    QImage image(int(w * dpr), int(h * dpr), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(background);
    QPainter p(&image);
    // The clip is set before the transform and so stays fixed to the image's own area, however the
    // transform moves the drawing.
    p.setClipRect(QRectF(0, 0, w, h));
    if (transform)
        transform(p, w, h);
    draw(p, w, h, t, drift, look, FrameCaches::shared());
    p.end();
    return image;
}

QImage fast(const SignLook& look, double w, double h, double t = frameTime, double dpr = 1, const Transform& tr = {})
{
    return render(TextDrawing::drawLEDText, look, w, h, t, dpr, tr);
}

SignLook still(const QString& text)
{
    SignLook look = SignLook::defaultLook();
    look.text = text;
    look.scroll = false;
    return look;
}

// Takes the strongest channel, so a pure red dot counts as much as a white one. The level itself
// does not count: at 60, a channel of 61 is needed.
int brightPixels(const QImage& image, int level = 60)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x)
            n += std::max({ qRed(row[x]), qGreen(row[x]), qBlue(row[x]) }) > level;
    }
    return n;
}

//! Bounding box of pixels brighter than `level`.
QRect litBounds(const QImage& image, int level = 60)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (std::max({ qRed(row[x]), qGreen(row[x]), qBlue(row[x]) }) > level)
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

} // namespace

// The test table stores its values as QVariant, which needs a metatype for this std::function. The
// macro has to stand outside any namespace.
Q_DECLARE_METATYPE(Transform)

class TestLEDText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void dotImagesMatchFilledPaths_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<PixelShape>("shape");
        QTest::addColumn<TextPalette>("palette");
        QTest::addColumn<bool>("effects");
        QTest::addColumn<double>("dpr");
        QTest::addColumn<Transform>("transform");
        // An empty function, which render() tests for and skips.
        const Transform none;
        // The point x lands on w - x, so the area maps onto itself: with a width of 260.3, x = 10
        // goes to 250.3.
        const Transform mirror = [](QPainter& p, double w, double) {
            p.translate(w, 0);
            p.scale(-1, 1);
        };
        const Transform flip = [](QPainter& p, double, double h) {
            p.translate(0, h);
            p.scale(1, -1);
        };
        QTest::addRow("circle solid") << "LED 42" << PixelShape::circle << TextPalette::solid << false << 1.0 << none;
        QTest::addRow("circle glow shadow")
            << "LED 42" << PixelShape::circle << TextPalette::solid << true << 1.0 << none;
        QTest::addRow("rounded rainbow glow")
            << "Sq" << PixelShape::roundedSquare << TextPalette::rainbow << true << 1.0 << none;
        QTest::addRow("star fire mirrored") << "Hot" << PixelShape::star << TextPalette::fire << true << 1.0 << mirror;
        QTest::addRow("heart flipped") << "Love" << PixelShape::heart << TextPalette::solid << true << 1.0 << flip;
        QTest::addRow("sun ice") << "Ice" << PixelShape::sun << TextPalette::ice << false << 1.0 << none;
        QTest::addRow("globe gold phone scale")
            << "Au" << PixelShape::globe << TextPalette::gold << true << 3.0 << none;
        QTest::addRow("han star phone scale mirrored")
            << QString::fromUtf8("\u4F60\u597D") << PixelShape::star << TextPalette::neon << false << 3.0 << mirror;
        QTest::addRow("crystal fractional scale")
            << "Gem" << PixelShape::circle << TextPalette::crystal << true << 1.5 << none;
        // Tall enough that the glow picture is worked in several bands of rows at once.
        QTest::addRow("rainbow glow shadow, large canvas")
            << "Big" << PixelShape::circle << TextPalette::rainbow << true << 10.0 << none;
    }

    // Draws the same look both ways and allows only small differences, since a pre-rendered dot
    // may be blended at its edges a little differently from a filled path.
    void dotImagesMatchFilledPaths()
    {
        QFETCH(QString, text);
        QFETCH(PixelShape, shape);
        QFETCH(TextPalette, palette);
        QFETCH(bool, effects);
        QFETCH(double, dpr);
        QFETCH(Transform, transform);
        SignLook look = still(text);
        look.pixelShape = shape;
        look.textPalette = palette;
        look.glowing = effects;
        look.shadow = effects;
        // A fractional area and drift so that dots fall between pixels.
        const double w = 260.3;
        const double h = 90.7;
        const QPointF drift(3.37, -1.29);
        const QColor background(30, 40, 60);
        const QImage quick = render(TextDrawing::drawLEDText, look, w, h, frameTime, dpr, transform, background, drift);
        const QImage reference
            = render(TextDrawing::drawLEDTextWithPaths, look, w, h, frameTime, dpr, transform, background, drift);
        // The background's strongest channel is 60, exactly the level, so it is not counted. The
        // check keeps two pictures without text from passing as a match.
        QVERIFY(brightPixels(reference) > 200);
        const ImageDifference d = imageDifference(quick, reference);
        QVERIFY(d.sizesMatch);
        // The first limit catches a single misplaced or wrongly shaped dot, the second a slight
        // error spread over the whole picture.
        QVERIFY2(d.largest <= 64 && d.mean() < 0.6,
            qPrintable(QStringLiteral("largest %1, mean %2, sum %3").arg(d.largest).arg(d.mean()).arg(d.sum)));
    }

    void rainbowDotsChangeOverTimeWithoutScrolling()
    {
        SignLook look = still(QStringLiteral("Rainbow"));
        // With a solid colour and no scrolling, time must not change a single pixel.
        QCOMPARE(imageDifference(fast(look, 300, 80, frameTime), fast(look, 300, 80, frameTime + 0.7)).largest, 0);
        look.textPalette = TextPalette::rainbow;
        const QImage before = fast(look, 300, 80, frameTime);
        const QImage after = fast(look, 300, 80, frameTime + 0.7);
        // Equal bounds show that the dots stay in place, so the difference found next comes from
        // their colours.
        QCOMPARE(litBounds(before), litBounds(after));
        QVERIFY(imageDifference(before, after).largest > 100);
    }

    void sunlightDrawsWhiteDotsWithoutGlowAtSize140()
    {
        SignLook look = still(QStringLiteral("Sun"));
        look.sunlight = true;
        look.textPalette = TextPalette::fire;
        look.glowing = true;
        // Size 40 must be overridden by 140, just as the palette and the glow must be ignored.
        look.sizePercent = 40;
        SignLook plainWhite = still(QStringLiteral("Sun"));
        plainWhite.textColor = { 1, 1, 1, 1 };
        plainWhite.sizePercent = 140;
        const QImage sunlit = fast(look, 300, 100);
        QCOMPARE(imageDifference(sunlit, fast(plainWhite, 300, 100)).largest, 0);
        for (int y = 0; y < sunlit.height(); ++y) {
            for (int x = 0; x < sunlit.width(); ++x) {
                const QRgb px = sunlit.pixel(x, y);
                // White dots blended into black give only greys, so any pixel with unequal
                // channels would reveal a colour from the palette.
                QVERIFY(qRed(px) == qGreen(px) && qGreen(px) == qBlue(px));
            }
        }
    }

    void eastAsianCirclesBecomeRoundedSquares()
    {
        SignLook look = still(QString::fromUtf8("\u4E2D\u6587"));
        const QImage circle = fast(look, 300, 100);
        look.pixelShape = PixelShape::roundedSquare;
        // Circles and rounded squares must give the same picture for this text, while the star
        // below must still differ: only the circle is replaced.
        QCOMPARE(imageDifference(circle, fast(look, 300, 100)).largest, 0);
        look.pixelShape = PixelShape::star;
        QVERIFY(imageDifference(circle, fast(look, 300, 100)).largest > 100);

        SignLook latin = still(QStringLiteral("ab"));
        // The area is larger here because the dots grow with its height, and the corners that tell
        // the two shapes apart need enough pixels to show.
        const QImage latinCircle = fast(latin, 600, 300);
        latin.pixelShape = PixelShape::roundedSquare;
        QVERIFY(imageDifference(latinCircle, fast(latin, 600, 300)).largest > 50);
    }

    void outlineLightsMoreDots()
    {
        SignLook look = still(QStringLiteral("Outline"));
        const int plain = brightPixels(fast(look, 300, 100));
        look.outline = true;
        // Asks for over a tenth more bright pixels. Multiplying before dividing keeps the integer
        // arithmetic exact enough: 1005 gives a limit of 1105.
        QVERIFY(brightPixels(fast(look, 300, 100)) > plain * 11 / 10);
    }

    void glowAndShadowAddLayers()
    {
        SignLook look = still(QStringLiteral("Glow"));
        const QImage plain = fast(look, 300, 100);
        look.glowing = true;
        // The glow is faint, so it is counted from level 20 instead of the usual 60.
        QVERIFY(brightPixels(fast(look, 300, 100), 20) > brightPixels(plain, 20));
        look.glowing = false;
        look.shadow = true;
        // The shadow is compared on white, because a dark layer would hardly show on the black
        // that fast() uses.
        const QImage shadowed = render(TextDrawing::drawLEDText, look, 300, 100, frameTime, 1, {}, Qt::white);
        const QImage unshadowed
            = render(TextDrawing::drawLEDText, still(QStringLiteral("Glow")), 300, 100, frameTime, 1, {}, Qt::white);
        QVERIFY(imageDifference(shadowed, unshadowed).largest > 80);
    }

    void emptyTextShowsThePlaceholder()
    {
        const QImage empty = fast(still(QString()), 400, 100);
        QVERIFY(brightPixels(empty) > 200);
        QCOMPARE(imageDifference(empty, fast(still(QStringLiteral("Type something")), 400, 100)).largest, 0);
    }

    void dotPitchFollowsTheAreaAndNeverFallsBelowOneAndAHalf_data()
    {
        QTest::addColumn<double>("height");
        QTest::addColumn<double>("pitch");
        QTest::addColumn<double>("driftY");
        QTest::addColumn<bool>("wholeBlockShows");
        // The formula gives 300 x (0.25 + 0.73 x 60 / 160) / 25 = 6.28. The same sum for a height
        // of 6 gives 0.13, which is raised to 1.5.
        QTest::addRow("300 high") << 300.0 << 157.1 / 25 << 20.0 << true;
        // Only the rows near the short area are drawn, so only the horizontal spacing is measured.
        QTest::addRow("very short") << 6.0 << 1.5 << 12.0 << false;
    }

    void dotPitchFollowsTheAreaAndNeverFallsBelowOneAndAHalf()
    {
        QFETCH(double, height);
        QFETCH(double, pitch);
        QFETCH(double, driftY);
        QFETCH(bool, wholeBlockShows);
        const SignLook look = still(QStringLiteral("I-I"));
        const PixelMask& mask = maskFor(look, look.text, ledRowCount(look, ScriptClass::none));
        // Collects the box around the lit cells only, because empty cells at the mask's edges
        // leave no trace in the picture.
        QRect cells;
        for (const QPoint& p : mask.litPoints)
            cells |= QRect(p, QSize(1, 1));
        // Drawn unclipped into a taller picture, the lit dots span (cells - 1) pitches plus one dot.
        const double scale = 4;
        QImage image(int(1000 * scale), int(std::max(height, 60.0) * scale), QImage::Format_ARGB32_Premultiplied);
        image.setDevicePixelRatio(scale);
        image.fill(Qt::black);
        QPainter p(&image);
        TextDrawing::drawLEDText(p, 1000, height, frameTime, QPointF(0, driftY), look);
        p.end();
        const QRect lit = litBounds(image, 100);
        // Solves span = (cells - 1) x pitch + dot for the pitch, with a dot 0.76 pitches wide. At
        // a pitch of 6.28, about 4.8 points are taken off before dividing.
        const double measuredX = (lit.width() / scale - 0.76 * pitch) / (cells.width() - 1);
        const double measuredY = (lit.height() / scale - 0.76 * pitch) / (cells.height() - 1);
        QVERIFY2(std::abs(measuredX - pitch) < 0.05 * pitch, qPrintable(QString::number(measuredX)));
        if (wholeBlockShows)
            QVERIFY2(std::abs(measuredY - pitch) < 0.05 * pitch, qPrintable(QString::number(measuredY)));
    }

    void farAwayDotsAreSkipped()
    {
        // A text block far outside the area draws nothing, and costs no dot images.
        SignLook look = still(QStringLiteral("Gone"));
        // Emptying the cache first makes the count at the end speak for this drawing alone.
        DotSprites::clearSprites();
        QImage image(200, 80, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        TextDrawing::drawLEDText(p, 200, 80, frameTime, QPointF(5000, 0), look);
        p.end();
        // Level 0 counts any pixel that is not fully black, so even a faint trace fails.
        QCOMPARE(brightPixels(image, 0), 0);
        QCOMPARE(DotSprites::cachedSpriteCount(), 0);
    }

    void degenerateAreasAndTimesDrawNothing_data()
    {
        QTest::addColumn<double>("w");
        QTest::addColumn<double>("h");
        QTest::addColumn<double>("t");
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        QTest::addRow("zero width") << 0.0 << 80.0 << frameTime;
        QTest::addRow("negative height") << 200.0 << -5.0 << frameTime;
        QTest::addRow("NaN height") << 200.0 << nan << frameTime;
        QTest::addRow("infinite width") << inf << 80.0 << frameTime;
        QTest::addRow("NaN time") << 200.0 << 80.0 << nan;
    }

    void degenerateAreasAndTimesDrawNothing()
    {
        QFETCH(double, w);
        QFETCH(double, h);
        QFETCH(double, t);
        SignLook look = still(QStringLiteral("Nothing"));
        look.glowing = true;
        look.shadow = true;
        // The image keeps its own size, because the widths and heights under test cannot size one.
        QImage image(200, 80, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        TextDrawing::drawLEDText(p, w, h, t, QPointF(), look);
        p.end();
        QCOMPARE(brightPixels(image, 0), 0);
    }

    void hugeDotsAreFilledNotPreRendered()
    {
        DotSprites::clearSprites();
        SignLook look = still(QStringLiteral("O"));
        look.glowing = true;
        QImage image(300, 300, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::black);
        QPainter p(&image);
        p.setClipRect(0, 0, 300, 300);
        // A 40000-point-high area gives a pitch of 838 points; the drift brings one lit dot's cell to (0, 0).
        const double pitch = 40000 * (0.25 + 0.73 * 60 / 160) / 25;
        // The row count has to be the one the drawing uses, so that this dot is lit there too.
        const PixelMask& mask = maskFor(look, look.text, 25);
        const QPoint dot = mask.litPoints.front();
        // Repeats the drawing's own centring: a block wider than 300 starts at x = 0, and
        // vertically the origin is (40000 - 838 x 25) / 2 = 9525. Subtracting the origin and the
        // dot's offset puts its cell at (0, 0).
        const QPointF origin(
            (pitch * mask.width <= 300 ? (300 - pitch * mask.width) / 2 : 0), (40000 - pitch * 25) / 2);
        TextDrawing::drawLEDText(p, 300, 40000, frameTime, -origin - pitch * QPointF(dot), look);
        p.end();
        QVERIFY(brightPixels(image) > 0);
        // The dot is about 637 points across and yet appears in the picture without a single dot
        // image having been stored.
        QCOMPARE(DotSprites::cachedSpriteCount(), 0);
    }

    void dotImagesStayBoundedWhileResizingAndSweeping()
    {
        SignLook look = still(QStringLiteral("Resize me"));
        look.textPalette = TextPalette::rainbow;
        look.glowing = true;
        look.shadow = true;
        // Every round changes the area, the time, the shape and the scale, so dots of many sizes
        // and colours ask for a place in the cache. Widths run from 200 to 557 points and scales
        // from 1 to 3.
        for (int i = 0; i < 120; ++i) {
            look.pixelShape = allCases<PixelShape>()[std::size_t(i) % 6];
            (void)fast(look, 200 + 3 * i, 60 + i, frameTime + 0.05 * i, 1 + (i % 3));
            // Checked after each frame and not just at the end, so a passing peak fails too. The
            // count may exceed maxSprites by a quarter, but the bytes may not exceed the shared
            // budget.
            QVERIFY(DotSprites::cachedSpriteCount() <= DotSprites::maxSprites + DotSprites::maxSprites / 4);
            QVERIFY(DotSprites::cachedSpriteBytes() <= FrameCaches::shared().budgetBytes());
        }
    }
};

QTEST_MAIN(TestLEDText)
#include "tst_ledtext.moc"

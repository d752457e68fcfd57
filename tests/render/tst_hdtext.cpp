/*
 * Draws text into off-screen images and judges it by its pixels: where the ink lies, how much
 * there is, and whether two looks give the same picture. A text test starts from still(), changes
 * a few settings, passes the look to render() and measures the image with the ink helpers or
 * imageDifference(). The blur tests instead hold Blur::gaussianLike() against a slow exact
 * Gaussian or against copies of its input. The custom font lookup and the registered faces outlive
 * a single drawing, so the test that sets them clears them again.
 */
#include "blur.h"
#include "customfontlookup.h"
#include "fontresolver.h"
#include "hdtext.h"
#include "imagediff.h"

#include <QPainter>
#include <QTest>

#include <cmath>
#include <limits>

namespace {

// A fixed time keeps pictures whose colours move with time the same from run to run.
constexpr double frameTime = 852000000.25;

SignLook still(const QString& text)
{
    SignLook look = SignLook::defaultLook();
    look.text = text;
    look.mode = RenderMode::hd;
    look.scroll = false;
    return look;
}

// The area (w, h) and the canvas are separate: a canvasHeight above 0 gives a taller image, so
// text that overflows a short area is still there to measure. Sizes are in points and the image
// holds dpr pixels for each, so 300 x 100 at 3 becomes 900 x 300 pixels.
QImage render(const SignLook& look, double w, double h, double canvasHeight = 0, QPointF drift = {},
    double t = frameTime, QColor background = Qt::black, double dpr = 1)
{
    const double ch = canvasHeight > 0 ? canvasHeight : h;
    QImage image(int(w * dpr), int(ch * dpr), QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(background);
    QPainter p(&image);
    TextDrawing::drawHDText(p, w, h, t, drift, look);
    p.end();
    return image;
}

// One channel is enough, and the difference must exceed the limit, so a limit of 0 finds a change
// of a single level.
bool differsFrom(QRgb px, QColor background, int by)
{
    return std::abs(qRed(px) - background.red()) > by || std::abs(qGreen(px) - background.green()) > by
        || std::abs(qBlue(px) - background.blue()) > by;
}

// The box is in device pixels, so callers that draw at a higher dpr must divide by it to get
// points. With no ink the box stays null.
QRect inkBounds(const QImage& image, int by = 100, QColor background = Qt::black)
{
    QRect box;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (differsFrom(image.pixel(x, y), background, by))
                box |= QRect(x, y, 1, 1);
        }
    }
    return box;
}

int inkCount(const QImage& image, int by, QColor background = Qt::black)
{
    int n = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            n += differsFrom(image.pixel(x, y), background, by);
    }
    return n;
}

//! Columns that hold ink, as runs of (first, last) from left to right.
std::vector<std::pair<int, int>> inkRuns(const QImage& image)
{
    std::vector<std::pair<int, int>> runs;
    for (int x = 0; x < image.width(); ++x) {
        bool ink = false;
        for (int y = 0; y < image.height() && !ink; ++y)
            ink = differsFrom(image.pixel(x, y), Qt::black, 100);
        // A column extends the last run only if it directly follows it. Ink in columns 3, 4 and 7
        // gives (3, 4) and (7, 7).
        if (ink && (runs.empty() || runs.back().second != x - 1))
            runs.emplace_back(x, x);
        else if (ink)
            runs.back().second = x;
    }
    return runs;
}

// Works in two passes, along rows and then along columns, which gives the same result as a full
// two-dimensional kernel at far less cost. The first pass stays in doubles, so rounding happens
// once, at the end. Channels are read as stored, premultiplied, so colour and alpha are weighted
// alike.
QImage exactGaussian(const QImage& source, double sigma)
{
    // The kernel is cut off at three sigma: a sigma of 2.5 gives r = 8 and 17 weights.
    const int r = int(std::ceil(3 * sigma));
    std::vector<double> kernel(std::size_t(2 * r + 1));
    double* centre = kernel.data() + r; // weights of offsets -r..r
    double total = 0;
    for (int i = -r; i <= r; ++i)
        total += centre[i] = std::exp(-i * i / (2 * sigma * sigma));
    // Dividing by the sum makes the weights add up to 1, so an evenly filled region keeps its
    // level despite the cut-off.
    for (double& k : kernel)
        k /= total;
    const int w = source.width();
    const int h = source.height();
    std::vector<double> pass(std::size_t(w * h * 4), 0.0);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            for (int i = -r; i <= r; ++i) {
                // Pixels beyond the edge count as transparent: their weight is dropped and not
                // shared among the rest, so ink near an edge fades.
                if (x + i < 0 || x + i >= w)
                    continue;
                const QRgb px = reinterpret_cast<const QRgb*>(source.constScanLine(y))[x + i];
                const double k = centre[i];
                double* out = pass.data() + (y * w + x) * 4;
                out[0] += k * qRed(px), out[1] += k * qGreen(px), out[2] += k * qBlue(px), out[3] += k * qAlpha(px);
            }
        }
    }
    QImage result(source.size(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            double c[4] = { 0, 0, 0, 0 };
            for (int i = -r; i <= r; ++i) {
                if (y + i < 0 || y + i >= h)
                    continue;
                const double k = centre[i];
                const double* in = pass.data() + ((y + i) * w + x) * 4;
                for (int j = 0; j < 4; ++j)
                    c[j] += k * in[j];
            }
            reinterpret_cast<QRgb*>(result.scanLine(y))[x]
                = qRgba(qRound(c[0]), qRound(c[1]), qRound(c[2]), qRound(c[3]));
        }
    }
    return result;
}

} // namespace

class TestHDText : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void emptyTextShowsThePlaceholder()
    {
        const QImage empty = render(still(QString()), 500, 100);
        // The ink count comes first because two blank pictures would also compare as equal.
        QVERIFY(inkCount(empty, 100) > 300);
        QCOMPARE(imageDifference(empty, render(still(QStringLiteral("Type something")), 500, 100)).largest, 0);
    }

    void fontNeverFallsBelow18InAShortArea()
    {
        // Both short areas give the 18-point minimum; only the centring differs, which the drift undoes.
        const SignLook look = still(QStringLiteral("HIH"));
        // The text is centred at 6 / 2 + 30 = 33 in the first picture and at 2 / 2 + 32 = 33 in
        // the second, so every pixel can be compared.
        const QImage six = render(look, 200, 6, 80, QPointF(0, 30));
        const QImage two = render(look, 200, 2, 80, QPointF(0, 32));
        QCOMPARE(imageDifference(six, two).largest, 0);
        QImage measure(1, 1, QImage::Format_ARGB32_Premultiplied);
        const QFont font = FontResolver::forDevice(builtinFont(SignFont::systemBold, 18), 18, &measure);
        const double capHeight = QFontMetricsF(font, &measure).tightBoundingRect(QStringLiteral("H")).height();
        QVERIFY2(
            std::abs(inkBounds(six).height() - capHeight) <= 1.5, qPrintable(QString::number(inkBounds(six).height())));
        // A 60-point area must give clearly larger letters, which shows that 18 is a lower limit
        // and not a fixed size.
        QVERIFY(inkBounds(render(look, 200, 60, 80)).height() > capHeight * 1.3);
    }

    void textShrinksIntoItsHeightBudget()
    {
        // b = min(300 x (0.25 + 0.73 x 60 / 160), 296) = 157.1
        const QImage image = render(still(QStringLiteral("Hgjy")), 700, 300);
        const QRect ink = inkBounds(image);
        // The upper bound is the budget; the lower one catches text that shrinks much further than
        // it has to.
        QVERIFY2(ink.height() <= 157 && ink.height() > 100, qPrintable(QString::number(ink.height())));
    }

    void paletteSpacesAdvanceAtLeastAThirdOfTheSize()
    {
        // At the 18-point minimum, a space advances by at least 0.35 x 18 = 6.3 points with a palette.
        SignLook look = still(QStringLiteral("I I"));
        const auto solidRuns = inkRuns(render(look, 300, 6, 60, QPointF(0, 25)));
        look.textPalette = TextPalette::ice;
        const auto paletteRuns = inkRuns(render(look, 300, 6, 60, QPointF(0, 25)));
        QCOMPARE(solidRuns.size(), std::size_t(2));
        QCOMPARE(paletteRuns.size(), std::size_t(2));
        // This distance is one more than the number of blank columns. The palette gap is taken the
        // same way, so the extra one cancels when they are subtracted.
        const int solidGap = solidRuns[1].first - solidRuns[0].second;
        const int paletteGap = paletteRuns[1].first - paletteRuns[0].second;
        QImage measure(1, 1, QImage::Format_ARGB32_Premultiplied);
        const QFont font = FontResolver::forDevice(builtinFont(SignFont::systemBold, 18), 18, &measure);
        const double space = QFontMetricsF(font, &measure).horizontalAdvance(QLatin1Char(' '));
        // The font's own space must be narrower than the minimum, or the palette would widen
        // nothing and the next check would prove little. With a space of 5 points, for example,
        // the gap would have to grow by 1.3.
        QVERIFY(space < 6.3);
        QVERIFY2(std::abs(paletteGap - solidGap - (6.3 - space)) <= 1.5,
            qPrintable(QStringLiteral("%1 %2 %3").arg(paletteGap).arg(solidGap).arg(space)));
    }

    void paletteColoursEachCharacterAndMovesWithTime()
    {
        SignLook look = still(QStringLiteral("IIII"));
        look.textPalette = TextPalette::rainbow;
        const QImage now = render(look, 300, 80);
        const auto runs = inkRuns(now);
        QCOMPARE(runs.size(), std::size_t(4));
        const int y = inkBounds(now).center().y();
        QList<QRgb> colours;
        for (const auto& [first, last] : runs)
            colours << now.pixel((first + last) / 2, y);
        for (int i = 1; i < 4; ++i)
            QVERIFY(colours[i] != colours[i - 1]);
        QVERIFY(imageDifference(now, render(look, 300, 80, 0, {}, frameTime + 1.3)).largest > 100);
    }

    void sunlightIsWhiteWithoutGlow()
    {
        // Palette, glow and size are all set to values that sunlight must override; the picture
        // has to equal plain white text at 140 percent.
        SignLook look = still(QStringLiteral("Sun"));
        look.sunlight = true;
        look.textPalette = TextPalette::gold;
        look.glowing = true;
        look.sizePercent = 60;
        SignLook white = still(QStringLiteral("Sun"));
        white.textColor = { 1, 1, 1, 1 };
        white.sizePercent = 140;
        const QImage sunlit = render(look, 300, 120);
        QCOMPARE(imageDifference(sunlit, render(white, 300, 120)).largest, 0);
        QVERIFY(inkCount(sunlit, 100) > 300);
    }

    void glowSpreadsAroundTheText_data()
    {
        QTest::addColumn<TextPalette>("palette");
        QTest::addColumn<double>("dpr");
        QTest::addRow("solid") << TextPalette::solid << 1.0;
        QTest::addRow("solid at phone scale") << TextPalette::solid << 3.0;
        QTest::addRow("per character") << TextPalette::fire << 1.0;
    }

    void glowSpreadsAroundTheText()
    {
        QFETCH(TextPalette, palette);
        QFETCH(double, dpr);
        SignLook look = still(QStringLiteral("Glow"));
        look.textPalette = palette;
        const QImage plain = render(look, 300, 100, 0, {}, frameTime, Qt::black, dpr);
        look.glowing = true;
        const QImage glowing = render(look, 300, 100, 0, {}, frameTime, Qt::black, dpr);
        // The high limit finds the solid letters and the low one also the faint outer glow, so the
        // distance between the boxes is the width of the halo. It is divided by dpr so that the
        // same bounds in points hold at both scales.
        const QRect text = inkBounds(plain, 100);
        const QRect halo = inkBounds(glowing, 6);
        // A halo of several points beyond the ink on every side, and not wider than the blur's reach.
        const double margin = (text.left() - halo.left()) / dpr;
        QVERIFY2(margin > 6 && margin < 26, qPrintable(QString::number(margin)));
        QVERIFY((halo.bottom() - text.bottom()) / dpr > 6);
        QVERIFY(inkCount(glowing, 100) >= inkCount(plain, 100));
    }

    void shadowAndOutlineDrawInBlack()
    {
        // On paper of level 200, a difference above 150 needs a channel below 50. The text colour
        // itself may reach that, so the plain picture's count serves as the baseline.
        const QColor paper(200, 200, 200);
        SignLook look = still(QStringLiteral("Ink"));
        const int plainDark = inkCount(render(look, 300, 100, 0, {}, frameTime, paper), 150, paper);
        look.shadow = true;
        const QImage shadowed = render(look, 300, 100, 0, {}, frameTime, paper);
        QVERIFY(inkCount(shadowed, 150, paper) > plainDark);
        look.shadow = false;
        look.outline = true;
        QVERIFY(inkCount(render(look, 300, 100, 0, {}, frameTime, paper), 150, paper) > plainDark);
    }

    void customFontDrawsWithItsFaceOrFallsBack()
    {
        SignLook look = still(QStringLiteral("Wide iii"));
        const QImage builtin = render(look, 400, 100);
        SignLook mono = look;
        mono.font = SignFont::monospaced;
        const QImage monospaced = render(mono, 400, 100);
        // The two built-in fonts must look different, or the equalities at the end could not tell
        // which face was used.
        QVERIFY(imageDifference(builtin, monospaced).largest > 100);

        // An ID leads to a face in two steps: the lookup turns it into a PostScript name, and the
        // registration ties that name to a family and style. Both must be in place before the
        // drawing.
        CustomFontLookup::replaceFontLookup({ { QStringLiteral("MONO"), QStringLiteral("DejaVuSansMono-Bold") } });
        registerPostScriptFace(
            QStringLiteral("DejaVuSansMono-Bold"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Bold"));
        look.customFontID = QStringLiteral("MONO");
        const QImage custom = render(look, 400, 100);
        look.customFontID = QStringLiteral("mono");
        const QImage caseDifferent = render(look, 400, 100);
        look.customFontID = QStringLiteral("NOPE");
        const QImage unknown = render(look, 400, 100);
        // Both tables are cleared before the comparisons, because a failing QCOMPARE returns at
        // once and would leave them set for later tests.
        unregisterPostScriptFace(QStringLiteral("DejaVuSansMono-Bold"));
        CustomFontLookup::replaceFontLookup({});

        QCOMPARE(imageDifference(custom, monospaced).largest, 0);
        // IDs match by exact case, so a lower-case one counts as unknown and gives the built-in
        // font.
        QCOMPARE(imageDifference(caseDifferent, builtin).largest, 0);
        QCOMPARE(imageDifference(unknown, builtin).largest, 0);
    }

    void degenerateAreasAndTimesDrawNothing()
    {
        const double nan = std::numeric_limits<double>::quiet_NaN();
        const double inf = std::numeric_limits<double>::infinity();
        // All these effects are on so that a bad area or time has to stop each of their layers as
        // well as the letters.
        SignLook look = still(QStringLiteral("Nothing"));
        look.glowing = true;
        look.outline = true;
        look.textPalette = TextPalette::fire;
        const struct
        {
            double w, h, t;
        } cases[] = { { 0, 80, frameTime }, { 200, -1, frameTime }, { nan, 80, frameTime }, { 200, inf, frameTime },
            { 200, 80, nan } };
        for (const auto& c : cases) {
            // The image has a fixed size instead of coming from render(), which would derive it
            // from w and h; converting NaN or infinity to int is undefined.
            QImage image(200, 80, QImage::Format_ARGB32_Premultiplied);
            image.fill(Qt::black);
            QPainter p(&image);
            TextDrawing::drawHDText(p, c.w, c.h, c.t, QPointF(), look);
            p.end();
            QCOMPARE(inkCount(image, 0), 0);
        }
    }

    void blurMatchesAGaussian_data()
    {
        QTest::addColumn<QRect>("shape");
        QTest::addColumn<double>("sigma");
        // Each shape lies further from the border than three sigma, so edge handling plays no part
        // here. The bar, for example, starts at x = 20 and reaches 12 pixels out, to x = 8.
        QTest::addRow("dot") << QRect(30, 30, 2, 2) << 3.0;
        QTest::addRow("bar") << QRect(20, 28, 24, 6) << 4.0;
        QTest::addRow("block") << QRect(16, 16, 30, 30) << 2.5;
    }

    void blurMatchesAGaussian()
    {
        QFETCH(QRect, shape);
        QFETCH(double, sigma);
        QImage image(64, 64, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        // The temporary painter ends with this statement, so the drawing is finished before the
        // pixels are read.
        QPainter(&image).fillRect(shape, QColor(255, 160, 0));
        const QImage expected = exactGaussian(image, sigma);
        QImage blurred = image;
        Blur::gaussianLike(blurred, sigma, blurred.rect());
        const ImageDifference d = imageDifference(blurred, expected);
        // The blur only approximates a Gaussian, so single channels may be off by up to 12, while
        // the low mean rules out a general shift.
        QVERIFY2(d.largest <= 12 && d.mean() < 1.0, qPrintable(QStringLiteral("%1 %2").arg(d.largest).arg(d.mean())));
    }

    // A narrow, off-centre area of a wider picture blurs exactly as the same pixels cut out on their own.
    void blurOfAnAreaMatchesTheCutOutArea()
    {
        QImage image(90, 50, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        {
            QPainter p(&image);
            p.fillRect(QRect(20, 8, 30, 12), QColor(255, 160, 0));
            p.fillRect(QRect(30, 25, 6, 20), QColor(0, 0, 200, 128));
        }
        // The area begins 13 pixels into a row of 90, so mixing up its width with the picture's
        // would show. The shapes lie inside it but close enough to its edges for the blur to reach
        // them, so edge handling is compared too.
        const QRect area(13, 3, 47, 44);
        QImage alone = image.copy(area);
        Blur::gaussianLike(alone, 3.5, alone.rect());
        Blur::gaussianLike(image, 3.5, area);
        QCOMPARE(image.copy(area), alone);
    }

    void blurKeepsOutsideItsArea()
    {
        QImage image(40, 40, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter(&image).fillRect(QRect(5, 5, 30, 30), Qt::white);
        // QImage shares its pixels until one copy is written to, so this keeps the state before
        // the blur.
        const QImage before = image;
        // The white square spans x = 5 to 34 and so crosses the area's left edge at 20, where a
        // blur that leaked out would change pixels.
        Blur::gaussianLike(image, 3, QRect(20, 0, 20, 40));
        QCOMPARE(image.copy(0, 0, 20, 40), before.copy(0, 0, 20, 40));
        QVERIFY(image.copy(20, 0, 20, 40) != before.copy(20, 0, 20, 40));
        // The last three calls assert no result; they need only return when given another pixel
        // format, an area outside the image and a sigma that is not a number.
        QImage wrongFormat(8, 8, QImage::Format_RGB32);
        wrongFormat.fill(Qt::white);
        Blur::gaussianLike(wrongFormat, 2, wrongFormat.rect());
        Blur::gaussianLike(image, 3, QRect(100, 100, 5, 5));
        Blur::gaussianLike(image, std::nan(""), image.rect());
    }
};

// Fonts need a GUI application object, which this macro creates before it runs the tests.
QTEST_MAIN(TestHDText)
#include "tst_hdtext.moc"

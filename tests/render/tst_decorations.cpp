/*
 * Draws one decoration layer at a time into a transparent image and checks the pixels that come
 * out: where dots, dashes, rings and grid lines fall, which colours follow the text colour, and
 * where a frame may not paint. lookWith changes a single layer's option in the default look and
 * drawLayer paints that layer alone, so a lit pixel comes from the decoration under test. A slot
 * ending in _data fills the table whose rows Qt Test feeds to the slot of the same name. The
 * rounded rectangle and translucent fill tests bypass these helpers and call Geometry and
 * Decorations directly.
 */
#include "decorations.h"
#include "geometry.h"
#include "ledrenderer.h"

#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <functional>

namespace {

// Selects both the field that lookWith sets and the call that drawLayer makes. Test tables store
// it as an int, which needs no meta type registration, and the tests cast it back.
enum class Layer { pattern, motion, overlay, frame };

// The option is a plain int because one table mixes values of four enums. The caller must pair it
// with the right layer: a FrameStyle number passed with Layer::motion compiles and selects an
// unrelated motion.
SignLook lookWith(Layer layer, int option)
{
    SignLook look = SignLook::defaultLook();
    switch (layer) {
    case Layer::pattern:
        look.backgroundStyle = BackgroundStyle(option);
        break;
    case Layer::motion:
        look.backgroundMotion = BackgroundMotion(option);
        break;
    case Layer::overlay:
        look.overlay = OverlayStyle(option);
        break;
    case Layer::frame:
        look.frame = FrameStyle(option);
        break;
    }
    return look;
}

// One decoration drawn alone on a transparent image, one pixel per point.
QImage drawLayer(Layer layer, const SignLook& look, int w, int h, double t = 1.25, int imageWidth = 0)
{
    // imageWidth widens only the image, not the w passed to the decoration, so a test can see
    // paint that lands beyond the canvas. With w = 1 and imageWidth = 16, columns 1 to 15 show the
    // spill. Zero keeps the two widths equal.
    QImage image(imageWidth > 0 ? imageWidth : w, h, QImage::Format_ARGB32_Premultiplied);
    // A new QImage has undefined contents; without this fill the alpha checks would read garbage
    // as decoration.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    switch (layer) {
    case Layer::pattern:
        Decorations::drawBackgroundPattern(p, w, h, t, look);
        break;
    case Layer::motion:
        Decorations::drawBackgroundMotion(p, w, h, t, look);
        break;
    // Overlays and frames are drawn without a time, so t makes no difference to these two layers.
    case Layer::overlay:
        Decorations::drawOverlay(p, w, h, look);
        break;
    case Layer::frame:
        Decorations::drawFrame(p, w, h, look);
        break;
    }
    // Ending the painter here means nothing is still painting on the image when it is returned.
    p.end();
    return image;
}

int alphaAt(const QImage& image, int x, int y)
{
    return qAlpha(image.pixel(x, y));
}

// Runs of non-clear pixels along a row (or a column).
int runsAlong(const QImage& image, int fixed, bool row)
{
    // A run is counted at its start, on the step from clear to lit, so one that reaches the far
    // end counts too. Alphas 0, 9, 9, 0, 4 give 2. Shapes joined by even a faint antialiased pixel
    // count as one run.
    int runs = 0;
    bool inside = false;
    const int length = row ? image.width() : image.height();
    for (int i = 0; i < length; ++i) {
        const bool lit = (row ? alphaAt(image, i, fixed) : alphaAt(image, fixed, i)) > 0;
        if (lit && !inside)
            ++runs;
        inside = lit;
    }
    return runs;
}

bool isClear(const QImage& image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (alphaAt(image, x, y) != 0)
                return false;
        }
    }
    return true;
}

const SignColor red { 1, 0, 0, 1 };
const SignColor white { 1, 1, 1, 1 };

// Streams its values in a fixed order, so the table must already have an int, an int and a bool
// column, in that order. The name goes through "%s" because addRow reads its first argument as a
// printf format.
void addLayerRow(const char* name, Layer layer, int option, bool followsText)
{
    QTest::addRow("%s", name) << int(layer) << option << followsText;
}

} // namespace

// The class holds no data and has no init or cleanup slots, so its tests share nothing and can run
// singly or in any order.
class TestDecorations : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void continuousRoundedRectShape_data()
    {
        QTest::addColumn<QRectF>("rect");
        QTest::addColumn<double>("radius");
        QTest::addRow("large radius") << QRectF(10, 10, 400, 300) << 100.0;
        // Half the short side is 15, far less than the radius asked for, so the radius has to be
        // limited while the shape still touches all four sides.
        QTest::addRow("radius beyond half the side") << QRectF(0, 0, 60, 30) << 100.0;
        QTest::addRow("frame sized") << QRectF(8, 8, 100, 100) << 8.0;
    }
    void continuousRoundedRectShape()
    {
        QFETCH(QRectF, rect);
        QFETCH(double, radius);
        const QPainterPath path = Geometry::continuousRoundedRect(rect, radius);
        const QRectF bounds = path.boundingRect();
        // Compares the true extent of the curve with the rectangle; the tolerance only absorbs
        // floating-point error.
        QVERIFY(std::abs(bounds.left() - rect.left()) < 1e-6 && std::abs(bounds.right() - rect.right()) < 1e-6);
        QVERIFY(std::abs(bounds.top() - rect.top()) < 1e-6 && std::abs(bounds.bottom() - rect.bottom()) < 1e-6);
        // The corner probes that follow sit 1% of the way from a corner to the centre. For the 400
        // by 300 rectangle that is 2 across and 1.5 down, well inside the tip that rounding
        // removes.
        QVERIFY(path.contains(rect.center()));
        // The sharp corners are cut off, every one of them.
        for (const QPointF corner : { rect.topLeft(), rect.topRight(), rect.bottomLeft(), rect.bottomRight() })
            QVERIFY(!path.contains(corner + (rect.center() - corner) * 0.01));
        // Edge midpoints lie on the straight part.
        QVERIFY(path.contains(QPointF(rect.center().x(), rect.top() + 0.5)));
        QVERIFY(path.contains(QPointF(rect.left() + 0.5, rect.center().y())));
    }

    void continuousCornersAreNotCircularArcs()
    {
        const QRectF rect(0, 0, 400, 400);
        const double r = 100;
        QPainterPath circular;
        circular.addRoundedRect(rect, r, r);
        const QPainterPath continuous = Geometry::continuousRoundedRect(rect, r);
        // A circular corner starts exactly r from the corner; a continuous one starts easing in before that,
        // and meets the circle again at 45 degrees.
        const QPointF beforeTangent(rect.right() - 1.1 * r, rect.top() + 0.3);
        // The probe is at (290, 0.3). The circular arc begins at x = 300, so the edge above the
        // probe is still straight and the point is inside. The continuous edge must already have
        // dropped by more than 0.3 there.
        QVERIFY(circular.contains(beforeTangent));
        QVERIFY(!continuous.contains(beforeTangent));
        // Distance along each axis from the corner to the circle's 45-degree point: 100 x (1 -
        // 0.7071), about 29.3. The probes step one unit to either side, so the continuous curve
        // must pass between (369.7, 30.3) and (371.7, 28.3).
        const double diagonal = r * (1 - 1 / std::sqrt(2.0));
        QVERIFY(continuous.contains(QPointF(rect.right() - diagonal - 1, rect.top() + diagonal + 1)));
        QVERIFY(!continuous.contains(QPointF(rect.right() - diagonal + 1, rect.top() + diagonal - 1)));
    }

    void degenerateRoundedRects()
    {
        // A negative or zero width must give an empty path, not a flipped or flat one.
        QVERIFY(Geometry::continuousRoundedRect(QRectF(8, 8, -6, 20), 8).isEmpty());
        QVERIFY(Geometry::continuousRoundedRect(QRectF(0, 0, 0, 10), 8).isEmpty());
        // NaN compares false with everything and can slip through range checks. It has to act like
        // a radius of zero: the full square remains, including (0.2, 0.2), which a radius of 8
        // would cut away.
        const QPainterPath square = Geometry::continuousRoundedRect(QRectF(0, 0, 10, 10), std::nan(""));
        QCOMPARE(square.boundingRect(), QRectF(0, 0, 10, 10));
        QVERIFY(square.contains(QPointF(0.2, 0.2)));
    }

    // The scratch-picture route for translucent fills against QPainter's own fill.
    void translucentFillMatchesQPainter_data()
    {
        QTest::addColumn<QPainterPath>("path");
        QTest::addColumn<double>("scale");
        QTest::addColumn<bool>("clipped");
        QPainterPath apart;
        for (int i = 0; i < 6; ++i)
            apart.addEllipse(QRectF(10 + 30 * i, 20 + 7 * i, 24, 40));
        QPainterPath overlapping; // one path: the overlap is covered once, not twice
        overlapping.addEllipse(QRectF(20, 20, 100, 80));
        overlapping.addEllipse(QRectF(70, 40, 100, 80));
        // Nine almost vertical lines that drift half a point over their height, so antialiased
        // coverage changes gradually along each one.
        QPainterPath lines;
        for (int i = 0; i < 9; ++i) {
            lines.moveTo(5 + 22 * i, 0);
            lines.lineTo(5 + 22 * i + 0.5, 150);
        }
        // A bare line encloses no area to fill, so the stroker turns the lines into outlines, one
        // unit wide by default.
        QPainterPath stroked = QPainterPathStroker().createStroke(lines);
        QTest::addRow("separate shapes") << apart << 1.0 << false;
        QTest::addRow("overlapping shapes") << overlapping << 1.0 << false;
        QTest::addRow("overlapping shapes at scale 2.5") << overlapping << 2.5 << false;
        QTest::addRow("thin lines, clipped") << stroked << 1.0 << true;
        // After the shift the ellipses span x 140 to 290 and y 110 to 210 on a 200 by 150 canvas,
        // so the shape sticks out on the right and at the bottom.
        QTest::addRow("partly off the canvas") << QPainterPath(overlapping.translated(120, 90)) << 1.0 << false;
    }
    void translucentFillMatchesQPainter()
    {
        QFETCH(QPainterPath, path);
        QFETCH(double, scale);
        QFETCH(bool, clipped);
        const QColor colour(200, 40, 90, 70);
        QImage expected(int(200 * scale), int(150 * scale), QImage::Format_ARGB32_Premultiplied);
        // The background is opaque, so the blended result is opaque too and comparing red, green
        // and blue is enough.
        expected.fill(QColor(20, 60, 20));
        const QImage untouched = expected;
        QImage got = expected;
        // Both images get the same hint, scale and clip; only the fill call differs. The painter
        // is local to the loop body, so it has finished with its image before the comparison.
        for (QImage* image : { &expected, &got }) {
            QPainter p(image);
            p.setRenderHint(QPainter::Antialiasing);
            p.scale(scale, scale);
            if (clipped)
                p.setClipRect(QRectF(30, 30, 100, 60));
            if (image == &expected)
                p.fillPath(path, colour);
            else
                Decorations::fillPath(p, path, colour);
        }
        int largest = 0;
        for (int y = 0; y < got.height(); ++y) {
            for (int x = 0; x < got.width(); ++x) {
                const QRgb a = got.pixel(x, y), b = expected.pixel(x, y);
                largest = std::max({ largest, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                    std::abs(qBlue(a) - qBlue(b)) });
            }
        }
        // Two blending routes may round differently, so each channel may be off by two levels out
        // of 255.
        QVERIFY2(largest <= 2, qPrintable(QString::number(largest)));
        // Two untouched images would also match, so this proves that the fill painted something.
        QVERIFY(got != untouched);
    }

    void dottedFrameDotsPerEdge_data()
    {
        QTest::addColumn<int>("side");
        QTest::addColumn<int>("dots");
        // The frame line lies 8 points inside the canvas. A side of 116 therefore leaves an edge
        // of 100 points, while 35 leaves 19, on which not one dot fits.
        QTest::addRow("116 points") << 116 << 9;
        QTest::addRow("60 points") << 60 << 3;
        QTest::addRow("37 points: one") << 37 << 1;
        QTest::addRow("35 points: no room") << 35 << 0;
    }
    void dottedFrameDotsPerEdge()
    {
        QFETCH(int, side);
        QFETCH(int, dots);
        const QImage image = drawLayer(Layer::frame, lookWith(Layer::frame, int(FrameStyle::dotted)), side, side);
        const int near = 8;
        const int far = side - 8;
        // Scans the top, bottom, left and right edges along their own lines; the counts must agree
        // on all four.
        QCOMPARE(runsAlong(image, near, true), dots);
        QCOMPARE(runsAlong(image, far, true), dots);
        QCOMPARE(runsAlong(image, near, false), dots);
        QCOMPARE(runsAlong(image, far, false), dots);
    }

    void dashedFrameDashLengths()
    {
        // The dashes are 12 points on, 8 off; round caps add 1.5 points at each end.
        const QImage image = drawLayer(Layer::frame, lookWith(Layer::frame, int(FrameStyle::dashed)), 400, 100);
        std::vector<int> lengths;
        int run = 0;
        // Scans the top edge at y = 8 but keeps 30 points away from each end, clear of the rounded
        // corners. Half coverage decides whether a pixel belongs to a dash, so soft ends shift a
        // length by a pixel at most.
        for (int x = 30; x < 370; ++x) {
            if (alphaAt(image, x, 8) > 127) {
                ++run;
            } else if (run > 0) {
                lengths.push_back(run);
                run = 0;
            }
        }
        // One dash and gap take about 20 points, so 340 scanned points hold about 17 dashes. The
        // first run may have been cut by starting at x = 30, which is why the loop below leaves
        // out both ends of the list. A run still open at x = 369 is not stored.
        QVERIFY(lengths.size() >= 10);
        for (std::size_t i = 1; i + 1 < lengths.size(); ++i)
            QVERIFY2(std::abs(lengths[i] - 15) <= 1, qPrintable(QString::number(lengths[i])));
    }

    void starsAndSparkAreTheSame()
    {
        const QImage stars = drawLayer(Layer::pattern, lookWith(Layer::pattern, int(BackgroundStyle::stars)), 300, 200);
        const QImage spark = drawLayer(Layer::pattern, lookWith(Layer::pattern, int(BackgroundStyle::spark)), 300, 200);
        // Without this check, two blank images would pass as equal.
        QVERIFY(!isClear(stars));
        QCOMPARE(stars, spark);
    }

    void sunlightWhitensTextColouredDecorations_data()
    {
        QTest::addColumn<int>("layer");
        QTest::addColumn<int>("option");
        QTest::addColumn<bool>("followsText");
        addLayerRow("neonWave", Layer::pattern, int(BackgroundStyle::neonWave), true);
        addLayerRow("pulse", Layer::pattern, int(BackgroundStyle::pulse), true);
        addLayerRow("expandingRings", Layer::motion, int(BackgroundMotion::expandingRings), true);
        addLayerRow("softGlow", Layer::overlay, int(OverlayStyle::softGlow), true);
        // These frames use the text colour, at least in part, so sunlight must change them.
        for (const FrameStyle frame : { FrameStyle::neon, FrameStyle::comic, FrameStyle::dotted, FrameStyle::glow,
                 FrameStyle::led, FrameStyle::retro })
            addLayerRow(rawString(frame).data(), Layer::frame, int(frame), true);
        // These frames have colours of their own and must come out identical in sunlight.
        for (const FrameStyle frame : { FrameStyle::thin, FrameStyle::double_, FrameStyle::dashed, FrameStyle::gold,
                 FrameStyle::rainbow, FrameStyle::tape })
            addLayerRow(rawString(frame).data(), Layer::frame, int(frame), false);
        addLayerRow("grid", Layer::pattern, int(BackgroundStyle::grid), false);
        addLayerRow("aurora", Layer::pattern, int(BackgroundStyle::aurora), false);
        addLayerRow("starWars", Layer::pattern, int(BackgroundStyle::starWars), false);
        addLayerRow("floatingBlobs", Layer::motion, int(BackgroundMotion::floatingBlobs), false);
        addLayerRow("vignette", Layer::overlay, int(OverlayStyle::vignette), false);
    }
    void sunlightWhitensTextColouredDecorations()
    {
        QFETCH(int, layer);
        QFETCH(int, option);
        QFETCH(bool, followsText);
        const Layer l = Layer(layer);
        // The three looks differ only in sunlight and text colour, and all are drawn at
        // drawLayer's default time, so any other difference between the images is ruled out.
        SignLook redLook = lookWith(l, option);
        redLook.textColor = red;
        SignLook sunlit = redLook;
        sunlit.sunlight = true;
        SignLook whiteLook = redLook;
        whiteLook.textColor = white;

        const QImage redImage = drawLayer(l, redLook, 200, 120);
        const QImage sunlitImage = drawLayer(l, sunlit, 200, 120);
        QVERIFY(!isClear(redImage));
        if (followsText) {
            QCOMPARE(sunlitImage, drawLayer(l, whiteLook, 200, 120));
            // Rules out a decoration that ignores the text colour: its three images would be equal
            // and the comparison above would pass.
            QVERIFY(sunlitImage != redImage);
        } else {
            QCOMPARE(sunlitImage, redImage);
        }
    }

    void halfOpaqueTextColourHalvesDecorations_data()
    {
        QTest::addColumn<int>("layer");
        QTest::addColumn<int>("option");
        // The test slot does not fetch this column; it is declared because addLayerRow streams
        // three values into every row.
        QTest::addColumn<bool>("followsText");
        addLayerRow("neonWave", Layer::pattern, int(BackgroundStyle::neonWave), true);
        addLayerRow("pulse", Layer::pattern, int(BackgroundStyle::pulse), true);
        addLayerRow("expandingRings", Layer::motion, int(BackgroundMotion::expandingRings), true);
        addLayerRow("softGlow", Layer::overlay, int(OverlayStyle::softGlow), true);
        addLayerRow("dotted", Layer::frame, int(FrameStyle::dotted), true);
        addLayerRow("led frame dots", Layer::frame, int(FrameStyle::led), true);
    }
    void halfOpaqueTextColourHalvesDecorations()
    {
        QFETCH(int, layer);
        QFETCH(int, option);
        const Layer l = Layer(layer);
        SignLook full = lookWith(l, option);
        full.textColor = red;
        SignLook half = full;
        // Only the opacity differs between the two looks, so each compared alpha should drop to
        // half.
        half.textColor.opacity = 0.5;
        const QImage a = drawLayer(l, full, 200, 120);
        const QImage b = drawLayer(l, half, 200, 120);
        int largest = 0;
        int worst = 0;
        for (int y = 0; y < a.height(); ++y) {
            for (int x = 0; x < a.width(); ++x) {
                // The led frame's inner line is white and keeps its opacity: look at red pixels only.
                if (l == Layer::frame && qBlue(a.pixel(x, y)) > 0)
                    continue;
                largest = std::max(largest, alphaAt(a, x, y));
                // Doubling the halved alpha also doubles its rounding error: 101 may be stored as
                // 50 or 51, which gives 100 or 102. The limit of 3 below leaves room for that.
                worst = std::max(worst, std::abs(2 * alphaAt(b, x, y) - alphaAt(a, x, y)));
            }
        }
        // Makes sure that visible text-coloured pixels were compared; on a blank image worst would
        // be 0 and prove nothing.
        QVERIFY(largest > 10);
        QVERIFY2(worst <= 3, qPrintable(QString::number(worst)));
    }

    void sparkleOnAOnePointWideCanvas()
    {
        SignLook look = SignLook::defaultLook();
        look.overlay = OverlayStyle::sparkle;
        // The decoration is told the canvas is 1 point wide, while the image has 16 columns to
        // catch stray paint. A sparkle may spill into columns 1 and 2, but from column 3 on
        // everything must stay clear.
        const QImage image = drawLayer(Layer::overlay, look, 1, 200, 0, 16);
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 3; x < image.width(); ++x)
                QCOMPARE(alphaAt(image, x, y), 0);
        }
        // Sparkle k sits at y = 73 k mod 200, all of them at x = 0.
        for (const int k : { 0, 1, 2, 5, 11 })
            QVERIFY(alphaAt(image, 1, (73 * k) % 200 + 1) > 0);
    }

    void expandingRingsRadii_data()
    {
        QTest::addColumn<double>("t");
        QTest::addColumn<QList<int>>("litRadii");
        QTest::addColumn<QList<int>>("darkRadii");
        // The table gives lit and dark distances to the right of the centre. At t = 3 the picture
        // is the same as at t = 0, so the motion repeats after 3 seconds.
        QTest::addRow("t = 0") << 0.0 << QList<int> { 100, 200 } << QList<int> { 50, 150, 250, 290 };
        QTest::addRow("t = 3") << 3.0 << QList<int> { 100, 200 } << QList<int> { 50, 150, 250, 290 };
        // A hundred million whole periods later the rings must be back at the same radii, which
        // fails if a large clock value loses precision.
        QTest::addRow("t = 3e8") << 3e8 << QList<int> { 100, 200 } << QList<int> { 50, 150, 250, 290 };
        // Half a period moves the lit radii outward by 50, from 100 and 200 to 150 and 250.
        QTest::addRow("t = 1.5") << 1.5 << QList<int> { 150, 250 } << QList<int> { 50, 100, 200, 290 };
    }
    void expandingRingsRadii()
    {
        QFETCH(double, t);
        QFETCH(QList<int>, litRadii);
        QFETCH(QList<int>, darkRadii);
        SignLook look = SignLook::defaultLook();
        look.backgroundMotion = BackgroundMotion::expandingRings;
        const QImage image = drawLayer(Layer::motion, look, 600, 300, t);
        // The centre of the 600 by 300 canvas is x = 300, so a ring of radius r crosses the
        // boundary between pixels 299 + r and 300 + r. Either one may hold the paint.
        for (const int r : litRadii)
            QVERIFY2(
                alphaAt(image, 300 + r, 150) > 0 || alphaAt(image, 299 + r, 150) > 0, qPrintable(QString::number(r)));
        for (const int r : darkRadii)
            QVERIFY2(alphaAt(image, 300 + r, 150) == 0, qPrintable(QString::number(r)));
    }

    void vignetteIsClearInTheMiddleAndDarkAtTheCorners()
    {
        SignLook look = SignLook::defaultLook();
        look.overlay = OverlayStyle::vignette;
        const QImage image = drawLayer(Layer::overlay, look, 400, 200);
        QCOMPARE(alphaAt(image, 200, 100), 0);
        QCOMPARE(alphaAt(image, 240, 100), 0); // inside 0.25 x min(w, h)
        // The upper limit follows from the strongest opacity: 0.55 x 255 = 140.25, so no more than
        // 141 after rounding.
        const int corner = alphaAt(image, 0, 0);
        // 0.7 x max(w, h) = 280 is beyond the corner's distance of 224: nearly the full 0.55.
        QVERIFY2(corner > 100 && corner <= 141, qPrintable(QString::number(corner)));
        // The middle of the right edge is about 200 from the centre and the corner about 224, so
        // the edge must be lighter.
        QVERIFY(alphaAt(image, 399, 100) < corner);
        QCOMPARE(qRed(image.pixel(0, 0)), 0);
    }

    void scanlinesAndGridLines()
    {
        SignLook look = SignLook::defaultLook();
        look.overlay = OverlayStyle::scanlines;
        const QImage lines = drawLayer(Layer::overlay, look, 50, 40);
        // One row in four is painted, at y = 0, 4, 8 and so on, with alpha 51, a fifth of 255. The
        // rows between must be exactly clear, so the lines may not be blurred by antialiasing.
        for (int y = 0; y < 40; ++y)
            QCOMPARE(alphaAt(lines, 10, y), y % 4 == 0 ? 51 : 0);

        // The look still has its scanlines, but drawLayer paints only the pattern here, so they
        // cannot disturb the grid.
        look.backgroundStyle = BackgroundStyle::grid;
        const QImage grid = drawLayer(Layer::pattern, look, 100, 60);
        // The line at 36 falls between pixels 35 and 36, so either may be lit, while 37 must
        // already be clear. The second pair of checks repeats this for the horizontal line.
        QVERIFY(alphaAt(grid, 37, 5) == 0 && alphaAt(grid, 37, 30) == 0);
        QVERIFY(alphaAt(grid, 36, 5) > 0 || alphaAt(grid, 35, 5) > 0);
        QVERIFY(alphaAt(grid, 5, 36) > 0 || alphaAt(grid, 5, 35) > 0);
    }

    void rainbowFrameSegmentColours()
    {
        SignLook look = SignLook::defaultLook();
        look.frame = FrameStyle::rainbow;
        // M is 8...128 by 8...68: every edge has six segments of a sixth of its length.
        const QImage image = drawLayer(Layer::frame, look, 136, 76);
        // name() gives #rrggbb without alpha, so both sides are compared as 8-bit channels.
        const auto colourAt = [&](int x, int y) { return QColor(image.pixel(x, y)).name(); };
        // Horizontal segments are 120 / 6 = 20 long and vertical ones 10. x = 18 is the middle of
        // 8 to 28, and x = 38 the middle of 28 to 48. Each edge starts one colour later than the
        // one before it, going clockwise, so segment 0 on the right has the colour of segment 1 on
        // top.
        QCOMPARE(colourAt(18, 8), QColor::fromRgbF(1, 0.25f, 0.35f).name()); // top, segment 0: colour 0
        QCOMPARE(colourAt(38, 8), QColor::fromRgbF(1, 0.55f, 0.15f).name()); // top, segment 1: colour 1
        QCOMPARE(colourAt(128, 12), QColor::fromRgbF(1, 0.55f, 0.15f).name()); // right, segment 0: colour 1
        QCOMPARE(colourAt(118, 68), QColor::fromRgbF(1, 0.9f, 0.2f).name()); // bottom from the right: colour 2
        QCOMPARE(colourAt(8, 64), QColor::fromRgbF(0.3f, 0.9f, 0.35f).name()); // left from the bottom: colour 3
    }

    void framesStayOutsideTheirTextArea_data()
    {
        QTest::addColumn<int>("frame");
        // Taking the cases from the enum gives a newly added frame style a row without editing
        // this table. none is left out because it would fail the check that something was drawn.
        for (const FrameStyle frame : allCases<FrameStyle>()) {
            // retro washes its whole inside on purpose.
            if (frame != FrameStyle::none && frame != FrameStyle::retro)
                QTest::addRow("%s", rawString(frame).data()) << int(frame);
        }
    }
    void framesStayOutsideTheirTextArea()
    {
        QFETCH(int, frame);
        const SignLook look = lookWith(Layer::frame, frame);
        const QImage image = drawLayer(Layer::frame, look, 240, 140);
        // toAlignedRect rounds outward, so a pixel only partly covered by the text area counts as
        // inside it.
        const QRect area = textAreaRect(look, 240, 140, 0).toAlignedRect();
        bool frameDrawn = false;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const bool lit = alphaAt(image, x, y) > 0;
                frameDrawn = frameDrawn || lit;
                if (lit && area.contains(x, y))
                    QFAIL(qPrintable(QStringLiteral("frame pixel at %1,%2 inside the text area").arg(x).arg(y)));
            }
        }
        QVERIFY(frameDrawn);
    }
};

// Painting shapes on a QImage needs no GUI application, so the core application of the guiless
// main is enough.
QTEST_GUILESS_MAIN(TestDecorations)
#include "tst_decorations.moc"

/*
 * Paints the decorations of a sign: background patterns and motions, overlays and frames. The
 * public draw functions pick a helper by the style in the SignLook, and the helpers build paths
 * that go through strokePath and fillPath; rectangle overlays and the vignette call QPainter
 * directly. fillPath splits a translucent shape into groups, paints each opaquely into a scratch
 * image and lays that on the target with the colour's opacity. Movement is computed from `t`
 * alone, so any time can be drawn in any order. The scratch image is the only state that changes
 * from call to call, and each thread has its own.
 */
#include "decorations.h"

#include "geometry.h"
#include "pixelops.h"

#include <QPainterPath>
#include <QPainterPathStroker>
#include <QRadialGradient>

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

namespace Decorations {

namespace {

constexpr double pi = std::numbers::pi;

// Steps from `from` by `step` while the value stays <= `to` (or < `to` when `inclusive` is false). Each value is
// computed from its index so that long runs do not gather rounding error.
template <typename F> void steps(double from, double step, double to, bool inclusive, F&& body)
{
    // An infinite bound would keep the loop running for ever, and a zero or NaN step would too, so
    // these draw nothing. From 0 by 18 to 36, the values are 0, 18, 36 when inclusive and 0, 18
    // when not.
    if (!(step > 0) || !std::isfinite(from) || !std::isfinite(to))
        return;
    for (long i = 0;; ++i) {
        const double v = from + double(i) * step;
        if (inclusive ? v > to : v >= to)
            break;
        body(v);
    }
}

QColor rgb(double r, double g, double b, double a = 1)
{
    return QColor::fromRgbF(float(r), float(g), float(b), float(a));
}

QColor white(double a = 1)
{
    return rgb(1, 1, 1, a);
}

QColor black(double a = 1)
{
    return rgb(0, 0, 0, a);
}

// Ends in fillPath by way of strokePath, so a translucent line gets the same layered painting as a
// filled shape.
void stroke(QPainter& p, const QPainterPath& path, const QColor& color, double width)
{
    strokePath(p, path, color, width);
}

void fill(QPainter& p, const QPainterPath& path, const QColor& color)
{
    fillPath(p, path, color);
}

// Reused between calls; frames are drawn on one thread at a time.
QImage& scratch(QSize atLeast)
{
    thread_local QImage image;
    // The image only grows, each side by itself: a request for 100 x 20 after one for 30 x 50
    // gives 100 x 50. A caller may thus get more than it asked for, with the pixels of the last
    // use still in it, and must clear and clip its own part.
    if (image.width() < atLeast.width() || image.height() < atLeast.height()) {
        image = QImage(atLeast.expandedTo(image.size()), QImage::Format_ARGB32_Premultiplied);
    }
    return image;
}

// Takes the top left corner and the diameter, unlike centredCircle, which takes the centre and the
// radius.
QPainterPath circleAt(double x, double y, double size)
{
    QPainterPath path;
    path.addEllipse(QRectF(x, y, size, size));
    return path;
}

QPainterPath centredCircle(QPointF centre, double radius)
{
    QPainterPath path;
    path.addEllipse(centre, radius, radius);
    return path;
}

QPainterPath rounded(const QRectF& rect, double radius)
{
    return Geometry::continuousRoundedRect(rect, radius);
}

// A negative `n` moves the edges inwards, which the frames use for their inner lines.
QRectF outset(const QRectF& r, double n)
{
    return r.adjusted(-n, -n, n, n);
}

void drawStars(QPainter& p, double w, double h)
{
    // The large angle step scatters the stars, yet the places depend on the canvas size alone, so
    // they are the same in each frame. Sine and cosine are mapped from -1..1 to the full width and
    // height, and the diameters cycle through 1, 2 and 3.
    for (int j = 0; j < 40; ++j) {
        const double a = 17.13 * j;
        fill(p, circleAt(w * (std::sin(a) + 1) / 2, h * (std::cos(1.3 * a) + 1) / 2, (j % 3) + 1), white(0.35));
    }
}

void drawGrid(QPainter& p, double w, double h)
{
    // All lines share one path, so a crossing is painted once and is no brighter than the lines.
    QPainterPath path;
    steps(0, 18, w, true, [&](double x) {
        path.moveTo(x, 0);
        path.lineTo(x, h);
    });
    steps(0, 18, h, true, [&](double y) {
        path.moveTo(0, y);
        path.lineTo(w, y);
    });
    stroke(p, path, white(0.08), 1);
}

void drawNeonWave(QPainter& p, double w, double h, double t, const QColor& c)
{
    QPainterPath path;
    path.moveTo(0, 0);
    // A crest is about 176 points long (28 times two pi) and moves left as `t` grows. The straight
    // pieces of 4 points are short enough to look curved.
    steps(0, 4, w, true, [&](double x) { path.lineTo(x, h / 2 + 24 * std::sin(t + x / 28)); });
    stroke(p, path, withOpacity(c, 0.35), 3);
}

void drawPulse(QPainter& p, double w, double h, double t, const QColor& c)
{
    // Swings between 0 and half the shorter side: on a 200 x 100 canvas, between 0 and 50.
    const double radius = std::min(w, h) * (std::sin(t) + 1) * 0.25;
    stroke(p, centredCircle({ w / 2, h / 2 }, radius), withOpacity(c, 0.25), 4);
}

void drawStripes(QPainter& p, double w, double h)
{
    // Each stripe falls to the right by as much as it goes down, so those that cross the lower
    // left corner have to start up to `h` left of the canvas. With w = 100 and h = 50 the starts
    // run from -50 to 146.
    const double first = -std::floor(h);
    steps(first, 28, std::floor(w + h), false, [&](double x0) {
        QPainterPath path;
        path.moveTo(x0, 0);
        path.lineTo(x0 + h, h);
        // Stroked one at a time: in a single path the boxes of neighbouring stripes would touch,
        // and fillPath would join them into one group as large as the canvas.
        stroke(p, path, white(0.05), 10);
    });
}

void drawAurora(QPainter& p, double w, double h, double t)
{
    for (int j = 0; j < 3; ++j) {
        const double y0 = h * (0.25 + 0.2 * j);
        QPainterPath path;
        path.moveTo(0, y0);
        steps(0, 8, w, true, [&](double x) { path.lineTo(x, y0 + 18 * std::sin(t + x / 40 + j)); });
        stroke(p, path, withOpacity(hsb(0.55 + 0.1 * j, 0.7, 1), 0.25), 8);
    }
}

void drawStarWars(QPainter& p, double w, double h, double t)
{
    // The parts are translucent, so their order shows: nebulae at the back, then glow and stars,
    // then streaks. Drawing the parts separately gives the same picture only in this order.
    for (int k = 0; k < 3; ++k)
        StarWars::drawNebula(p, w, h, k, StarWars::nebulaOffset(t, k));
    StarWars::drawStill(p, w, h);
    StarWars::drawStreaks(p, w, h, t);
}

void drawVignette(QPainter& p, double w, double h)
{
    // On 400 x 200 the middle is clear up to 50 points and darkens until 280; the corners, about
    // 224 away, get roughly 0.41 of black. On a square the corners lie just past the outer radius,
    // where the pad spread holds 0.55.
    const double inner = 0.25 * std::min(w, h);
    const double outer = 0.7 * std::max(w, h);
    if (!(outer > 0))
        return;
    QRadialGradient gradient(QPointF(w / 2, h / 2), outer);
    gradient.setColorAt(std::clamp(inner / outer, 0.0, 1.0), black(0));
    gradient.setColorAt(1, black(0.55));
    gradient.setSpread(QGradient::PadSpread);
    p.fillRect(QRectF(0, 0, w, h), gradient);
}

void drawDashedFrame(QPainter& p, const QRectF& m)
{
    // The round caps add half the width at each end, so a dash of 12 shows as 15 and a gap of 8 as
    // 5.
    QPainterPathStroker stroker;
    stroker.setWidth(3);
    stroker.setCapStyle(Qt::RoundCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(10);
    // The stroker reads dash lengths in units of the stroke width; the dashes are 12 and 8 points long.
    stroker.setDashPattern(QList<qreal> { 12.0 / 3, 8.0 / 3 });
    stroker.setDashOffset(0);
    fill(p, stroker.createStroke(rounded(m, 8)), white(0.7));
}

void drawDottedFrame(QPainter& p, const QRectF& m, const QColor& c)
{
    QPainterPath path;
    // The dots start and stop at least 10 points from the corners, which stay empty. On a canvas
    // 100 wide, `m` runs from 8 to 92 and the dots sit at 18, 28 and so on to 78.
    steps(m.left() + 10, 10, m.right() - 10, true, [&](double x) {
        path.addEllipse(QPointF(x, m.top()), 2.2, 2.2);
        path.addEllipse(QPointF(x, m.bottom()), 2.2, 2.2);
    });
    steps(m.top() + 10, 10, m.bottom() - 10, true, [&](double y) {
        path.addEllipse(QPointF(m.left(), y), 2.2, 2.2);
        path.addEllipse(QPointF(m.right(), y), 2.2, 2.2);
    });
    fill(p, path, c);
}

void drawLedFrame(QPainter& p, const QRectF& m, const QColor& c)
{
    QPainterPath path;
    const double left = m.left(), right = m.right(), top = m.top(), bottom = m.bottom();
    // Cells are 8 long with gaps of 2, and the last one is cut at the edge: with `m` from 8 to 92
    // the cell at 88 is only 4 wide. The side columns start 10 lower, clear of the top row.
    steps(left, 10, right, false, [&](double x) {
        path.addRect(QRectF(x, top, std::min(right - x, 8.0), 5));
        path.addRect(QRectF(x, bottom - 5, std::min(right - x, 8.0), 5));
    });
    steps(top + 10, 10, bottom - 10, false, [&](double y) {
        path.addRect(QRectF(left, y, 5, std::min(bottom - y, 8.0)));
        path.addRect(QRectF(right - 5, y, 5, std::min(bottom - y, 8.0)));
    });
    fill(p, path, withOpacity(c, 0.9));
    stroke(p, rounded(outset(m, -7), 2), white(0.25), 1);
}

void drawRainbowFrame(QPainter& p, const QRectF& m)
{
    static const std::array<QColor, 6> colours { rgb(1, 0.25, 0.35), rgb(1, 0.55, 0.15), rgb(1, 0.9, 0.2),
        rgb(0.3, 0.9, 0.35), rgb(0.2, 0.75, 1), rgb(0.55, 0.35, 1) };
    const std::array<std::pair<QPointF, QPointF>, 4> edges { {
        { m.topLeft(), m.topRight() },
        { m.topRight(), m.bottomRight() },
        { m.bottomRight(), m.bottomLeft() },
        { m.bottomLeft(), m.topLeft() },
    } };
    // Goes clockwise round the frame, six pieces to an edge, each edge starting one colour later
    // than the one before. The top ends with colour 5 and the right edge starts with colour 1.
    for (int e = 0; e < 4; ++e) {
        const auto [from, to] = edges[e];
        for (int k = 0; k < 6; ++k) {
            QPainterPath path;
            path.moveTo(from + (to - from) * (k / 6.0));
            path.lineTo(from + (to - from) * ((k + 1) / 6.0));
            stroke(p, path, colours[(e + k) % 6], 5);
        }
    }
}

void drawTapeFrame(QPainter& p, const QRectF& m)
{
    stroke(p, rounded(m, 4), rgb(1, 0.86, 0.1), 10);
    QPainterPath marks;
    const double left = m.left(), right = m.right(), top = m.top(), bottom = m.bottom();
    // The yellow band reaches 5 points to either side of `m`; the marks run from 2 outside to 5
    // inside, so they lie across it.
    steps(left, 14, right, false, [&](double x) {
        marks.moveTo(x, top - 2);
        marks.lineTo(x + 8, top + 5);
        marks.moveTo(x, bottom + 2);
        marks.lineTo(x + 8, bottom - 5);
    });
    steps(top, 14, bottom, false, [&](double y) {
        marks.moveTo(left - 2, y);
        marks.lineTo(left + 5, y + 8);
        marks.moveTo(right + 2, y);
        marks.lineTo(right - 5, y + 8);
    });
    stroke(p, marks, black(0.85), 2);
}

} // namespace

namespace {

// The device boxes of groups of subpaths whose boxes touch: apart, they can be drawn one group at a time, each
// through a scratch picture no larger than it needs.
std::vector<std::pair<QRect, QPainterPath>> clusters(const QPainterPath& path, const QTransform& device, QRect bounds)
{
    // Subpaths in one group are filled together, so where they overlap the colour is laid on once.
    // Filled apart, a translucent colour would show twice there.
    std::vector<std::pair<QRect, QPainterPath>> groups;
    const auto flush = [&](QPainterPath& sub) {
        if (sub.isEmpty())
            return;
        // The control point box surely holds the curve, though it may be larger. The extra pixel
        // on each side leaves room for antialiased edges, and what lies outside `bounds` is
        // dropped.
        QRect box = device.mapRect(sub.controlPointRect()).toAlignedRect().adjusted(-1, -1, 1, 1) & bounds;
        if (box.isEmpty()) {
            sub = QPainterPath();
            return;
        }
        // A new path has the odd-even rule, while stroke outlines need the winding rule, or their
        // overlaps would become holes. The rule is set here each time because `sub` is replaced
        // after each flush.
        sub.setFillRule(path.fillRule());
        // Merge with every group it touches.
        for (auto it = groups.begin(); it != groups.end();) {
            if (it->first.intersects(box)) {
                // The box grows as groups are taken in: with groups at 0-10 and 20-30, a new one
                // at 8-22 first becomes 0-22, then meets the second and ends as 0-30.
                box |= it->first;
                sub.addPath(it->second);
                it = groups.erase(it);
            } else {
                ++it;
            }
        }
        groups.emplace_back(box, sub);
        sub = QPainterPath();
    };
    QPainterPath sub;
    for (int i = 0; i < path.elementCount(); ++i) {
        const QPainterPath::Element e = path.elementAt(i);
        if (e.isMoveTo()) {
            flush(sub);
            sub.moveTo(e);
        } else if (e.isLineTo()) {
            sub.lineTo(e);
        } else if (e.isCurveTo()) {
            // A curve takes three elements: the first control point, the second, and the end
            // point.
            const QPainterPath::Element c2 = path.elementAt(i + 1);
            const QPainterPath::Element end = path.elementAt(i + 2);
            sub.cubicTo(e, c2, end);
            i += 2;
        }
    }
    // A subpath is flushed by the move that starts the next one, so the last needs its own call.
    flush(sub);
    return groups;
}

} // namespace

void fillPath(QPainter& p, const QPainterPath& path, const QColor& color)
{
    if (path.isEmpty() || color.alpha() == 0)
        return;
    // Has to be read before resetTransform below, since the groups are still mapped with it.
    const QTransform device = p.deviceTransform();
    QPaintDevice* target = p.device();
    // The layered way works in whole device pixels, so it needs a pixel ratio of 1 and a transform
    // without rotation or shear. It also always paints antialiased and source-over, so other
    // painter settings go to QPainter itself, as do opaque colours, which gain nothing from a
    // layer.
    const bool plain = color.alpha() < 255 && target && target->devicePixelRatio() == 1
        && device.type() <= QTransform::TxScale && p.compositionMode() == QPainter::CompositionMode_SourceOver
        && p.testRenderHint(QPainter::Antialiasing);
    if (!plain) {
        p.fillPath(path, color);
        return;
    }
    QColor opaque = color;
    opaque.setAlpha(255);
    p.save();
    p.resetTransform();
    // The colour's alpha multiplies the opacity already set: 0.35 under a painter at 0.5 gives
    // 0.175. The restore at the end puts back both opacity and transform.
    p.setOpacity(p.opacity() * color.alphaF());
    for (const auto& [box, group] : clusters(path, device, QRect(0, 0, target->width(), target->height()))) {
        // A group as large as a 4K canvas (the starWars streaks) goes through the scratch picture a band of rows at
        // a time, so that the picture stays a few megabytes.
        const int bandRows = std::max(80, int((qsizetype(1) << 20) / std::max(box.width(), 1)));
        // A box 3840 wide gets bands of 273 rows, about 4 MB, so 2160 rows take 8 bands. Boxes
        // wider than about 13100 pixels keep the minimum of 80 rows.
        for (int top = 0; top < box.height(); top += bandRows) {
            const QRect band(box.x(), box.y() + top, box.width(), std::min(bandRows, box.height() - top));
            QImage& layer = scratch(band.size());
            {
                // An opaque colour takes Qt's plain span loop; only the laying on below blends.
                QPainter lp(&layer);
                // Source mode replaces the pixels left by the last band; laying transparent over
                // them would change nothing.
                lp.setCompositionMode(QPainter::CompositionMode_Source);
                lp.fillRect(QRect(QPoint(0, 0), band.size()), Qt::transparent);
                lp.setCompositionMode(QPainter::CompositionMode_SourceOver);
                lp.setClipRect(QRect(QPoint(0, 0), band.size()));
                lp.setRenderHint(QPainter::Antialiasing);
                // Maps to device pixels first and then shifts by the band's corner, so device
                // column 120 lands in column 20 of a band that starts at 100. In the other order
                // the shift would be scaled too.
                lp.setTransform(device * QTransform::fromTranslate(-band.x(), -band.y()));
                lp.fillPath(group, opaque);
            }
            // In bands of fewer rows than Qt needs before it splits a blend across threads.
            constexpr int blend = 80;
            // The slices meet without overlapping, so no row is blended twice: 273 rows go as 80,
            // 80, 80 and 33.
            for (int y = 0; y < band.height(); y += blend)
                p.drawImage(band.topLeft() + QPoint(0, y), layer,
                    QRect(0, y, band.width(), std::min(blend, band.height() - y)));
        }
    }
    p.restore();
}

void strokePath(QPainter& p, const QPainterPath& path, const QColor& color, double width)
{
    // Turns the line into an outline in the painter's own units, so `width` scales with the
    // painter. A line that crosses itself is filled as one shape, without darker crossings.
    QPainterPathStroker stroker;
    stroker.setWidth(width);
    stroker.setCapStyle(Qt::FlatCap);
    stroker.setJoinStyle(Qt::MiterJoin);
    stroker.setMiterLimit(10);
    // Curves are flattened finely enough for the device, as QPainter's own stroking does.
    const double scale = std::sqrt(std::abs(p.deviceTransform().determinant()));
    // Allows an error of about 0.1 device pixels: at scale 2 the threshold is 0.05. The lower
    // limit avoids a division by zero when the transform is singular.
    stroker.setCurveThreshold(0.1 / std::max(scale, 1e-3));
    fillPath(p, stroker.createStroke(path), color);
}

QColor decorationColor(const SignLook& look)
{
    return look.sunlight ? white() : look.textColor.toQColor();
}

QColor withOpacity(QColor color, double factor)
{
    return PixelOps::withOpacity(color, factor);
}

QColor hsb(double hue, double saturation, double brightness)
{
    // NaN is tested first because clamp would hand it back unchanged.
    const auto unit = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
    return QColor::fromHsvF(float(PixelOps::frac(hue)), float(unit(saturation)), float(unit(brightness)));
}

bool isStaticPattern(BackgroundStyle style)
{
    // Has to agree with drawBackgroundPattern: true for the styles whose drawing there does not
    // use `t`. A style moved to a helper that takes the time must move to the other group here. A
    // value outside the enum counts as moving.
    switch (style) {
    case BackgroundStyle::none:
    case BackgroundStyle::stars:
    case BackgroundStyle::grid:
    case BackgroundStyle::stripes:
    case BackgroundStyle::spark:
        return true;
    case BackgroundStyle::neonWave:
    case BackgroundStyle::pulse:
    case BackgroundStyle::aurora:
    case BackgroundStyle::starWars:
        return false;
    }
    return false;
}

void drawBackgroundPattern(QPainter& p, double w, double h, double t, const SignLook& look)
{
    switch (look.backgroundStyle) {
    case BackgroundStyle::none:
        return;
    case BackgroundStyle::stars:
    case BackgroundStyle::spark:
        drawStars(p, w, h);
        return;
    case BackgroundStyle::grid:
        drawGrid(p, w, h);
        return;
    case BackgroundStyle::neonWave:
        drawNeonWave(p, w, h, t, decorationColor(look));
        return;
    case BackgroundStyle::pulse:
        drawPulse(p, w, h, t, decorationColor(look));
        return;
    case BackgroundStyle::stripes:
        drawStripes(p, w, h);
        return;
    case BackgroundStyle::aurora:
        drawAurora(p, w, h, t);
        return;
    case BackgroundStyle::starWars:
        drawStarWars(p, w, h, t);
        return;
    }
}

void drawBackgroundMotion(QPainter& p, double w, double h, double t, const SignLook& look)
{
    switch (look.backgroundMotion) {
    case BackgroundMotion::none:
        return;
    case BackgroundMotion::driftingStars:
        // fmod by a width of 0 would give NaN positions.
        if (!(w > 0))
            return;
        for (int j = 0; j < 24; ++j) {
            // The x position works out as 77 j + 6 t, wrapped at the width, so the stars drift
            // right by 6 points per unit of time while they swing up and down. At t = 0 on a
            // canvas 100 wide, star 2 is at 154 - 100 = 54.
            const double a = 0.15 * t + j;
            fill(p, circleAt(std::fmod(37 * j + 40 * a, w), h * (std::sin(a) + 1) / 2, 2), white(0.5));
        }
        return;
    case BackgroundMotion::expandingRings: {
        // Runs from 0 up to 3 and starts over. With a shorter side of 90, phase 1 gives radii of
        // 30, 60 and 90.
        const double phase = std::fmod(t, 3);
        const QColor c = withOpacity(decorationColor(look), 0.2);
        for (int j = 0; j < 3; ++j)
            stroke(p, centredCircle({ w / 2, h / 2 }, std::min(w, h) * (phase + j) / 3), c, 2);
        return;
    }
    case BackgroundMotion::easingGrid: {
        // Shifts the vertical lines by up to 8 points either way; the pattern has no horizontal
        // ones.
        const double f = 8 * std::sin(0.7 * t);
        QPainterPath path;
        steps(f, 22, w, true, [&](double x) {
            path.moveTo(x, 0);
            path.lineTo(x, h);
        });
        stroke(p, path, white(0.08), 1);
        return;
    }
    case BackgroundMotion::floatingBlobs: {
        const QColor c = withOpacity(hsb(0.8, 0.5, 1), 0.12);
        // The -30 and -20 centre each 60 x 40 blob on its point. The centres rest at 20, 40, 60
        // and 80 percent of the width and sway by 20 across and 30 down, at different speeds.
        for (int k = 0; k < 4; ++k) {
            QPainterPath path;
            path.addEllipse(QRectF(
                w * (0.2 + 0.2 * k) + 20 * std::sin(t + k) - 30, h / 2 + 30 * std::cos(0.8 * t + k) - 20, 60, 40));
            fill(p, path, c);
        }
        return;
    }
    }
}

void drawOverlay(QPainter& p, double w, double h, const SignLook& look)
{
    switch (look.overlay) {
    case OverlayStyle::none:
        return;
    case OverlayStyle::vignette:
        drawVignette(p, w, h);
        return;
    case OverlayStyle::scanlines:
        steps(0, 4, h, true, [&](double y) { p.fillRect(QRectF(0, y, w, 1), black(0.2)); });
        return;
    case OverlayStyle::sparkle: {
        // Whole sizes of at least 1 keep the remainders below from dividing by zero. On 200 x 100,
        // sparkle 5 is at 235 % 200 = 35 and 365 % 100 = 65.
        const long W = long(std::floor(std::max(w, 1.0)));
        const long H = long(std::floor(std::max(h, 1.0)));
        for (long k = 0; k < 12; ++k)
            fill(p, circleAt(double((47 * k) % W), double((73 * k) % H), 3), white(0.4));
        return;
    }
    case OverlayStyle::softGlow:
        p.fillRect(QRectF(0, 0, w, h), withOpacity(decorationColor(look), 0.08));
        return;
    }
}

void drawFrame(QPainter& p, double w, double h, const SignLook& look)
{
    // Strokes are centred on their path, so the inset of 8 leaves room for their outer half. The
    // neon halo, 2 out and 10 wide, ends 1 point inside the canvas; the widest glow ring, 4 out
    // and 16 wide, loses its outer 4 points.
    const QRectF m = QRectF(0, 0, w, h).adjusted(8, 8, -8, -8);
    const QColor c = decorationColor(look);
    switch (look.frame) {
    case FrameStyle::none:
        return;
    case FrameStyle::thin:
        stroke(p, rounded(m, 8), white(0.5), 2);
        return;
    case FrameStyle::neon:
        stroke(p, rounded(outset(m, 2), 12), withOpacity(c, 0.35), 10);
        stroke(p, rounded(m, 10), c, 4);
        return;
    case FrameStyle::double_:
        stroke(p, rounded(m, 8), white(0.7), 2);
        stroke(p, rounded(outset(m, -6), 6), white(0.4), 1);
        return;
    case FrameStyle::comic:
        stroke(p, rounded(m, 4), c, 5);
        stroke(p, rounded(outset(m, -5), 2), white(0.85), 2);
        return;
    case FrameStyle::dashed:
        drawDashedFrame(p, m);
        return;
    case FrameStyle::dotted:
        drawDottedFrame(p, m, c);
        return;
    case FrameStyle::glow:
        // From wide and faint to narrow and full, so that the bright line ends up on top of its
        // halo.
        stroke(p, rounded(outset(m, 4), 14), withOpacity(c, 0.18), 16);
        stroke(p, rounded(outset(m, 1), 12), withOpacity(c, 0.45), 8);
        stroke(p, rounded(m, 10), c, 3);
        return;
    case FrameStyle::gold: {
        const QColor light = rgb(1, 0.82, 0.28);
        // The light line of 3 on the dark one of 8 leaves 2.5 points of dark gold showing on each
        // side.
        stroke(p, rounded(m, 10), rgb(0.72, 0.5, 0.08), 8);
        stroke(p, rounded(m, 10), light, 3);
        stroke(p, rounded(outset(m, -7), 6), withOpacity(light, 0.7), 1.5);
        return;
    }
    case FrameStyle::led:
        drawLedFrame(p, m, c);
        return;
    case FrameStyle::rainbow:
        drawRainbowFrame(p, m);
        return;
    case FrameStyle::tape:
        drawTapeFrame(p, m);
        return;
    case FrameStyle::retro: {
        const QPainterPath outer = rounded(outset(m, 2), 18);
        // Tints the whole inside of the sign, not just the border.
        fill(p, outer, white(0.08));
        stroke(p, outer, white(0.35), 10);
        stroke(p, rounded(m, 12), black(0.55), 6);
        stroke(p, rounded(outset(m, -5), 8), withOpacity(c, 0.8), 2);
        return;
    }
    }
}

namespace StarWars {

namespace {
// Centres as fractions of the height. The index is not checked anywhere, so `k` must be 0, 1 or 2,
// here and in drawNebula's colours.
constexpr double nebulaCentres[3] = { 0.28, 0.55, 0.72 };
} // namespace

double nebulaOffset(double t, int k)
{
    // Up to 18 points up or down, one swing in about 35 units of time; `k` keeps the three out of
    // step.
    return 18 * std::sin(0.18 * t + k);
}

double nebulaTop(double h, int k)
{
    // Half of nebulaHeight above the centre, so the 0.18 must stay half of the 0.36 there. With h
    // = 100, nebula 0 covers 10 to 46 before its offset.
    return nebulaCentres[k] * h - 0.18 * h;
}

double nebulaHeight(double h)
{
    return 0.36 * h;
}

void drawNebula(QPainter& p, double w, double h, int k, double offset)
{
    static const std::array<QColor, 3> colours { rgb(0.12, 0.18, 0.55, 0.22), rgb(0.35, 0.08, 0.42, 0.16),
        rgb(0.05, 0.35, 0.48, 0.14) };
    QPainterPath path;
    // The ellipse reaches 40 points past both sides, so its pointed ends stay out of sight.
    path.addEllipse(QRectF(-40, nebulaTop(h, k) + offset, w + 80, nebulaHeight(h)));
    fill(p, path, colours[k]);
}

void drawStill(QPainter& p, double w, double h)
{
    QPainterPath glow;
    // Centred at half the width and 0.52 of the height, the point the streaks fly out from; the
    // two have to move together.
    glow.addEllipse(QRectF(w / 2 - 28, 0.52 * h - 18, 56, 36));
    fill(p, glow, rgb(0.55, 0.75, 1, 0.18));

    QPainterPath stars;
    for (int i = 0; i < 36; ++i) {
        const double b = 19.7 * i;
        const double size = i % 4 == 0 ? 2 : 1;
        stars.addEllipse(QRectF(w * (std::sin(1.1 * b) + 1) / 2, h * (std::cos(0.87 * b) + 1) / 2, size, size));
    }
    fill(p, stars, white(0.45));
}

void drawStreaks(QPainter& p, double w, double h, double t)
{
    const double diagonal = std::hypot(w, h);
    const QPointF centre(w / 2, 0.52 * h);
    QPainterPath path;
    for (int i = 0; i < 18; ++i) {
        // The 18 rays are 20 degrees apart and turn slowly together.
        const double theta = 0.08 * t + i * pi / 9;
        // The 0.37 i staggers the rays and i % 5 gives them five speeds. With a diagonal of 1000,
        // a frac of 0 starts a streak 44 points from the centre and a frac near 1 at about 456;
        // each is 66 long. The 0.08 keeps the centre itself free.
        const double r0 = 0.55 * diagonal * (0.75 * PixelOps::frac(0.37 * i + t * (0.55 + 0.07 * (i % 5))) + 0.08);
        const double r1 = r0 + 0.066 * diagonal;
        const QPointF direction(std::cos(theta), std::sin(theta));
        path.moveTo(centre + r0 * direction);
        path.lineTo(centre + r1 * direction);
    }
    stroke(p, path, rgb(0.75, 0.88, 1, 0.45), 1.5);
}

} // namespace StarWars

} // namespace Decorations

/*
 * Draws what an LED matrix shows at time t, one pixel per LED. matrixPicture takes one of two
 * paths: the panel path lays a text mask over a dimmed backdrop, and the averaged path renders the
 * whole sign large and averages it down. Both treat the matrix as a sign 160 points high, so sizes
 * and scrolling are worked out in points and divided back to LEDs. The panel path keeps its mask
 * and caches from frame to frame, so a PanelPicture holds state and is used by one thread at a
 * time.
 */
#include "panelpicture.h"

#include "framecomposer.h"
#include "ledtext.h"
#include "livetext.h"
#include "motion.h"
#include "pixelmask.h"
#include "signgeometry.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace {

// The sign height a panel is read as, in points: the editor's preview, as for the averaged picture.
constexpr double signPoints = 160;
// The finish flash of the play screen: white for 0.12 s after every 2 s.
constexpr double flashPeriod = 2.12;
constexpr double flashWhite = 0.12;

// Decides whether a frame needs the composed backdrop or just a fill. A background picture counts
// even when style and motion are both none.
bool hasBackdrop(const LEDRenderer& renderer)
{
    const SignLook& look = renderer.look;
    return look.backgroundStyle != BackgroundStyle::none || look.backgroundMotion != BackgroundMotion::none
        || renderer.backgroundImageData.has_value();
}

// Coverage is scaled by the colour's own alpha first; adding 127 rounds the division by 255 to
// nearest. Opaque 255 over 0 at coverage 128 gives (255 * 128 + 127) / 255 = 128, and full
// coverage of an opaque colour gives exactly that colour.
QRgb blend(QRgb under, const QColor& over, int coverage)
{
    const int a = std::clamp(int(std::lround(coverage * over.alphaF())), 0, 255);
    const auto mix = [a](int u, int o) { return (u * (255 - a) + o * a + 127) / 255; };
    return qRgb(mix(qRed(under), over.red()), mix(qGreen(under), over.green()), mix(qBlue(under), over.blue()));
}

} // namespace

// The match is exact and case-sensitive, so "Auto" gives nothing and the caller can report the
// name.
std::optional<LedFrameStyle> ledFrameStyleFromName(const QString& name)
{
    if (name == QLatin1String("auto"))
        return LedFrameStyle::automatic;
    if (name == QLatin1String("panel"))
        return LedFrameStyle::panel;
    if (name == QLatin1String("averaged"))
        return LedFrameStyle::averaged;
    return std::nullopt;
}

// With 16 rows, 50 % gives 8 rows, while 25 % gives 4 and is raised to 7. On a panel of 5 rows
// both bounds are 5; the inner min keeps the lower bound from passing the upper one, which
// std::clamp requires.
int PanelPicture::textRows(const SignLook& look, int panelRows)
{
    const double percent = std::min(SignGeometry::effectiveSizePercent(look), 100.0);
    const int rows = int(std::lround(panelRows * percent / 100));
    // Below seven rows letters stop being letters.
    return std::clamp(rows, std::min(panelRows, 7), panelRows);
}

const PixelMask& PanelPicture::mask() const
{
    // A static empty mask gives the reference something to point to before the first frame. A
    // reference to a real mask holds until a later draw replaces it.
    static const PixelMask none;
    return m_mask ? *m_mask : none;
}

QImage PanelPicture::backdrop(const LEDRenderer& renderer, QSize picture, double t)
{
    QImage image(picture, QImage::Format_RGB32);
    // A plain base colour is filled in at full strength; the dimming below applies to composed
    // backdrops.
    if (!hasBackdrop(renderer)) {
        image.fill(signBaseColor(renderer.look));
        return image;
    }
    // Made on first need, so a panel that shows plain colours does without them.
    if (!m_caches)
        m_caches = std::make_unique<FrameCaches>();
    constexpr int supersampling = 4;
    const double unit = signPoints / picture.height();
    // For 64 x 16 LEDs the unit is 10 points per LED, the sign 640 x 160 points and the scale 0.4,
    // so the large image is 256 x 64: 4 x 4 samples per LED.
    const QSizeF points(picture.width() * unit, signPoints);
    const double scale = supersampling / unit;
    QImage large(int(std::ceil(points.width() * scale)), int(std::ceil(points.height() * scale)), QImage::Format_RGB32);
    large.fill(Qt::black);
    {
        // The inner block ends the painter before the image is read.
        QPainter painter(&large);
        painter.scale(scale, scale);
        FrameComposer::composeBackdrop(renderer, *m_caches, painter, t, points.width(), points.height());
    }
    image = areaAverage(large, picture);
    // Dimmed, so that text at its full colour stands out from any pattern.
    for (int y = 0; y < image.height(); ++y) {
        // The division by 3 below drops the remainder: 255 becomes 85, and channel values of 1 or
        // 2 go dark.
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] = qRgb(qRed(line[x]) / 3, qGreen(line[x]) / 3, qBlue(line[x]) / 3);
    }
    return image;
}

QImage PanelPicture::draw(const LEDRenderer& renderer, QSize picture, double t)
{
    // The height is a divisor further on, and a time that is not finite would give positions that
    // cannot be turned into whole LEDs.
    if (picture.isEmpty() || !std::isfinite(t))
        return {};
    // Live text shows its value at this frame's moment, as on screen.
    SignLook expanded;
    if (LiveText::hasTokens(renderer.look.text)) {
        expanded = renderer.look;
        expanded.text = LiveText::expand(renderer.look.text, t + renderer.clockOffset);
    }
    // From here on the text and its settings come from this look; the copy was filled just when
    // there were tokens to expand.
    const SignLook& look = LiveText::hasTokens(renderer.look.text) ? expanded : renderer.look;
    // The second fmod brings negative times into the period: t = -0.05 becomes 2.07, which is past
    // 2.00 and so white. The flash comes before the blink test, so it shows even while the text is
    // hidden.
    if (look.finishEvent == FinishEvent::flash
        && std::fmod(std::fmod(t, flashPeriod) + flashPeriod, flashPeriod) >= flashPeriod - flashWhite) {
        QImage white(picture, QImage::Format_RGB32);
        white.fill(Qt::white);
        return white;
    }
    // Drawn before the blink test, so the background stays lit while the text is off.
    QImage image = backdrop(renderer, picture, t);
    if (!Motion::isTextVisible(t, look))
        return image;

    const QString text = SignGeometry::shownText(look);
    const int rows = textRows(look, picture.height());
    const QString key = maskCacheKey(look, text, rows);
    // Scrolling leaves the mask alone; it is rebuilt when the key changes, for instance as live
    // text moves on to a new value.
    if (!m_mask || key != m_maskKey) {
        m_mask = std::make_shared<const PixelMask>(buildPanelMask(look, text, rows));
        m_maskKey = key;
    }
    const PixelMask& mask = *m_mask;
    if (mask.isEmpty())
        return image;

    // The scroll law in points of a sign 160 points high, brought back to whole LEDs.
    const double unit = signPoints / picture.height();
    const QPointF at = Motion::scrollPosition(mask.width * unit, mask.height * unit, picture.width() * unit,
                           picture.height() * unit, t, look)
        / unit;
    // Floor of x + 0.5 rounds the same way on both sides of zero: -5.5 becomes -5 and 5.5 becomes
    // 6. A plain cast would hold column 0 for two LEDs' worth of travel.
    const int x0 = int(std::floor(at.x() + 0.5));
    const int y0 = int(std::floor(at.y() + 0.5));
    // Without bands one colour serves the whole text, which saves a lookup per pixel.
    const bool banded = look.textPalette != TextPalette::solid && !look.sunlight;
    const QColor solid = TextDrawing::ledColumnColour(look, 0, mask.width, t);
    // Takes mask coordinates. Clipping comes before mirroring, which maps the range onto itself:
    // on 64 columns x = 0 becomes 63. The colour goes by the mask column, so the bands travel with
    // the text.
    const auto light = [&](int mx, int my, int coverage) {
        const int x = x0 + mx, y = y0 + my;
        if (x < 0 || y < 0 || x >= picture.width() || y >= picture.height())
            return;
        const int px = look.mirror ? picture.width() - 1 - x : x;
        const int py = look.flipVertical ? picture.height() - 1 - y : y;
        QRgb& pixel = reinterpret_cast<QRgb*>(image.scanLine(py))[px];
        pixel = blend(pixel, banded ? TextDrawing::ledColumnColour(look, mx, mask.width, t) : solid, coverage);
    };
    if (look.mode == RenderMode::hd) {
        for (int my = 0; my < mask.height; ++my) {
            for (int mx = 0; mx < mask.width; ++mx) {
                if (const int coverage = mask.bits[std::size_t(my) * std::size_t(mask.width) + std::size_t(mx)])
                    light(mx, my, coverage);
            }
        }
    } else {
        // Visits just the lit points, each at full coverage, so dark parts of the mask cost
        // nothing.
        for (const QPoint& point : mask.litPoints)
            light(point.x(), point.y(), 255);
    }
    return image;
}

// Needs at least one row, since the unit divides by the height. For 192 x 96 LEDs the sign is 320
// x 160 points at a scale of 2.4, four samples per LED each way.
QImage averagedMatrixPicture(const LEDRenderer& renderer, QSize picture, double t)
{
    constexpr int supersampling = 4;
    // Composed as a sign 160 points high (the editor's preview) of the matrix's shape, then averaged to one pixel
    // per LED.
    const double unit = signPoints / picture.height();
    // The floor of 1 is for very narrow pictures: 1 x 400 LEDs would otherwise round to a width of
    // 0.
    const QSize points(std::max(1, int(std::lround(picture.width() * unit))), int(signPoints));
    const QImage large = renderFrame(renderer, points, supersampling / unit, t, 0);
    return areaAverage(large, picture);
}

QImage matrixPicture(const LEDRenderer& renderer, const LedLayout& layout, double t, LedFrameStyle style)
{
    const QSize picture = layout.pictureSize();
    // Settled first, so the code below meets a definite style: 95 rows give panel, 96 give
    // averaged. A style the caller names is kept whatever the height.
    if (style == LedFrameStyle::automatic)
        style = picture.height() >= PanelPicture::averagedFromRows ? LedFrameStyle::averaged : LedFrameStyle::panel;
    if (style == LedFrameStyle::averaged)
        return averagedMatrixPicture(renderer, picture, t);
    // One per thread: the app's LED output and the tool each draw on one thread, frame after frame.
    thread_local PanelPicture panel;
    return panel.draw(renderer, picture, t);
}

#include "ledtext.h"

#include "dotsprites.h"
#include "framecaches.h"
#include "motion.h"
#include "palette.h"
#include "pixelmask.h"
#include "pixelops.h"
#include "rowbands.h"
#include "signgeometry.h"

#include <QImage>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <vector>

namespace TextDrawing {

namespace {

constexpr int bandCount = 12;
constexpr double glowOpacity = 0.28;
constexpr double shadowOpacity = 0.45;

//! Everything a frame of LED text needs, worked out once before any dot is drawn.
struct Plan
{
    std::shared_ptr<const PixelMask> mask;
    double pitch = 0; // R
    QPointF origin; // (x0, y0)
    double litDiameter = 0; // d
    double glowDiameter = 0; // g
    PixelShape shape = PixelShape::circle;
    bool solid = true;
    QColor colour; // the text colour (solid)
    std::array<QColor, bandCount> bands;
    bool glow = false;
    bool shadow = false;
    double w = 0;
    double h = 0;
    double t = 0;
};

bool planFrame(Plan& plan, double w, double h, double t, QPointF drift, const SignLook& look, FrameCaches& caches)
{
    if (!(std::isfinite(w) && std::isfinite(h) && std::isfinite(t) && std::isfinite(drift.x())
            && std::isfinite(drift.y())))
        return false;
    if (w <= 0 || h <= 0)
        return false;
    const QString text = SignGeometry::shownText(look);
    const ScriptClass script = classifyScript(text);
    const int rows = ledRowCount(look, script);
    std::shared_ptr<const PixelMask> held = cachedMask(caches, look, text, rows);
    const PixelMask& mask = *held;
    if (mask.litPoints.empty() && mask.colouredPoints.empty())
        return false;

    const double pitch = std::max(SignGeometry::textHeightBudget(h, look) / rows, 1.5);
    const bool plain = script == ScriptClass::none;

    plan.mask = std::move(held);
    plan.pitch = pitch;
    plan.origin = Motion::scrollPosition(pitch * mask.width, pitch * rows, w, h, t, look) + drift;
    plan.litDiameter = 2 * (plain ? 0.38 : 0.46) * pitch;
    plan.glowDiameter = 2 * (plain ? 0.55 : 0.62) * pitch;
    plan.shape = look.pixelShape == PixelShape::circle && !plain ? PixelShape::roundedSquare : look.pixelShape;
    const TextPalette palette = look.sunlight ? TextPalette::solid : look.textPalette;
    const SignColor textColor = look.sunlight ? SignColor { 1, 1, 1, 1 } : look.textColor;
    plan.solid = palette == TextPalette::solid;
    plan.colour = textColor.toQColor();
    if (!plan.solid) {
        for (int k = 0; k < bandCount; ++k)
            plan.bands[std::size_t(k)] = paletteColor(palette, textColor, (k + 0.5) / bandCount, t);
    }
    plan.glow = look.glowing && !look.sunlight;
    plan.shadow = look.shadow;
    plan.w = w;
    plan.h = h;
    plan.t = t;
    return true;
}

int bandAt(double t, int column, int columns)
{
    const int k = int(std::floor(bandCount * PixelOps::frac(0.12 * t + double(column) / std::max(columns, 1))));
    return ((k % bandCount) + bandCount) % bandCount;
}

int bandOf(const Plan& plan, int column)
{
    return bandAt(plan.t, column, plan.mask->width);
}

bool cellVisible(const Plan& plan, QPoint point)
{
    const double r = plan.pitch;
    const double x = plan.origin.x() + r * point.x();
    const double y = plan.origin.y() + r * point.y();
    return x + r >= -4 * r && x <= plan.w + 4 * r && y + r >= -4 * r && y <= plan.h + 4 * r;
}

//! Top-left of the square of side `diameter` centred in the cell of `point`, moved by `shift`.
QPointF squareCorner(const Plan& plan, QPoint point, double diameter, double shift)
{
    const double inset = (plan.pitch - diameter) / 2 + shift;
    return plan.origin + QPointF(plan.pitch * point.x() + inset, plan.pitch * point.y() + inset);
}

void fillLayer(QPainter& p, const Plan& plan, double diameter, double shift, bool banded,
    const std::function<QColor(int)>& colourOfBand)
{
    const int groups = banded ? bandCount : 1;
    std::vector<QPainterPath> paths(static_cast<std::size_t>(groups));
    for (auto& path : paths)
        path.setFillRule(Qt::WindingFill);
    for (const QPoint& point : plan.mask->litPoints) {
        if (!cellVisible(plan, point))
            continue;
        const int group = groups == 1 ? 0 : bandOf(plan, point.x());
        paths[std::size_t(group)].addPath(DotSprites::dotPath(
            plan.shape, QRectF(squareCorner(plan, point, diameter, shift), QSizeF(diameter, diameter))));
    }
    for (int g = 0; g < groups; ++g) {
        if (!paths[std::size_t(g)].isEmpty())
            p.fillPath(paths[std::size_t(g)], colourOfBand(g));
    }
}

//! Where device pixels lie relative to user space, for painters that only scale and translate.
struct DeviceMapping
{
    double sx = 1, sy = 1, dx = 0, dy = 0;
    QTransform toDevicePixels; // world transform that makes user space the device's pixel grid
};

bool deviceMapping(const QPainter& p, DeviceMapping& m)
{
    const QTransform device = p.deviceTransform();
    if (device.type() > QTransform::TxScale)
        return false;
    m.sx = device.m11();
    m.sy = device.m22();
    m.dx = device.dx();
    m.dy = device.dy();
    if (m.sx == 0 || m.sy == 0)
        return false;
    bool invertible = false;
    const QTransform highDpi = p.worldTransform().inverted(&invertible) * device;
    if (!invertible)
        return false;
    m.toDevicePixels = highDpi.inverted(&invertible);
    return invertible;
}

constexpr std::size_t spriteSlots = SpritePool::slots;

//! Dots up to this many device pixels a side are painted into the pool; larger ones come from the shared table,
//! so the pools stay a few megabytes at most.
constexpr double pooledSide = 64;

//! One layer of equal dots: finds each dot's image and whole-pixel position without allocating.
class SpriteLayer
{
public:
    SpriteLayer(FrameCaches& caches, const DeviceMapping& m, PixelShape shape, double diameter, SpritePool& pool)
        : m_caches(caches)
        , m_map(m)
        , m_pool(pool)
    {
        m_key.shape = shape;
        // Sizes are rounded to 1/64 pixel so that equal layers share their images across frames.
        m_key.width = std::round(std::abs(m.sx) * diameter * 64) / 64;
        m_key.height = std::round(std::abs(m.sy) * diameter * 64) / 64;
        m_key.flipX = m.sx < 0;
        m_key.flipY = m.sy < 0;
        m_diameter = diameter;
        m_pooled = m_key.width <= pooledSide && m_key.height <= pooledSide;
    }

    void setColours(int count, const std::function<QRgb(int)>& colour)
    {
        for (int i = 0; i < count; ++i)
            m_colours[std::size_t(i)] = colour(i);
        m_ready.fill(false);
    }

    //! The image and the device pixel it goes to, for the square whose user-space corner is `corner`.
    const QImage& place(QPointF corner, int colourIndex, QPoint& at)
    {
        const double left
            = m_map.sx > 0 ? m_map.sx * corner.x() + m_map.dx : m_map.sx * (corner.x() + m_diameter) + m_map.dx;
        const double top
            = m_map.sy > 0 ? m_map.sy * corner.y() + m_map.dy : m_map.sy * (corner.y() + m_diameter) + m_map.dy;
        int ix = int(std::floor(left));
        int iy = int(std::floor(top));
        int qx = int(std::lround((left - ix) * DotSprites::phases));
        int qy = int(std::lround((top - iy) * DotSprites::phases));
        if (qx == DotSprites::phases) {
            ++ix;
            qx = 0;
        }
        if (qy == DotSprites::phases) {
            ++iy;
            qy = 0;
        }
        at = QPoint(ix - 1, iy - 1);
        const std::size_t index
            = (std::size_t(colourIndex) * DotSprites::phases + std::size_t(qx)) * DotSprites::phases + std::size_t(qy);
        QImage& slot = m_pool.images[index];
        if (!m_ready[index]) {
            DotSprites::SpriteKey key = m_key;
            key.phaseX = qx;
            key.phaseY = qy;
            key.colour = m_colours[std::size_t(colourIndex)];
            DotSprites::SpriteKey& held = m_pool.keys[index];
            if (slot.isNull() || !(held == key)) {
                if (m_pooled)
                    DotSprites::paintSprite(m_caches, key, slot);
                else
                    slot = DotSprites::sprite(m_caches, key);
                held = key;
            }
            m_ready[index] = true;
        }
        return slot;
    }

private:
    FrameCaches& m_caches;
    const DeviceMapping& m_map;
    SpritePool& m_pool;
    DotSprites::SpriteKey m_key;
    double m_diameter = 0;
    bool m_pooled = false;
    std::array<QRgb, bandCount> m_colours {};
    std::array<bool, spriteSlots> m_ready {};
};

//! The pools of the three dot layers, for the thread drawing.
enum class DotLayer { glow, shadow, lit, coloured };

SpritePool& spritePool(FrameCaches& caches, DotLayer layer)
{
    return caches.spritePools[std::size_t(layer)];
}

QRgb premultiplied(const QColor& colour)
{
    return qPremultiply(colour.rgba());
}

//! Blits one layer of dots with `target` already in device pixels.
void blitLayer(QPainter& target, const Plan& plan, SpriteLayer& layer, double diameter, double shift, bool banded,
    QPoint offset = {})
{
    QPoint at;
    for (const QPoint& point : plan.mask->litPoints) {
        if (!cellVisible(plan, point))
            continue;
        const QImage& image
            = layer.place(squareCorner(plan, point, diameter, shift), banded ? bandOf(plan, point.x()) : 0, at);
        target.drawImage(at - offset, image);
    }
}

//! One dot of a layer: its image and where it goes.
struct Placement
{
    const QImage* image;
    QPoint at;
};

//! Lays `sprite` with its top-left at `at` over the image at `bits`, inside `bounds` of it.
void blendSprite(uchar* bits, qsizetype stride, const QRect& bounds, const QImage& sprite, QPoint at)
{
    const QRect r = QRect(at, sprite.size()) & bounds;
    if (r.isEmpty())
        return;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        const auto* source = reinterpret_cast<const uint32_t*>(sprite.constScanLine(y - at.y())) + (r.left() - at.x());
        auto* row = reinterpret_cast<uint32_t*>(bits + y * stride) + r.left();
        PixelOps::blendRow(row, source, r.width());
    }
}

void setLitColours(SpriteLayer& lit, const Plan& plan)
{
    if (plan.solid)
        lit.setColours(1, [&](int) { return premultiplied(plan.colour); });
    else
        lit.setColours(bandCount, [&](int k) { return premultiplied(plan.bands[std::size_t(k)]); });
}

//! Finds the images and places of a layer's dots, relative to `offset`, before any is laid on.
void placeDots(std::vector<Placement>& out, QPoint offset, const Plan& plan, SpriteLayer& layer, double diameter,
    double shift, bool banded)
{
    out.clear();
    QPoint at;
    for (const QPoint& point : plan.mask->litPoints) {
        if (!cellVisible(plan, point))
            continue;
        const QImage& image
            = layer.place(squareCorner(plan, point, diameter, shift), banded ? bandOf(plan, point.x()) : 0, at);
        if (image.format() == QImage::Format_ARGB32_Premultiplied)
            out.push_back({ &image, at - offset });
    }
}

void blendPlaced(uchar* bits, qsizetype stride, const QRect& bounds, const std::vector<Placement>& dots)
{
    for (const Placement& dot : dots)
        blendSprite(bits, stride, bounds, *dot.image, dot.at);
}

// With `withDots` the shadow and lit dots are laid over the faded glow in the same scratch picture and the
// whole goes on in one blit: source-over is associative, so the picture is the same up to rounding.
//! Returns whether the shadow and lit dots are done too (also when nothing of the text can show).
bool drawGlowFast(QPainter& p, const Plan& plan, const DeviceMapping& m, bool withDots, FrameCaches& caches)
{
    // Neighbouring glow dots overlap; they are merged at full strength first and faded once, like one
    // filled path, so the overlaps do not show as a brighter grid.
    const double spill = plan.glowDiameter;
    const QRectF block(plan.origin.x() - spill, plan.origin.y() - spill, plan.pitch * plan.mask->width + 2 * spill,
        plan.pitch * plan.mask->height + 2 * spill);
    QRectF area = QRectF(m.dx, m.dy, m.sx * plan.w, m.sy * plan.h).normalized();
    area = area.intersected(
        QRectF(m.sx * block.x() + m.dx, m.sy * block.y() + m.dy, m.sx * block.width(), m.sy * block.height())
            .normalized());
    if (p.hasClipping()) {
        const QRectF clip = p.deviceTransform().mapRect(p.clipBoundingRect());
        area = area.intersected(clip);
    }
    const QRect box = area.toAlignedRect();
    if (box.isEmpty())
        return true;
    QImage& scratch = caches.ledGlow.atLeast(box.size());
    if (scratch.isNull())
        return false;
    // Every dot's image is found first, on this thread; then the picture is worked in bands of rows at once.
    // Named through references: inside the bands, a thread_local name would be each worker's own, empty, list.
    thread_local std::vector<Placement> glowList;
    thread_local std::vector<Placement> shadowList;
    thread_local std::vector<Placement> litList;
    std::vector<Placement>& glowDots = glowList;
    std::vector<Placement>& shadowDots = shadowList;
    std::vector<Placement>& litDots = litList;
    SpriteLayer layer(caches, m, plan.shape, plan.glowDiameter, spritePool(caches, DotLayer::glow));
    if (plan.solid) {
        QColor opaque = plan.colour;
        opaque.setAlpha(255);
        layer.setColours(1, [&](int) { return premultiplied(opaque); });
    } else {
        layer.setColours(bandCount, [&](int k) { return premultiplied(plan.bands[std::size_t(k)]); });
    }
    placeDots(glowDots, box.topLeft(), plan, layer, plan.glowDiameter, 0, !plan.solid);
    shadowDots.clear();
    litDots.clear();
    if (withDots) {
        if (plan.shadow) {
            SpriteLayer shadow(caches, m, plan.shape, plan.litDiameter, spritePool(caches, DotLayer::shadow));
            shadow.setColours(1, [](int) { return qRgba(0, 0, 0, qRound(255 * shadowOpacity)); });
            placeDots(shadowDots, box.topLeft(), plan, shadow, plan.litDiameter, 0.35 * plan.pitch, false);
        }
        SpriteLayer lit(caches, m, plan.shape, plan.litDiameter, spritePool(caches, DotLayer::lit));
        setLitColours(lit, plan);
        placeDots(litDots, box.topLeft(), plan, lit, plan.litDiameter, 0, !plan.solid);
    }
    const double strength = plan.solid ? glowOpacity * plan.colour.alphaF() : glowOpacity;
    const auto fade = uint32_t(std::lround(255 * strength));
    uchar* bits = scratch.bits();
    const qsizetype stride = scratch.bytesPerLine();
    // The merge is ours from start to end, so the dots are laid on by hand, without a painter's work per dot.
    RowBands::run(box.height(), [&](int from, int to) {
        for (int y = from; y < to; ++y)
            std::memset(bits + y * stride, 0, std::size_t(box.width()) * 4);
        const QRect band(0, from, box.width(), to - from);
        blendPlaced(bits, stride, band, glowDots);
        if (!withDots)
            return;
        for (int y = from; y < to; ++y)
            PixelOps::fadeRow(reinterpret_cast<uint32_t*>(bits + y * stride), box.width(), fade);
        blendPlaced(bits, stride, band, shadowDots);
        blendPlaced(bits, stride, band, litDots);
    });
    p.save();
    p.setWorldTransform(m.toDevicePixels);
    if (!withDots)
        p.setOpacity(p.opacity() * strength);
    p.drawImage(box.topLeft(), scratch, QRect(QPoint(0, 0), box.size()));
    p.restore();
    return withDots;
}

// Colour-glyph cells: every dot takes its cell's colour. The dots are laid in one colour, then the cells' colours go
// over them keeping only the dots' coverage (source-in), so any number of colours costs the same two passes.
void drawColouredDots(QPainter& p, const Plan& plan, const DeviceMapping& m, FrameCaches& caches)
{
    const PixelMask& mask = *plan.mask;
    if (mask.colouredPoints.empty() || mask.colours.isNull())
        return;
    const QRectF block(plan.origin, QSizeF(plan.pitch * mask.width, plan.pitch * mask.height));
    const QRectF deviceBlock
        = QRectF(m.sx * block.x() + m.dx, m.sy * block.y() + m.dy, m.sx * block.width(), m.sy * block.height())
              .normalized();
    QRectF area = QRectF(m.dx, m.dy, m.sx * plan.w, m.sy * plan.h).normalized().intersected(deviceBlock);
    if (p.hasClipping())
        area = area.intersected(p.deviceTransform().mapRect(p.clipBoundingRect()));
    const QRect box = area.toAlignedRect();
    if (box.isEmpty())
        return;
    QImage& scratch = caches.ledGlow.atLeast(box.size());
    if (scratch.isNull())
        return;
    uchar* bits = scratch.bits();
    const qsizetype stride = scratch.bytesPerLine();
    for (int y = 0; y < box.height(); ++y)
        std::memset(bits + y * stride, 0, std::size_t(box.width()) * 4);
    SpriteLayer dots(caches, m, plan.shape, plan.litDiameter, spritePool(caches, DotLayer::coloured));
    dots.setColours(1, [](int) { return qRgba(255, 255, 255, 255); });
    const QRect bounds(QPoint(0, 0), box.size());
    QPoint at;
    for (const QPoint& point : mask.colouredPoints) {
        if (!cellVisible(plan, point))
            continue;
        const QImage& image = dots.place(squareCorner(plan, point, plan.litDiameter, 0), 0, at);
        if (image.format() == QImage::Format_ARGB32_Premultiplied)
            blendSprite(bits, stride, bounds, image, at - box.topLeft());
    }
    {
        QPainter tint(&scratch);
        tint.setClipRect(bounds);
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        // Mirrored painters mirror the grid of colours with the dots.
        const QImage& colours = m.sx < 0 || m.sy < 0 ? mask.colours.mirrored(m.sx < 0, m.sy < 0) : mask.colours;
        tint.drawImage(deviceBlock.translated(-box.topLeft()), colours);
    }
    p.save();
    p.setWorldTransform(m.toDevicePixels);
    p.drawImage(box.topLeft(), scratch, bounds);
    p.restore();
}

} // namespace

void drawLEDTextWithPaths(
    QPainter& p, double w, double h, double t, QPointF drift, const SignLook& look, FrameCaches& caches)
{
    Plan plan;
    if (!planFrame(plan, w, h, t, drift, look, caches))
        return;
    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    if (plan.glow) {
        fillLayer(p, plan, plan.glowDiameter, 0, !plan.solid, [&](int k) {
            return plan.solid ? PixelOps::withOpacity(plan.colour, glowOpacity)
                              : PixelOps::withOpacity(plan.bands[std::size_t(k)], glowOpacity);
        });
    }
    if (plan.shadow)
        fillLayer(p, plan, plan.litDiameter, 0.35 * plan.pitch, false,
            [](int) { return QColor(0, 0, 0, qRound(255 * shadowOpacity)); });
    fillLayer(p, plan, plan.litDiameter, 0, !plan.solid,
        [&](int k) { return plan.solid ? plan.colour : plan.bands[std::size_t(k)]; });
    for (const QPoint& point : plan.mask->colouredPoints) {
        if (!cellVisible(plan, point))
            continue;
        const QRectF square(squareCorner(plan, point, plan.litDiameter, 0), QSizeF(plan.litDiameter, plan.litDiameter));
        p.fillPath(DotSprites::dotPath(plan.shape, square), QColor(plan.mask->colours.pixel(point)));
    }
    p.restore();
}

void drawLEDText(QPainter& p, double w, double h, double t, QPointF drift, const SignLook& look, FrameCaches& caches)
{
    DeviceMapping m;
    if (!deviceMapping(p, m)) {
        drawLEDTextWithPaths(p, w, h, t, drift, look, caches);
        return;
    }
    Plan plan;
    if (!planFrame(plan, w, h, t, drift, look, caches))
        return;
    // Dots this large are few on screen, and images of them would be huge: fill their paths instead.
    if (std::max(std::abs(m.sx), std::abs(m.sy)) * plan.glowDiameter > 512) {
        drawLEDTextWithPaths(p, w, h, t, drift, look, caches);
        return;
    }

    // Under a fading painter or another composition mode each layer must go on by itself.
    const bool together = p.opacity() >= 1 && p.compositionMode() == QPainter::CompositionMode_SourceOver;
    if (plan.glow && drawGlowFast(p, plan, m, together, caches)) {
        drawColouredDots(p, plan, m, caches);
        return;
    }

    p.save();
    p.setWorldTransform(m.toDevicePixels);
    if (plan.shadow) {
        SpriteLayer shadow(caches, m, plan.shape, plan.litDiameter, spritePool(caches, DotLayer::shadow));
        shadow.setColours(1, [](int) { return qRgba(0, 0, 0, qRound(255 * shadowOpacity)); });
        blitLayer(p, plan, shadow, plan.litDiameter, 0.35 * plan.pitch, false);
    }
    SpriteLayer lit(caches, m, plan.shape, plan.litDiameter, spritePool(caches, DotLayer::lit));
    setLitColours(lit, plan);
    blitLayer(p, plan, lit, plan.litDiameter, 0, !plan.solid);
    p.restore();
    drawColouredDots(p, plan, m, caches);
}

QColor ledColumnColour(const SignLook& look, int column, int columns, double t)
{
    if (look.sunlight)
        return Qt::white;
    if (look.textPalette == TextPalette::solid)
        return look.textColor.toQColor();
    return paletteColor(look.textPalette, look.textColor, (bandAt(t, column, columns) + 0.5) / bandCount, t);
}

QSizeF ledTextBlock(double w, double h, const SignLook& look, FrameCaches& caches)
{
    if (!(w > 0 && h > 0))
        return {};
    const QString text = SignGeometry::shownText(look);
    const int rows = ledRowCount(look, classifyScript(text));
    const std::shared_ptr<const PixelMask> mask = cachedMask(caches, look, text, rows);
    const double pitch = std::max(SignGeometry::textHeightBudget(h, look) / rows, 1.5);
    return { pitch * mask->width, pitch * rows };
}

} // namespace TextDrawing

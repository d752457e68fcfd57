#include "ledrenderer.h"

#include "decorations.h"
#include "hdtext.h"
#include "ledtext.h"
#include "motion.h"
#include "picturecache.h"

#include <QMutex>
#include <QMutexLocker>

#include <cmath>
#include <functional>
#include <list>
#include <memory>
#include <vector>

namespace {

// A still layer kept as the device pixels it covers: rows of 64-pixel tiles, with the fully clear tiles left
// out, so that a frame or a vignette costs a blit of its visible part only.
struct Layer {
    struct Run {
        QPoint at; // device pixels, relative to where the layer was drawn from
        QImage pixels;
    };
    std::vector<Run> runs;
    qsizetype bytes = 0;
};

constexpr int tileSize = 64;

bool tileIsClear(const QImage& image, const QRect& tile)
{
    for (int y = tile.top(); y <= tile.bottom(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = tile.left(); x <= tile.right(); ++x) {
            if (qAlpha(line[x]) != 0)
                return false;
        }
    }
    return true;
}

Layer sparseLayer(const QImage& image, QPoint at)
{
    Layer layer;
    for (int ty = 0; ty < image.height(); ty += tileSize) {
        const int th = std::min(tileSize, image.height() - ty);
        int runStart = -1;
        const auto closeRun = [&](int end) {
            if (runStart < 0)
                return;
            const QRect rect(runStart, ty, end - runStart, th);
            layer.runs.push_back({at + rect.topLeft(), image.copy(rect)});
            layer.bytes += layer.runs.back().pixels.sizeInBytes();
            runStart = -1;
        };
        for (int tx = 0; tx < image.width(); tx += tileSize) {
            const QRect tile(tx, ty, std::min(tileSize, image.width() - tx), th);
            if (tileIsClear(image, tile))
                closeRun(tx);
            else if (runStart < 0)
                runStart = tx;
        }
        closeRun(image.width());
    }
    return layer;
}

Layer opaqueLayer(const QImage& image, bool coversEveryPixel)
{
    Layer layer;
    // RGB32 lets the blit be a plain copy; a canvas ending inside a pixel keeps that pixel's partial cover.
    layer.runs.push_back({QPoint(0, 0), coversEveryPixel ? image.convertToFormat(QImage::Format_RGB32) : image});
    layer.bytes = layer.runs.back().pixels.sizeInBytes();
    return layer;
}

// Least recently used first out, bounded by count and bytes. Every frame of a key is composed from the cache, so
// that frames do not depend on what was drawn before them. Many small canvases (thumbnails) fit in the count;
// large ones are bounded by the bytes.
class LayerCache
{
public:
    using Builder = std::function<Layer()>;

    std::shared_ptr<const Layer> get(const QString& key, qsizetype estimatedBytes, const Builder& build)
    {
        QMutexLocker lock(&m_mutex);
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            if (it->first == key) {
                m_entries.splice(m_entries.begin(), m_entries, it);
                return m_entries.front().second;
            }
        }
        if (estimatedBytes > maxBytes)
            return nullptr;
        auto layer = std::make_shared<const Layer>(build());
        m_entries.emplace_front(key, layer);
        m_bytes += layer->bytes;
        while (m_entries.size() > 1 && (m_entries.size() > maxEntries || m_bytes > maxBytes)) {
            m_bytes -= m_entries.back().second->bytes;
            m_entries.pop_back();
        }
        return layer;
    }

    void clear()
    {
        QMutexLocker lock(&m_mutex);
        m_entries.clear();
        m_bytes = 0;
    }

private:
    static constexpr std::size_t maxEntries = 256;
    static constexpr qsizetype maxBytes = 160 * 1024 * 1024;

    QMutex m_mutex;
    std::list<std::pair<QString, std::shared_ptr<const Layer>>> m_entries;
    qsizetype m_bytes = 0;
};

LayerCache& layerCache()
{
    static LayerCache cache;
    return cache;
}

QString colourKey(const QColor& c)
{
    return QString::number(c.rgba64(), 16);
}

bool isIntegral(double v)
{
    return std::abs(v - std::round(v)) < 1e-6;
}

// Draws one frame. With `cached` the still layers come from the layer cache whenever the painter maps points to
// device pixels by a plain scale and a whole-pixel shift; otherwise everything is drawn straight.
class Composer
{
public:
    Composer(const LEDRenderer& renderer, QPainter& painter, double w, double h, bool cached)
        : m_look(renderer.look)
        , m_renderer(renderer)
        , m_p(painter)
        , m_w(w)
        , m_h(h)
    {
        const QTransform d = painter.deviceTransform();
        const bool plain = d.type() <= QTransform::TxScale && d.m11() > 0 && d.m11() == d.m22()
            && isIntegral(d.dx()) && isIntegral(d.dy()) && painter.device()
            && painter.device()->devicePixelRatio() == 1
            && painter.compositionMode() == QPainter::CompositionMode_SourceOver;
        m_cached = cached && plain;
        m_scale = d.m11();
        m_origin = QPoint(int(std::round(d.dx())), int(std::round(d.dy())));
        m_deviceSize = QSize(int(std::ceil(w * m_scale - 1e-9)), int(std::ceil(h * m_scale - 1e-9)));
    }

    void draw(double t, double safeInset)
    {
        drawBase();
        drawPattern(t);
        Decorations::drawBackgroundMotion(m_p, m_w, m_h, t, m_look);
        drawBackgroundPicture();
        drawText(t, safeInset);
        drawOverlayPicture();
        drawTop();
    }

private:
    [[nodiscard]] QString sizeKey() const
    {
        return QStringLiteral("%1x%2@%3").arg(m_deviceSize.width()).arg(m_deviceSize.height()).arg(m_scale, 0, 'g', 17)
            + QStringLiteral("|%1x%2").arg(m_w, 0, 'g', 17).arg(m_h, 0, 'g', 17);
    }

    [[nodiscard]] qsizetype canvasBytes() const
    {
        return qsizetype(m_deviceSize.width()) * m_deviceSize.height() * 4;
    }

    // A transparent device-sized image with a painter in points, for building a layer.
    template <typename F>
    [[nodiscard]] QImage paintLayer(QSize size, QPointF pointOffset, F&& body) const
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter lp(&image);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.setRenderHint(QPainter::SmoothPixmapTransform);
        lp.scale(m_scale, m_scale);
        lp.translate(pointOffset);
        body(lp);
        lp.end();
        return image;
    }

    void blit(const Layer& layer, QPoint shift = {}) const
    {
        m_p.save();
        m_p.resetTransform();
        for (const auto& run : layer.runs)
            m_p.drawImage(m_origin + shift + run.at, run.pixels);
        m_p.restore();
    }

    void drawBase()
    {
        const QColor base = signBaseColor(m_look);
        const bool pattern = Decorations::isStaticPattern(m_look.backgroundStyle)
            && m_look.backgroundStyle != BackgroundStyle::none;
        if (m_cached && pattern) {
            const QString key = QStringLiteral("under|%1|%2|").arg(rawQString(m_look.backgroundStyle), colourKey(base))
                + sizeKey();
            const auto layer = layerCache().get(key, canvasBytes(), [&] {
                const bool whole = isIntegral(m_w * m_scale) && isIntegral(m_h * m_scale);
                return opaqueLayer(paintLayer(m_deviceSize, {}, [&](QPainter& lp) {
                    lp.fillRect(QRectF(0, 0, m_w, m_h), base);
                    Decorations::drawBackgroundPattern(lp, m_w, m_h, 0, m_look);
                }), whole);
            });
            if (layer) {
                blit(*layer);
                m_patternDone = true;
                return;
            }
        }
        m_p.fillRect(QRectF(0, 0, m_w, m_h), base);
    }

    void drawPattern(double t)
    {
        if (m_patternDone)
            return;
        if (m_cached && m_look.backgroundStyle == BackgroundStyle::starWars) {
            drawStarWarsCached(t);
            return;
        }
        Decorations::drawBackgroundPattern(m_p, m_w, m_h, t, m_look);
    }

    void drawStarWarsCached(double t)
    {
        namespace SW = Decorations::StarWars;
        const double bandHeight = SW::nebulaHeight(m_h);
        for (int k = 0; k < 3; ++k) {
            const double top = SW::nebulaTop(m_h, k);
            const QSize size(m_deviceSize.width(), int(std::ceil(bandHeight * m_scale)) + 2);
            const QString key = QStringLiteral("nebula|%1|").arg(k) + sizeKey();
            const auto layer = layerCache().get(key, qsizetype(size.width()) * size.height() * 4, [&] {
                // One spare pixel row above and below for the antialiased rim.
                const double margin = 1 / m_scale;
                return sparseLayer(paintLayer(size, {0, -top + margin},
                                       [&](QPainter& lp) { SW::drawNebula(lp, m_w, m_h, k, 0); }),
                    {});
            });
            const double offset = SW::nebulaOffset(t, k);
            if (layer)
                blit(*layer, QPoint(0, int(std::round((top + offset) * m_scale)) - 1));
            else
                SW::drawNebula(m_p, m_w, m_h, k, offset);
        }
        const auto still = layerCache().get(QStringLiteral("starWarsStill|") + sizeKey(), canvasBytes(), [&] {
            return sparseLayer(paintLayer(m_deviceSize, {}, [&](QPainter& lp) { SW::drawStill(lp, m_w, m_h); }), {});
        });
        if (still)
            blit(*still);
        else
            SW::drawStill(m_p, m_w, m_h);
        SW::drawStreaks(m_p, m_w, m_h, t);
    }

    void drawBackgroundPicture()
    {
        if (!m_renderer.backgroundImageData)
            return;
        const QImage image = PictureCache::decoded(*m_renderer.backgroundImageData);
        if (image.isNull())
            return;
        m_p.save();
        m_p.setOpacity(m_p.opacity() * 0.35);
        m_p.drawImage(QRectF(0, 0, m_w, m_h), image);
        m_p.restore();
    }

    void drawText(double t, double safeInset)
    {
        const QRectF area = textAreaRect(m_look, m_w, m_h, safeInset);
        if (!(area.width() > 8 && area.height() > 8))
            return;
        if (!Motion::isTextVisible(t, m_look))
            return;
        m_p.save();
        m_p.setClipRect(area, Qt::IntersectClip);
        m_p.translate(area.topLeft());
        if (m_look.mirror) {
            m_p.translate(area.width(), 0);
            m_p.scale(-1, 1);
        }
        if (m_look.flipVertical) {
            m_p.translate(0, area.height());
            m_p.scale(1, -1);
        }
        const QPointF drift = Motion::idleDrift(t, m_look);
        if (m_look.mode == RenderMode::led)
            TextDrawing::drawLEDText(m_p, area.width(), area.height(), t, drift, m_look);
        else
            TextDrawing::drawHDText(m_p, area.width(), area.height(), t, drift, m_look);
        m_p.restore();
    }

    void drawOverlayPicture()
    {
        if (!m_renderer.overlayImageData)
            return;
        const QImage image = PictureCache::decoded(*m_renderer.overlayImageData);
        if (image.isNull())
            return;
        const double side = 0.28 * std::min(m_w, m_h);
        m_p.drawImage(QRectF(m_w - side - 16, m_h - side - 16, side, side), image);
    }

    // The overlay effect and the frame never move, so they share one layer: source-over is associative.
    void drawTop()
    {
        if (m_look.overlay == OverlayStyle::none && m_look.frame == FrameStyle::none)
            return;
        const auto direct = [&](QPainter& p) {
            Decorations::drawOverlay(p, m_w, m_h, m_look);
            Decorations::drawFrame(p, m_w, m_h, m_look);
        };
        if (m_cached) {
            const QString key = QStringLiteral("top|%1|%2|%3|").arg(rawQString(m_look.overlay), rawQString(m_look.frame),
                                    colourKey(Decorations::decorationColor(m_look)))
                + sizeKey();
            const auto layer = layerCache().get(
                key, canvasBytes(), [&] { return sparseLayer(paintLayer(m_deviceSize, {}, direct), {}); });
            if (layer) {
                blit(*layer);
                return;
            }
        }
        direct(m_p);
    }

    const SignLook& m_look;
    const LEDRenderer& m_renderer;
    QPainter& m_p;
    double m_w;
    double m_h;
    bool m_cached = false;
    bool m_patternDone = false;
    double m_scale = 1;
    QPoint m_origin;
    QSize m_deviceSize;
};

void compose(const LEDRenderer& renderer, QPainter& painter, double t, double w, double h, double safeInset, bool cached)
{
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    Composer(renderer, painter, w, h, cached).draw(t, safeInset);
    painter.restore();
}

} // namespace

void LEDRenderer::drawFrame(QPainter& painter, double t, double w, double h, double safeInset) const
{
    compose(*this, painter, t, w, h, safeInset, true);
}

void drawFrameUncached(const LEDRenderer& renderer, QPainter& painter, double t, double w, double h, double safeInset)
{
    compose(renderer, painter, t, w, h, safeInset, false);
}

void resetFrameLayerCache()
{
    layerCache().clear();
}

int frameInset(FrameStyle frame)
{
    switch (frame) {
    case FrameStyle::none:
        return 4;
    case FrameStyle::thin:
    case FrameStyle::dashed:
    case FrameStyle::dotted:
        return 14;
    case FrameStyle::neon:
    case FrameStyle::comic:
    case FrameStyle::glow:
        return 18;
    case FrameStyle::tape:
        return 20;
    case FrameStyle::double_:
    case FrameStyle::gold:
    case FrameStyle::led:
    case FrameStyle::rainbow:
        return 22;
    case FrameStyle::retro:
        return 26;
    }
    return 4;
}

QColor signBaseColor(const SignLook& look)
{
    if (look.sunlight)
        return Qt::black;
    const double b = look.backgroundBrightness;
    const double k = std::isnan(b) || b >= 1 ? 1.0 : std::max(b, 0.05);
    const auto unit = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
    const SignColor& c = look.backgroundColor;
    return QColor::fromRgbF(float(unit(c.red * k)), float(unit(c.green * k)), float(unit(c.blue * k)), 1.0f);
}

QRectF textAreaRect(const SignLook& look, double w, double h, double safeInset)
{
    const double frame = frameInset(look.frame);
    // A safe inset that is not a number falls back to the frame's own inset.
    const double inset = safeInset > frame ? safeInset : frame;
    return QRectF(inset, inset, w - 2 * inset, h - 2 * inset);
}

QImage renderFrame(const LEDRenderer& renderer, QSize points, double scale, double t, double inset)
{
    if (points.isEmpty() || !(scale > 0) || !std::isfinite(scale))
        return {};
    const QSize pixels(int(std::ceil(points.width() * scale - 1e-9)), int(std::ceil(points.height() * scale - 1e-9)));
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    renderer.drawFrame(painter, t, points.width(), points.height(), inset);
    painter.end();
    return image;
}

/*
 * Draws a frame as a stack: base colour, pattern, motion, background picture, text, overlay
 * picture, then overlay effect and frame. A Composer is built for each call and first decides
 * whether the painter allows cached device-pixel layers. Each step then tries its cached layer and
 * falls back to drawing straight through the painter when there is none. The base step may already
 * include the pattern or the still parts of the starWars scene, and tells the pattern step so
 * through flags. The steps must therefore run in this order, and once per Composer.
 */
#include "framecomposer.h"

#include "ledrenderer.h"

#include "decorations.h"
#include "framecaches.h"
#include "hdtext.h"
#include "layercache.h"
#include "ledtext.h"
#include "livetext.h"
#include "motion.h"
#include "picturecache.h"
#include "pixelops.h"
#include "rowbands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <list>
#include <memory>
#include <vector>

namespace {

bool isIntegral(double v)
{
    // The tolerance absorbs rounding left by multiplying sizes and scales, such as
    // 110.00000000000001 for 100 x 1.1.
    return std::abs(v - std::round(v)) < 1e-6;
}

// Draws one frame. With `cached` the still layers come from the layer cache whenever the painter maps points to
// device pixels by a plain scale and a whole-pixel shift; otherwise everything is drawn straight.
class Composer
{
public:
    Composer(const LEDRenderer& renderer, FrameCaches& caches, QPainter& painter, double w, double h, bool cached)
        : m_look(renderer.look)
        , m_renderer(renderer)
        , m_caches(caches)
        , m_p(painter)
        , m_w(w)
        , m_h(h)
    {
        // Layers are built at one uniform scale and laid on pixel for pixel, so rotation,
        // mirroring, uneven scaling or a fractional shift rules them out. They are also flattened
        // with source-over, so another composition mode would give a different picture.
        const QTransform d = painter.deviceTransform();
        const bool plain = d.type() <= QTransform::TxScale && d.m11() > 0 && d.m11() == d.m22() && isIntegral(d.dx())
            && isIntegral(d.dy()) && painter.device() && painter.device()->devicePixelRatio() == 1
            && painter.compositionMode() == QPainter::CompositionMode_SourceOver;
        m_cached = cached && plain;
        m_scale = d.m11();
        m_origin = QPoint(int(std::round(d.dx())), int(std::round(d.dy())));
        // Without the small subtraction, 100 points at scale 1.1 would come to 110.00000000000001
        // and round up to 111 pixels, adding an empty column or row.
        m_deviceSize = QSize(int(std::ceil(w * m_scale - 1e-9)), int(std::ceil(h * m_scale - 1e-9)));
    }

    void draw(double t, double safeInset)
    {
        // Set before drawBase(), which reads it to place the nebula bands.
        m_t = t;
        drawBase();
        drawPattern(t);
        Decorations::drawBackgroundMotion(m_p, m_w, m_h, t, m_look);
        drawBackgroundPicture();
        drawText(t, safeInset);
        drawOverlayPicture();
        drawTop();
    }

    // Repeats the first steps of draw() and stops before the text, so a change to the order there
    // belongs here too.
    void drawBackdrop(double t)
    {
        m_t = t;
        drawBase();
        drawPattern(t);
        Decorations::drawBackgroundMotion(m_p, m_w, m_h, t, m_look);
        drawBackgroundPicture();
    }

private:
    [[nodiscard]] CanvasKey canvas() const { return { m_deviceSize, m_scale, m_w, m_h }; }

    [[nodiscard]] qsizetype canvasBytes() const { return qsizetype(m_deviceSize.width()) * m_deviceSize.height() * 4; }

    // A transparent device-sized image with a painter in points, for building a layer.
    template <typename F> [[nodiscard]] QImage paintLayer(QSize size, QPointF pointOffset, F&& body) const
    {
        QImage image(size, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter lp(&image);
        lp.setRenderHint(QPainter::Antialiasing);
        lp.setRenderHint(QPainter::SmoothPixmapTransform);
        lp.scale(m_scale, m_scale);
        // Coming after the scale, this offset is in points, not device pixels.
        lp.translate(pointOffset);
        body(lp);
        lp.end();
        return image;
    }

    static void blitInto(QPainter& target, const Layer& layer, QPoint at)
    {
        target.save();
        // Run positions are already device pixels; the painter's own scale would enlarge them a
        // second time. Opacity is left alone, so a faded picture still fades when it comes from a
        // layer.
        target.resetTransform();
        for (const auto& run : layer.runs)
            target.drawImage(at + run.at, run.pixels);
        target.restore();
    }

    void blit(const Layer& layer, QPoint shift = {}) const { blitInto(m_p, layer, m_origin + shift); }

    // A canvas 100.5 pixels wide only half covers its last column, so such a layer cannot be
    // treated as opaque.
    [[nodiscard]] bool coversWholePixels() const { return isIntegral(m_w * m_scale) && isIntegral(m_h * m_scale); }

    void drawBase()
    {
        const QColor base = signBaseColor(m_look);
        const BackgroundStyle style = m_look.backgroundStyle;
        // On failure nothing has been drawn yet, so falling through to the plain fill below is
        // correct.
        if (m_cached && style == BackgroundStyle::starWars && drawStarWarsUnderlay(base))
            return;
        if (m_cached && style != BackgroundStyle::none && Decorations::isStaticPattern(style)) {
            const LayerKey key = LayerKey::underlay(canvas(), style, base);
            const auto layer = LayerCache::get(m_caches, key, canvasBytes(), [&] {
                return opaqueLayer(paintLayer(m_deviceSize, {},
                                       [&](QPainter& lp) {
                                           lp.fillRect(QRectF(0, 0, m_w, m_h), base);
                                           Decorations::drawBackgroundPattern(lp, m_w, m_h, 0, m_look);
                                       }),
                    coversWholePixels());
            });
            if (layer) {
                blit(*layer);
                // The layer holds both base and pattern; without this flag drawPattern() would lay
                // the pattern on a second time.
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
        // The nebula and still stars are already down, so only the moving streaks are left to
        // draw.
        if (m_starWarsUnderlaid) {
            Decorations::StarWars::drawStreaks(m_p, m_w, m_h, t);
            return;
        }
        Decorations::drawBackgroundPattern(m_p, m_w, m_h, t, m_look);
    }

    [[nodiscard]] std::shared_ptr<const Layer> nebulaLayer(int k) const
    {
        namespace SW = Decorations::StarWars;
        const double top = SW::nebulaTop(m_h, k);
        // The two extra rows are the spare ones above and below the band.
        const QSize size(m_deviceSize.width(), int(std::ceil(SW::nebulaHeight(m_h) * m_scale)) + 2);
        const LayerKey key = LayerKey::nebula(canvas(), k);
        return LayerCache::get(m_caches, key, qsizetype(size.width()) * size.height() * 4, [&] {
            // One spare pixel row above and below for the antialiased rim.
            const double margin = 1 / m_scale;
            return sparseLayer(
                paintLayer(size, { 0, -top + margin }, [&](QPainter& lp) { SW::drawNebula(lp, m_w, m_h, k, 0); }), {});
        });
    }

    // The base colour, the three nebula bands at their current whole-pixel places and the still stars make one
    // opaque picture. The bands drift by a few points a second, so that picture is rebuilt only every few frames.
    bool drawStarWarsUnderlay(const QColor& base)
    {
        namespace SW = Decorations::StarWars;
        std::shared_ptr<const Layer> bands[3];
        int rows[3];
        for (int k = 0; k < 3; ++k) {
            // Everything needed is fetched before any drawing, so returning false leaves the
            // canvas untouched for the fallback.
            bands[k] = nebulaLayer(k);
            if (!bands[k])
                return false;
            // Rounding to whole rows lets a band be laid on without resampling; the final -1
            // undoes the spare top row. At scale 2, a top of 100 with offset 3.2 gives 206.4, then
            // 206, then 205.
            rows[k] = int(std::round((SW::nebulaTop(m_h, k) + SW::nebulaOffset(m_t, k)) * m_scale)) - 1;
        }
        const auto still = LayerCache::get(m_caches, LayerKey::starWarsStill(canvas()), canvasBytes(), [&] {
            return sparseLayer(paintLayer(m_deviceSize, {}, [&](QPainter& lp) { SW::drawStill(lp, m_w, m_h); }), {});
        });
        if (!still)
            return false;
        const LayerKey slot = LayerKey::starWarsUnderlay(canvas(), base);
        // The three rows are all that changes over time for a given canvas and base, so they alone
        // describe the picture's state.
        const QString state = QStringLiteral("%1|%2|%3").arg(rows[0]).arg(rows[1]).arg(rows[2]);
        const bool whole = coversWholePixels();
        const auto layer = LayerCache::moving(m_caches, slot, state, m_deviceSize,
            whole ? QImage::Format_RGB32 : QImage::Format_ARGB32_Premultiplied, [&](QImage& pixels) {
                // On whole-pixel canvases the opaque base fill replaces every pixel, so old
                // contents need no clearing. Otherwise the partly covered edge would blend with
                // what was there before.
                if (!whole)
                    pixels.fill(Qt::transparent);
                QPainter lp(&pixels);
                lp.setRenderHint(QPainter::Antialiasing);
                lp.scale(m_scale, m_scale);
                lp.fillRect(QRectF(0, 0, m_w, m_h), base);
                for (int k = 0; k < 3; ++k)
                    blitInto(lp, *bands[k], QPoint(0, rows[k]));
                blitInto(lp, *still, {});
            });
        if (!layer)
            return false;
        // A plain row copy is tried first; the painter takes over when the target or the layer's
        // format does not allow it.
        if (!copyOpaqueDirect(*layer))
            blit(*layer);
        m_starWarsUnderlaid = true;
        return true;
    }

    void drawBackgroundPicture()
    {
        if (!m_renderer.backgroundImageData)
            return;
        const QImage image = PictureCache::decoded(m_caches, *m_renderer.backgroundImageData);
        if (image.isNull())
            return;
        m_p.save();
        // Multiplying keeps an opacity the caller has set. The fade is applied as the picture is
        // laid on, so the cached layer itself stays at full strength.
        m_p.setOpacity(m_p.opacity() * 0.35);
        drawPicture(image, QRectF(0, 0, m_w, m_h), 0);
        m_p.restore();
    }

    // A picture stretched into `target`; scaling a large photo smoothly is far dearer than laying on the scaled
    // pixels, so the scaled picture is kept per canvas size (the decoded image's cache key names the bytes).
    void drawPicture(const QImage& image, const QRectF& target, int role)
    {
        if (m_cached) {
            // The role keeps the background picture (0) and the overlay picture (1) apart even
            // when both come from the same decoded image, since their targets differ.
            const LayerKey key = LayerKey::picture(canvas(), role, image.cacheKey());
            const auto layer = LayerCache::get(m_caches, key, canvasBytes(), [&] {
                return sparseLayer(
                    paintLayer(m_deviceSize, {}, [&](QPainter& lp) { lp.drawImage(target, image); }), {});
            });
            if (layer) {
                blit(*layer);
                return;
            }
        }
        m_p.drawImage(target, image);
    }

    void drawText(double t, double safeInset)
    {
        const QRectF area = textAreaRect(m_look, m_w, m_h, safeInset);
        // Written as a negated test so that a NaN size also skips the text.
        if (!(area.width() > 8 && area.height() > 8))
            return;
        if (!Motion::isTextVisible(t, m_look))
            return;
        m_p.save();
        // The clip is set before mirroring and flipping, while the area is still in canvas
        // coordinates.
        m_p.setClipRect(area, Qt::IntersectClip);
        m_p.translate(area.topLeft());
        if (m_look.mirror) {
            // Moving by the width and then negating x maps x to width - x: in a 200 point area, 30
            // lands at 170. The vertical flip below works the same way.
            m_p.translate(area.width(), 0);
            m_p.scale(-1, 1);
        }
        if (m_look.flipVertical) {
            m_p.translate(0, area.height());
            m_p.scale(1, -1);
        }
        const QPointF drift = Motion::idleDrift(t, m_look);
        if (m_look.mode == RenderMode::led)
            TextDrawing::drawLEDText(m_p, area.width(), area.height(), t, drift, m_look, m_caches);
        else
            TextDrawing::drawHDText(m_p, area.width(), area.height(), t, drift, m_look, m_caches);
        m_p.restore();
    }

    void drawOverlayPicture()
    {
        if (!m_renderer.overlayImageData)
            return;
        const QImage image = PictureCache::decoded(m_caches, *m_renderer.overlayImageData);
        if (image.isNull())
            return;
        // The square is 28% of the shorter side and sits 16 points from the right and bottom
        // edges: on an 800 x 400 canvas it is 112 wide and starts at (672, 272).
        const double side = 0.28 * std::min(m_w, m_h);
        drawPicture(image, QRectF(m_w - side - 16, m_h - side - 16, side, side), 1);
    }

    //! The image the painter draws on, when its pixels may be worked on directly: a premultiplied or opaque
    //! image held by nobody else, painted unclipped at full opacity.
    [[nodiscard]] QImage* directTarget() const
    {
        // Writing pixels by hand bypasses the painter, so its clip and opacity would be ignored;
        // in those cases the caller has to use the painter.
        QPaintDevice* device = m_p.device();
        if (!m_cached || !device || device->devType() != QInternal::Image || m_p.hasClipping() || m_p.opacity() < 1)
            return nullptr;
        auto* image = static_cast<QImage*>(device);
        const QImage::Format format = image->format();
        // bits() on a shared image would make a copy, and the writes would then miss the pixels
        // the painter is drawing on.
        if ((format != QImage::Format_ARGB32_Premultiplied && format != QImage::Format_RGB32) || !image->isDetached())
            return nullptr;
        return image;
    }

    // The vignette is black at a varying opacity over nearly the whole canvas. Kept as its opacities alone and
    // laid on by hand, it reads a quarter of the memory a premultiplied picture would, with the same result.
    bool drawVignetteDirect()
    {
        QImage* target = directTarget();
        if (!target)
            return false;
        const auto layer = LayerCache::get(m_caches, LayerKey::vignetteAlpha(canvas()), canvasBytes() / 4, [&] {
            Layer alpha;
            QImage image
                = paintLayer(m_deviceSize, {}, [&](QPainter& lp) { Decorations::drawOverlay(lp, m_w, m_h, m_look); });
            // Only the alpha channel is kept, one byte a pixel, which is why the size given above
            // is a quarter of canvasBytes().
            alpha.runs.push_back({ QPoint(0, 0), image.convertToFormat(QImage::Format_Alpha8) });
            alpha.bytes = alpha.runs.back().pixels.sizeInBytes();
            return alpha;
        });
        if (!layer)
            return false;
        const QImage& alpha = layer->runs.front().pixels;
        // Cutting the layer to the target keeps reads and writes in bounds when the origin is off
        // the image: with an origin x of -5, the target starts at column 0 and the layer is read
        // from column 5.
        const QRect area = QRect(m_origin, alpha.size()) & target->rect();
        // Fetched once before the bands start, so that no worker calls the non-const accessor,
        // which may detach the image.
        uchar* bits = target->bits();
        const qsizetype stride = target->bytesPerLine();
        RowBands::run(area.height(), [&](int from, int to) {
            // `from` and `to` count rows from the top of the area, not of the image.
            for (int y = area.top() + from; y < area.top() + to; ++y) {
                PixelOps::darkenRow(reinterpret_cast<uint32_t*>(bits + y * stride) + area.left(),
                    alpha.constScanLine(y - m_origin.y()) + (area.left() - m_origin.x()), area.width());
            }
        });
        return true;
    }

    //! Copies an opaque whole-canvas layer straight into the canvas; false when it must go through the painter.
    bool copyOpaqueDirect(const Layer& layer)
    {
        QImage* target = directTarget();
        // Only a single RGB32 run can be copied without blending. Its pixels carry a full alpha
        // byte, so they are also valid in a premultiplied target.
        if (!target || layer.runs.size() != 1 || layer.runs.front().pixels.format() != QImage::Format_RGB32)
            return false;
        const QImage& pixels = layer.runs.front().pixels;
        const QPoint at = m_origin + layer.runs.front().at;
        const QRect area = QRect(at, pixels.size()) & target->rect();
        uchar* bits = target->bits();
        const qsizetype stride = target->bytesPerLine();
        RowBands::run(area.height(), [&](int from, int to) {
            for (int y = area.top() + from; y < area.top() + to; ++y) {
                // Both formats use 4 bytes a pixel, so column offsets and the row length are
                // multiplied by 4.
                std::memcpy(bits + y * stride + area.left() * 4,
                    pixels.constScanLine(y - at.y()) + (area.left() - at.x()) * 4, std::size_t(area.width()) * 4);
            }
        });
        return true;
    }

    // The overlay effect and the frame never move, so they share one layer: source-over is associative.
    void drawTop()
    {
        if (m_look.overlay == OverlayStyle::none && m_look.frame == FrameStyle::none)
            return;
        // The vignette has to go down before the frame, which is drawn over it. Once it is done by
        // hand, the steps below must leave it out or it would darken the canvas twice.
        const bool vignetteDone = m_look.overlay == OverlayStyle::vignette && drawVignetteDirect();
        const auto direct = [&](QPainter& p) {
            if (!vignetteDone)
                Decorations::drawOverlay(p, m_w, m_h, m_look);
            Decorations::drawFrame(p, m_w, m_h, m_look);
        };
        if (vignetteDone && m_look.frame == FrameStyle::none)
            return;
        if (m_cached) {
            // With the vignette already laid on, the key names no overlay, so this frame-only
            // layer is not confused with one that contains both.
            const LayerKey key = LayerKey::top(canvas(), vignetteDone ? OverlayStyle::none : m_look.overlay,
                m_look.frame, Decorations::decorationColor(m_look));
            const auto layer = LayerCache::get(
                m_caches, key, canvasBytes(), [&] { return sparseLayer(paintLayer(m_deviceSize, {}, direct), {}); });
            if (layer) {
                blit(*layer);
                return;
            }
        }
        direct(m_p);
    }

    // These are references, so the look, renderer, caches and painter must outlive the Composer.
    const SignLook& m_look;
    const LEDRenderer& m_renderer;
    FrameCaches& m_caches;
    QPainter& m_p;
    double m_w;
    double m_h;
    bool m_cached = false;
    // Neither flag is ever reset; drawing a second frame with the same Composer could skip its
    // pattern.
    bool m_patternDone = false;
    bool m_starWarsUnderlaid = false;
    double m_t = 0;
    double m_scale = 1;
    QPoint m_origin;
    QSize m_deviceSize;
};

} // namespace

void FrameComposer::compose(const LEDRenderer& renderer, FrameCaches& caches, QPainter& painter, double t, double w,
    double h, double safeInset, bool cached)
{
    // The negated comparisons catch NaN as well as zero and negative sizes; infinite ones need the
    // separate test.
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    if (LiveText::hasTokens(renderer.look.text)) {
        // Every layer below sees the text as it reads at this moment; the caches key on that text, so a mask is
        // built again only when the shown value changes.
        LEDRenderer shown = renderer;
        shown.look.text = LiveText::expand(renderer.look.text, t + renderer.clockOffset);
        Composer(shown, caches, painter, w, h, cached).draw(t, safeInset);
    } else {
        Composer(renderer, caches, painter, w, h, cached).draw(t, safeInset);
    }
    painter.restore();
}

void FrameComposer::composeBackdrop(
    const LEDRenderer& renderer, FrameCaches& caches, QPainter& painter, double t, double w, double h)
{
    if (!(w > 0) || !(h > 0) || !std::isfinite(w) || !std::isfinite(h))
        return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // No text is drawn here, so tokens in it are not expanded.
    Composer(renderer, caches, painter, w, h, true).drawBackdrop(t);
    painter.restore();
}

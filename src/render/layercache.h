#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

#include "signoptions.h"

#include <QColor>
#include <QSize>

class FrameCaches;

//! The canvas a layer is drawn for: its device pixels, its size in points and the scale between them.
struct CanvasKey
{
    QSize device;
    double scale = 1;
    double w = 0;
    double h = 0;

    friend bool operator==(const CanvasKey&, const CanvasKey&) = default;
};

//! Which still layer, with exactly the inputs it is drawn from. Each kind is made by its own factory taking those
//! inputs and nothing else, so a layer that comes to read one more input cannot be cached without naming it.
struct LayerKey
{
    enum class Kind { underlay, nebula, starWarsStill, starWarsUnderlay, picture, vignetteAlpha, top };

    //! The base colour with a static pattern over it.
    [[nodiscard]] static LayerKey underlay(const CanvasKey& canvas, BackgroundStyle style, const QColor& base);
    //! StarWars nebula band `band` (0...2), before its drift.
    [[nodiscard]] static LayerKey nebula(const CanvasKey& canvas, int band);
    //! The starWars glow and stars.
    [[nodiscard]] static LayerKey starWarsStill(const CanvasKey& canvas);
    //! The starWars base, nebulae and stars in one opaque picture (a moving layer's slot).
    [[nodiscard]] static LayerKey starWarsUnderlay(const CanvasKey& canvas, const QColor& base);
    //! A decoded picture (by its image's cache key) stretched into its place for `role` (0 background, 1 overlay).
    [[nodiscard]] static LayerKey picture(const CanvasKey& canvas, int role, qint64 image);
    //! The vignette's opacities.
    [[nodiscard]] static LayerKey vignetteAlpha(const CanvasKey& canvas);
    //! The overlay effect and the frame, drawn in the decoration colour.
    [[nodiscard]] static LayerKey top(
        const CanvasKey& canvas, OverlayStyle overlay, FrameStyle frame, const QColor& colour);

    Kind kind = Kind::underlay;
    CanvasKey canvas;
    BackgroundStyle style = BackgroundStyle::none;
    OverlayStyle overlay = OverlayStyle::none;
    FrameStyle frame = FrameStyle::none;
    quint64 colour = 0; // QRgba64
    int index = 0;
    qint64 image = 0;

    friend bool operator==(const LayerKey&, const LayerKey&) = default;
};
size_t qHash(const LayerKey& key, size_t seed = 0);

//! A still layer kept as the device pixels it covers: rows of 64-pixel tiles, with the fully clear tiles left
//! out, so that a frame or a vignette costs a blit of its visible part only.
struct Layer
{
    struct Run
    {
        QPoint at; // device pixels, relative to where the layer was drawn from
        QImage pixels;
    };
    std::vector<Run> runs;
    qsizetype bytes = 0;
};

//! The layer of `image` without its fully clear tiles, placed at `at`.
[[nodiscard]] Layer sparseLayer(const QImage& image, QPoint at);

//! `image` as one run; as opaque RGB32 (a plain copy to blit) when it covers every pixel of the canvas.
[[nodiscard]] Layer opaqueLayer(const QImage& image, bool coversEveryPixel);

namespace LayerCache {

//! The cached layer for `key`, or the one `build` makes, cached. Nothing when the estimate alone would take more
//! than the caches' whole budget: such a layer is drawn straight instead. Every frame of a key is composed from
//! the cache, so frames do not depend on what was drawn before them.
[[nodiscard]] std::shared_ptr<const Layer> get(
    FrameCaches& caches, const LayerKey& key, qsizetype estimatedBytes, const std::function<Layer()>& build);

//! A layer that changes now and then, kept only in its latest state, one per slot (a canvas size and colour):
//! holding every past state would only fill memory with pictures that never come back. A new state is painted
//! into the old one's pixels when nobody else holds them, which spares allocating a canvas-sized buffer.
[[nodiscard]] std::shared_ptr<const Layer> moving(FrameCaches& caches, const LayerKey& slot, const QString& state,
    QSize size, QImage::Format format, const std::function<void(QImage&)>& paint);

} // namespace LayerCache

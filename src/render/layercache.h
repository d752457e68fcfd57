#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class FrameCaches;

//! A still layer kept as the device pixels it covers: rows of 64-pixel tiles, with the fully clear tiles left
//! out, so that a frame or a vignette costs a blit of its visible part only.
struct Layer {
    struct Run {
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
[[nodiscard]] std::shared_ptr<const Layer> get(FrameCaches& caches, const QString& key, qsizetype estimatedBytes,
    const std::function<Layer()>& build);

//! A layer that changes now and then, kept only in its latest state, one per slot (a canvas size and colour):
//! holding every past state would only fill memory with pictures that never come back. A new state is painted
//! into the old one's pixels when nobody else holds them, which spares allocating a canvas-sized buffer.
[[nodiscard]] std::shared_ptr<const Layer> moving(FrameCaches& caches, const QString& slot, const QString& state,
    QSize size, QImage::Format format, const std::function<void(QImage&)>& paint);

} // namespace LayerCache

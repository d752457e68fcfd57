/*
 * Turns painted images into layers and keeps them in a FrameCaches for later frames. Still layers
 * are looked up by key and built when missing; a moving layer has one entry per slot, repainted
 * when its state changes and in the same pixels where possible. Both lookups return null for a
 * layer too big for the budget, so callers must be ready for that.
 */
#include "layercache.h"

#include "framecaches.h"

#include <algorithm>

namespace {

constexpr int tileSize = 64;

// The tile must lie within an image of 32-bit pixels with alpha on top, as the lines are read as
// QRgb.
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

} // namespace

// Joins neighbouring tiles that have any cover into one run per row. In a row 200 wide whose first
// and last tiles are clear, the run goes from 64 to 192. A wholly clear image gives no runs and 0
// bytes.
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
        // Closes a run that reaches the right edge, where no clear tile follows to end it.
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

namespace LayerCache {

std::shared_ptr<const Layer> get(FrameCaches& caches, const QString& key, qsizetype estimatedBytes,
    const std::function<Layer()>& build)
{
    if (const auto* hit = caches.layers.find(key))
        return *hit;
    if (estimatedBytes > caches.budgetBytes())
        return nullptr;
    auto layer = std::make_shared<const Layer>(build());
    // Read before the pointer is moved away. The cache is charged the real size, not the estimate.
    const qsizetype bytes = layer->bytes;
    return caches.layers.insert(key, std::move(layer), bytes);
}

std::shared_ptr<const Layer> moving(FrameCaches& caches, const QString& slot, const QString& state, QSize size,
    QImage::Format format, const std::function<void(QImage&)>& paint)
{
    // Widened before multiplying, so large sizes don't overflow int.
    const qsizetype bytes = qsizetype(size.width()) * size.height() * 4;
    if (bytes > caches.budgetBytes() / 2)
        return nullptr;
    // An equal state returns the layer unpainted and without comparing size or format, so `state`
    // must change with those as well.
    MovingLayer* held = caches.movingLayers.find(slot);
    if (held && held->layer && held->state == state)
        return held->layer;
    std::shared_ptr<Layer> layer;
    // Reuse the pixels when nobody else holds the layer; otherwise start a fresh one.
    if (held && held->layer && held->layer.use_count() == 1 && held->layer->runs.size() == 1
        && held->layer->runs.front().pixels.size() == size && held->layer->runs.front().pixels.format() == format) {
        layer = std::move(held->layer);
        // Ends the life of the entry `held` points to; don't use `held` after this.
        caches.movingLayers.remove(slot);
    } else {
        layer = std::make_shared<Layer>();
        layer->runs.push_back({QPoint(0, 0), QImage(size, format)});
        layer->bytes = layer->runs.front().pixels.sizeInBytes();
    }
    // `paint` must set every pixel: the image holds either the previous picture or uninitialised
    // memory.
    paint(layer->runs.front().pixels);
    const qsizetype cost = layer->bytes;
    return caches.movingLayers.insert(slot, MovingLayer {state, layer}, cost).layer;
}

} // namespace LayerCache

#pragma once

#include "signoptions.h"

#include <QImage>
#include <QPainterPath>
#include <QRectF>
#include <QRgb>

class FrameCaches;

//! LED dot outlines, and the pre-rendered dot images that the per-frame path blits instead of filling paths.
namespace DotSprites {

//! The outline of one dot of `shape` in the square `square` (filled with the non-zero rule).
[[nodiscard]] QPainterPath dotPath(PixelShape shape, const QRectF& square);

//! Sub-pixel positions per axis a dot image is made for.
constexpr int phases = 4;
//! Dot images are kept up to this many, least recently used out first, within their FrameCaches' budget.
constexpr int maxSprites = 768;

//! One dot image: shape, size in device pixels, sub-pixel phase, mirroring and premultiplied colour.
struct SpriteKey
{
    PixelShape shape = PixelShape::circle;
    double width = 0;
    double height = 0;
    int phaseX = 0;
    int phaseY = 0;
    bool flipX = false;
    bool flipY = false;
    QRgb colour = 0;

    friend bool operator==(const SpriteKey&, const SpriteKey&) = default;
};
size_t qHash(const SpriteKey& key, size_t seed = 0);

//! The dot image for `key`: the shape's square starts at (1 + phaseX / phases, 1 + phaseY / phases)
//! device pixels, so the image is blitted one pixel up and left of the square's whole-pixel corner.
[[nodiscard]] QImage sprite(FrameCaches& caches, const SpriteKey& key);

//! Paints the dot image for `key` into `image`, reusing its pixels when it already has the right size and is
//! held nowhere else. For callers keeping their own few images whose colours change every frame, so that the
//! shared table is not churned.
void paintSprite(FrameCaches& caches, const SpriteKey& key, QImage& image);

//! The dot images the shared caches hold now and their bytes, for tests.
[[nodiscard]] int cachedSpriteCount();
[[nodiscard]] qsizetype cachedSpriteBytes();
void clearSprites();

} // namespace DotSprites

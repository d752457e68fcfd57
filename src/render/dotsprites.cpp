/*
 * Renders small antialiased dot images and hands them out through two tables, one holding white
 * coverage images per geometry and one holding coloured images per full key. A request for a
 * sprite tries the coloured table first, then the coverage table, and fills a path only when both
 * miss. Colouring never touches the path again: it maps each coverage value through a small shade
 * table. Painting into a caller's image uses the coverage table alone. Drawing works on the
 * FrameCaches passed in, while the counting and clearing functions act on the shared instance.
 */
#include "dotsprites.h"

#include "framecaches.h"
#include "geometry.h"

#include <QHashFunctions>
#include <QPainter>
#include <QtMath>

#include <array>
#include <cmath>
#include <vector>

namespace DotSprites {

namespace {

// A white coverage image: its alpha channel is the dot's antialiased shape.
SpriteKey coverageKey(SpriteKey key)
{
    // Fixing the colour makes keys that differ only in colour compare equal, so they share one
    // coverage image.
    key.colour = 0xffffffff;
    return key;
}

QImage renderCoverage(const SpriteKey& key)
{
    // The 3 extra pixels hold the one-pixel lead-in, the phase shift of less than a pixel and a
    // spare at the far edge. A dot 10 wide at phase 3 spans 1.75 to 11.75 in an image 13 wide.
    const int w = int(std::ceil(key.width)) + 3;
    const int h = int(std::ceil(key.height)) + 3;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    // The shape is laid out in a unit square and stretched, mirrored about its own middle where the target is.
    QTransform place;
    // These calls reach the shape in reverse order: flip, move back into the unit square, stretch,
    // then offset. With flipX, x = 0.2 becomes -0.2 and then 0.8.
    place.translate(1.0 + double(key.phaseX) / phases, 1.0 + double(key.phaseY) / phases);
    place.scale(key.width, key.height);
    place.translate(key.flipX ? 1 : 0, key.flipY ? 1 : 0);
    place.scale(key.flipX ? -1 : 1, key.flipY ? -1 : 1);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setTransform(place);
    painter.fillPath(dotPath(key.shape, QRectF(0, 0, 1, 1)), Qt::white);
    return image;
}

void colouriseInto(const QImage& coverage, QRgb premultiplied, QImage& image)
{
    // A shared image must not be written in place: scanLine() would first copy pixels that are all
    // about to be overwritten. A default-constructed image fails the size test and gets its buffer
    // here too.
    if (image.size() != coverage.size() || image.format() != QImage::Format_ARGB32_Premultiplied || !image.isDetached())
        image = QImage(coverage.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return;
    const uint a = qAlpha(premultiplied);
    const uint r = qRed(premultiplied);
    const uint g = qGreen(premultiplied);
    const uint b = qBlue(premultiplied);
    // Adding 127 rounds to the nearest step instead of down: 200 at coverage 128 gives 25727 / 255
    // = 100, and full coverage returns the colour unchanged.
    const auto scale = [](uint c, uint k) { return (c * k + 127) / 255; };
    // The colour at each of the 256 coverages, looked up per pixel.
    std::array<QRgb, 256> shade;
    // Alpha is scaled by the same coverage as the colour channels, which keeps each entry validly
    // premultiplied.
    for (uint k = 0; k < 256; ++k)
        shade[k] = qRgba(int(scale(r, k)), int(scale(g, k)), int(scale(b, k)), int(scale(a, k)));
    for (int y = 0; y < coverage.height(); ++y) {
        const auto* in = reinterpret_cast<const QRgb*>(coverage.constScanLine(y));
        auto* out = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < coverage.width(); ++x)
            out[x] = shade[qAlpha(in[x])];
    }
}

QImage colourise(const QImage& coverage, QRgb premultiplied)
{
    QImage image;
    colouriseInto(coverage, premultiplied, image);
    return image;
}

QImage coverageFor(FrameCaches& caches, const SpriteKey& key)
{
    const SpriteKey shapeKey = coverageKey(key);
    if (const QImage* coverage = caches.spriteCoverages.find(shapeKey))
        return *coverage;
    QImage coverage = renderCoverage(shapeKey);
    // Read before the move, since a moved-from image can no longer be asked for its size.
    const qsizetype bytes = coverage.sizeInBytes();
    return caches.spriteCoverages.insert(shapeKey, std::move(coverage), bytes);
}

} // namespace

size_t qHash(const SpriteKey& key, size_t seed)
{
    return qHashMulti(
        seed, int(key.shape), key.width, key.height, key.phaseX, key.phaseY, key.flipX, key.flipY, key.colour);
}

QPainterPath dotPath(PixelShape shape, const QRectF& square)
{
    QPainterPath path;
    path.setFillRule(Qt::WindingFill);
    const double x = square.x();
    const double y = square.y();
    const double d = square.width();
    switch (shape) {
    case PixelShape::circle:
    case PixelShape::globe:
        path.addEllipse(square);
        break;
    case PixelShape::roundedSquare:
        path = Geometry::continuousRoundedRect(square, 0.25 * d);
        path.setFillRule(Qt::WindingFill);
        break;
    case PixelShape::sun:
        path.addEllipse(square.adjusted(0.2 * d, 0.2 * square.height(), -0.2 * d, -0.2 * square.height()));
        break;
    case PixelShape::star: {
        const QPointF centre = square.center();
        const double outer = d / 2;
        // Even points lie on the outer radius and odd ones at 0.45 of it: in a square of side 10
        // the radii are 5 and 2.25.
        for (int i = 0; i < 10; ++i) {
            // Screen y grows downwards, so increasing angles turn clockwise; the first point is straight up.
            const double angle = qDegreesToRadians(-90.0 + 36.0 * i);
            const double radius = i % 2 == 0 ? outer : 0.45 * outer;
            const QPointF p = centre + QPointF(std::cos(angle), std::sin(angle)) * radius;
            if (i == 0)
                path.moveTo(p);
            else
                path.lineTo(p);
        }
        path.closeSubpath();
        break;
    }
    case PixelShape::heart:
        // Vertical offsets are multiples of the width as well, so this outline expects a true
        // square. renderCoverage passes the unit square and leaves any stretching to its
        // transform.
        path.moveTo(x + d / 2, y + 0.35 * d);
        path.cubicTo(x - 0.1 * d, y, x + 0.1 * d, y + 0.7 * d, x + d / 2, y + d);
        path.cubicTo(x + d - 0.1 * d, y + 0.7 * d, x + d + 0.1 * d, y, x + d / 2, y + 0.35 * d);
        path.closeSubpath();
        break;
    }
    return path;
}

QImage sprite(FrameCaches& caches, const SpriteKey& key)
{
    if (const QImage* hit = caches.sprites.find(key))
        return *hit;
    const QImage coverage = coverageFor(caches, key);
    // Opaque white is exactly the coverage image, so both tables then share one set of pixels.
    QImage image = key.colour == 0xffffffff ? coverage : colourise(coverage, key.colour);
    caches.sprites.insert(key, image, image.sizeInBytes());
    return image;
}

void paintSprite(FrameCaches& caches, const SpriteKey& key, QImage& image)
{
    colouriseInto(coverageFor(caches, key), key.colour, image);
}

int cachedSpriteCount()
{
    const FrameCaches& caches = FrameCaches::shared();
    return int(caches.sprites.count() + caches.spriteCoverages.count());
}

qsizetype cachedSpriteBytes()
{
    const FrameCaches& caches = FrameCaches::shared();
    return caches.sprites.bytes() + caches.spriteCoverages.bytes();
}

void clearSprites()
{
    FrameCaches::shared().sprites.clear();
    FrameCaches::shared().spriteCoverages.clear();
    // The pools hold dot images outside both tables, so they have to be emptied separately.
    FrameCaches::shared().spritePools = {};
}

} // namespace DotSprites

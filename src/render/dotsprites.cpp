#include "dotsprites.h"

#include "geometry.h"

#include <QHash>
#include <QPainter>
#include <QtMath>

#include <array>
#include <cmath>
#include <vector>

namespace DotSprites {

namespace {

//! A least-recently-used table of images, linked through indices so that a hit moves nothing in memory.
template <typename Key>
class ImageLru
{
public:
    ImageLru(int capacity, qsizetype byteBudget)
        : m_capacity(capacity)
        , m_byteBudget(byteBudget)
    {
    }

    const QImage* find(const Key& key)
    {
        const auto it = m_index.constFind(key);
        if (it == m_index.cend())
            return nullptr;
        touch(*it);
        return &m_nodes[std::size_t(*it)].image;
    }

    void insert(const Key& key, QImage image)
    {
        const qsizetype bytes = image.sizeInBytes();
        while (m_head >= 0 && (int(m_index.size()) >= m_capacity || m_bytes + bytes > m_byteBudget))
            evict(m_tail);
        int slot;
        if (!m_free.empty()) {
            slot = m_free.back();
            m_free.pop_back();
        } else {
            slot = int(m_nodes.size());
            m_nodes.emplace_back();
        }
        Node& node = m_nodes[std::size_t(slot)];
        node.key = key;
        node.image = std::move(image);
        m_bytes += bytes;
        m_index.insert(key, slot);
        linkFront(slot);
    }

    [[nodiscard]] int size() const { return int(m_index.size()); }
    [[nodiscard]] qsizetype bytes() const { return m_bytes; }

    void clear()
    {
        m_nodes.clear();
        m_index.clear();
        m_free.clear();
        m_head = m_tail = -1;
        m_bytes = 0;
    }

private:
    struct Node {
        Key key {};
        QImage image;
        int prev = -1;
        int next = -1;
    };

    void unlink(int slot)
    {
        Node& n = m_nodes[std::size_t(slot)];
        (n.prev >= 0 ? m_nodes[std::size_t(n.prev)].next : m_head) = n.next;
        (n.next >= 0 ? m_nodes[std::size_t(n.next)].prev : m_tail) = n.prev;
        n.prev = n.next = -1;
    }

    void linkFront(int slot)
    {
        Node& n = m_nodes[std::size_t(slot)];
        n.prev = -1;
        n.next = m_head;
        if (m_head >= 0)
            m_nodes[std::size_t(m_head)].prev = slot;
        m_head = slot;
        if (m_tail < 0)
            m_tail = slot;
    }

    void touch(int slot)
    {
        if (slot == m_head)
            return;
        unlink(slot);
        linkFront(slot);
    }

    void evict(int slot)
    {
        unlink(slot);
        Node& n = m_nodes[std::size_t(slot)];
        m_bytes -= n.image.sizeInBytes();
        m_index.remove(n.key);
        n.image = QImage();
        m_free.push_back(slot);
    }

    int m_capacity;
    qsizetype m_byteBudget;
    std::vector<Node> m_nodes;
    QHash<Key, int> m_index;
    std::vector<int> m_free;
    int m_head = -1;
    int m_tail = -1;
    qsizetype m_bytes = 0;
};

// A white coverage image: its alpha channel is the dot's antialiased shape.
SpriteKey coverageKey(SpriteKey key)
{
    key.colour = 0xffffffff;
    return key;
}

ImageLru<SpriteKey>& coverages()
{
    static ImageLru<SpriteKey> lru(maxSprites / 4, maxBytes / 4);
    return lru;
}

ImageLru<SpriteKey>& coloured()
{
    static ImageLru<SpriteKey> lru(maxSprites, maxBytes);
    return lru;
}

QImage renderCoverage(const SpriteKey& key)
{
    const int w = int(std::ceil(key.width)) + 3;
    const int h = int(std::ceil(key.height)) + 3;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return image;
    image.fill(Qt::transparent);
    // The shape is laid out in a unit square and stretched, mirrored about its own middle where the target is.
    QTransform place;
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
    if (image.size() != coverage.size() || image.format() != QImage::Format_ARGB32_Premultiplied || !image.isDetached())
        image = QImage(coverage.size(), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return;
    const uint a = qAlpha(premultiplied);
    const uint r = qRed(premultiplied);
    const uint g = qGreen(premultiplied);
    const uint b = qBlue(premultiplied);
    const auto scale = [](uint c, uint k) { return (c * k + 127) / 255; };
    // The colour at each of the 256 coverages, looked up per pixel.
    std::array<QRgb, 256> shade;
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

const QImage& coverageFor(const SpriteKey& key)
{
    const SpriteKey shapeKey = coverageKey(key);
    auto& shapes = coverages();
    if (const QImage* coverage = shapes.find(shapeKey))
        return *coverage;
    shapes.insert(shapeKey, renderCoverage(shapeKey));
    return *shapes.find(shapeKey);
}

} // namespace

size_t qHash(const SpriteKey& key, size_t seed)
{
    return qHashMulti(seed, int(key.shape), key.width, key.height, key.phaseX, key.phaseY, key.flipX, key.flipY,
        key.colour);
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
        path.moveTo(x + d / 2, y + 0.35 * d);
        path.cubicTo(x - 0.1 * d, y, x + 0.1 * d, y + 0.7 * d, x + d / 2, y + d);
        path.cubicTo(x + d - 0.1 * d, y + 0.7 * d, x + d + 0.1 * d, y, x + d / 2, y + 0.35 * d);
        path.closeSubpath();
        break;
    }
    return path;
}

QImage sprite(const SpriteKey& key)
{
    auto& cache = coloured();
    if (const QImage* hit = cache.find(key))
        return *hit;
    const QImage& coverage = coverageFor(key);
    QImage image = key.colour == 0xffffffff ? coverage : colourise(coverage, key.colour);
    cache.insert(key, image);
    return image;
}

void paintSprite(const SpriteKey& key, QImage& image)
{
    colouriseInto(coverageFor(key), key.colour, image);
}

int cachedSpriteCount()
{
    return coloured().size() + coverages().size();
}

qsizetype cachedSpriteBytes()
{
    return coloured().bytes() + coverages().bytes();
}

void clearSprites()
{
    coloured().clear();
    coverages().clear();
}

} // namespace DotSprites

/*
 * Maps the LEDs of a wired matrix to picture pixels and turns a picture into the channel bytes to
 * send. A layout has to pass problem() first: pixelFor divides by the width, and LedChannelMap
 * sizes its table by the LED count. LedChannelMap runs pixelFor once per LED and works out the
 * levels, so that each frame is only table lookups. areaAverage stands apart and shrinks a picture
 * to a given size.
 */
#include "ledlayout.h"

#include <cmath>

std::optional<QString> LedLayout::problem() const
{
    // 64-bit, since the product of two ints can overflow an int. Two negative sides would give a
    // positive count, so the sides are tested before it.
    const qint64 count = qint64(size.width()) * size.height();
    if (size.width() < 1 || size.height() < 1)
        return QStringLiteral("the LED matrix needs at least one LED across and down");
    if (count > largestMatrix)
        return QStringLiteral("the LED matrix has %1 LEDs; at most %2 are driven").arg(count).arg(largestMatrix);
    if (rotation != 0 && rotation != 90 && rotation != 180 && rotation != 270)
        return QStringLiteral("the rotation is one of 0, 90, 180, 270");
    const QString order = colorOrder.toUpper();
    if (order.size() != 3 || !order.contains(QLatin1Char('R')) || !order.contains(QLatin1Char('G'))
        || !order.contains(QLatin1Char('B')))
        return QStringLiteral("the colour order is R, G and B in some order, such as RGB or GRB");
    // A negated range also refuses NaN, for which both comparisons are false; the brightness test
    // does the same.
    if (!(gamma >= 0.1 && gamma <= 5))
        return QStringLiteral("the gamma is between 0.1 and 5");
    if (!(brightness >= 0 && brightness <= 1))
        return QStringLiteral("the brightness is between 0 and 1");
    return std::nullopt;
}

QSize LedLayout::pictureSize() const
{
    return rotation == 90 || rotation == 270 ? size.transposed() : size;
}

// Undoes the wiring first (row, serpentine, start corner), then the rotation. On a 4x2 serpentine
// matrix starting top-left, LED 5 is row 1, column 1, flipped to column 2, so it sits at (2, 1).
// With rotation 90 the picture is 2x4 and the LED shows pixel (1, 4 - 1 - 2) = (1, 1).
QPoint LedLayout::pixelFor(int index) const
{
    const int w = size.width(), h = size.height();
    const int row = index / w;
    int column = index % w;
    if (serpentine && row % 2 == 1)
        column = w - 1 - column;
    const bool fromRight = start == Corner::topRight || start == Corner::bottomRight;
    const bool fromBottom = start == Corner::bottomLeft || start == Corner::bottomRight;
    const int x = fromRight ? w - 1 - column : column;
    const int y = fromBottom ? h - 1 - row : row;
    // (x, y) on the matrix; the picture is turned clockwise by `rotation` onto it.
    const QSize picture = pictureSize();
    switch (rotation) {
    case 90:
        return { y, picture.height() - 1 - x };
    case 180:
        return { w - 1 - x, h - 1 - y };
    case 270:
        return { picture.width() - 1 - y, x };
    default:
        return { x, y };
    }
}

// Builds the whole map for a single picture; for a run of frames keep a LedChannelMap, as
// LedOutput does.
QByteArray LedLayout::channels(const QImage& picture) const
{
    return LedChannelMap(*this).channels(picture);
}

LedChannelMap::LedChannelMap(const LedLayout& layout)
    : m_picture(layout.pictureSize())
{
    // Gamma bends the curve and brightness scales its top. With 2.2 and 0.5, level 255 becomes 128
    // (127.5 rounded) and 128 becomes 28.
    for (int v = 0; v < 256; ++v)
        m_levels[v] = quint8(std::lround(255 * layout.brightness * std::pow(v / 255.0, layout.gamma)));
    const QString order = layout.colorOrder.toUpper();
    // "GRB" gives shifts 8, 16, 0: the first byte sent is the pixel's green, then red, then blue.
    for (int c = 0; c < 3 && c < order.size(); ++c)
        m_shift[c] = order[c] == QLatin1Char('R') ? 16 : order[c] == QLatin1Char('G') ? 8 : 0;
    const int count = layout.size.width() * layout.size.height();
    m_pixels.reserve(count);
    for (int i = 0; i < count; ++i) {
        const QPoint at = layout.pixelFor(i);
        m_pixels.push_back(at.x() + at.y() * m_picture.width());
    }
}

QByteArray LedChannelMap::channels(const QImage& picture) const
{
    QImage rgb = picture.convertToFormat(QImage::Format_RGB32);
    // The stored pixel indices hold only for a picture of exactly this size, so another size is
    // stretched to it, proportions not kept.
    if (rgb.size() != m_picture)
        rgb = rgb.scaled(m_picture);
    QByteArray bytes(qsizetype(m_pixels.size()) * 3, '\0');
    char* out = bytes.data();
    const int width = m_picture.width();
    for (const int pixel : m_pixels) {
        const QRgb value = reinterpret_cast<const QRgb*>(rgb.constScanLine(pixel / width))[pixel % width];
        *out++ = char(m_levels[(value >> m_shift[0]) & 0xff]);
        *out++ = char(m_levels[(value >> m_shift[1]) & 0xff]);
        *out++ = char(m_levels[(value >> m_shift[2]) & 0xff]);
    }
    return bytes;
}

// The inverse of cornerName, matching case exactly. The names are also the stored form, so
// renaming one makes saved settings that use it unreadable.
std::optional<LedLayout::Corner> LedLayout::cornerFromName(const QString& name)
{
    if (name == QLatin1String("top-left"))
        return Corner::topLeft;
    if (name == QLatin1String("top-right"))
        return Corner::topRight;
    if (name == QLatin1String("bottom-left"))
        return Corner::bottomLeft;
    if (name == QLatin1String("bottom-right"))
        return Corner::bottomRight;
    return std::nullopt;
}

QString LedLayout::cornerName(Corner corner)
{
    switch (corner) {
    case Corner::topRight:
        return QStringLiteral("top-right");
    case Corner::bottomLeft:
        return QStringLiteral("bottom-left");
    case Corner::bottomRight:
        return QStringLiteral("bottom-right");
    case Corner::topLeft:
        break;
    }
    return QStringLiteral("top-left");
}

QImage areaAverage(const QImage& source, QSize size)
{
    const QImage from = source.convertToFormat(QImage::Format_RGB32);
    QImage to(size, QImage::Format_RGB32);
    if (from.width() % size.width() == 0 && from.height() % size.height() == 0) {
        // Whole blocks: sum each one straight from the scan lines.
        const int kx = from.width() / size.width(), ky = from.height() / size.height();
        const quint32 n = quint32(kx * ky);
        std::vector<quint32> sums(size_t(size.width()) * 3);
        for (int y = 0; y < size.height(); ++y) {
            std::fill(sums.begin(), sums.end(), 0);
            for (int yy = y * ky; yy < (y + 1) * ky; ++yy) {
                const auto* line = reinterpret_cast<const QRgb*>(from.constScanLine(yy));
                for (int x = 0; x < from.width(); ++x) {
                    quint32* sum = &sums[size_t(x / kx) * 3];
                    sum[0] += qRed(line[x]);
                    sum[1] += qGreen(line[x]);
                    sum[2] += qBlue(line[x]);
                }
            }
            auto* target = reinterpret_cast<QRgb*>(to.scanLine(y));
            for (int x = 0; x < size.width(); ++x) {
                const quint32* sum = &sums[size_t(x) * 3];
                // Adding n / 2 rounds to nearest: four pixels summing to 10 give (10 + 2) / 4 = 3.
                target[x] = qRgb(int((sum[0] + n / 2) / n), int((sum[1] + n / 2) / n), int((sum[2] + n / 2) / n));
            }
        }
        return to;
    }
    const double sx = double(from.width()) / size.width();
    const double sy = double(from.height()) / size.height();
    for (int y = 0; y < size.height(); ++y) {
        // Block edges are cut to whole pixels, so blocks differ in size: 100 rows onto 32 give a
        // step of 3.125, with rows 0 to 2 in the first block and 21 to 24 in the eighth. The max
        // keeps at least one row when the target is larger than the source, so n is never 0.
        const int y0 = int(y * sy), y1 = std::max(y0 + 1, int((y + 1) * sy));
        for (int x = 0; x < size.width(); ++x) {
            const int x0 = int(x * sx), x1 = std::max(x0 + 1, int((x + 1) * sx));
            quint64 r = 0, g = 0, b = 0;
            for (int yy = y0; yy < y1; ++yy) {
                const auto* line = reinterpret_cast<const QRgb*>(from.constScanLine(yy));
                for (int xx = x0; xx < x1; ++xx) {
                    r += qRed(line[xx]);
                    g += qGreen(line[xx]);
                    b += qBlue(line[xx]);
                }
            }
            const quint64 n = quint64(y1 - y0) * (x1 - x0);
            to.setPixel(x, y, qRgb(int((r + n / 2) / n), int((g + n / 2) / n), int((b + n / 2) / n)));
        }
    }
    return to;
}

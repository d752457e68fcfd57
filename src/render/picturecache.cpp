#include "picturecache.h"

#include "framecaches.h"

#include <QBuffer>
#include <QImageReader>

#include <algorithm>

namespace PictureCache {

namespace {

// The full-size pixels decoded on the way to a scaled picture: 100 megapixels, twice a phone's largest photo.
constexpr qint64 maxFullDecodeBytes = qint64(400) << 20;

} // namespace

QImage decode(const QByteArray& bytes)
{
    if (bytes.isEmpty() || bytes.size() > maxEncodedBytes)
        return {};
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (size.isValid() && std::max(size.width(), size.height()) > maxDecodedSide) {
        reader.setScaledSize(size.scaled(maxDecodedSide, maxDecodedSide, Qt::KeepAspectRatio));
        // A format that cannot decode scaled (PNG) is decoded whole first; Qt's default limit would refuse a
        // phone's photo, so the limit is the picture itself, up to the pixels a 64 MiB file can sensibly hold.
        const qint64 fullBytes = qint64(size.width()) * size.height() * 4;
        if (fullBytes > maxFullDecodeBytes)
            return {};
        reader.setAllocationLimit(int(std::max<qint64>(reader.allocationLimit(), (fullBytes >> 20) + 1)));
    }
    QImage image = reader.read();
    if (image.isNull())
        return {};
    return std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage decoded(FrameCaches& caches, const QByteArray& bytes)
{
    const PictureKey key { bytes };
    if (const QImage* hit = caches.pictures.find(key))
        return *hit;
    ++caches.pictureDecodes;
    // A null image is kept too: remembering that bytes do not decode spares a decode per frame.
    QImage image = decode(bytes);
    const qsizetype cost = image.sizeInBytes() + bytes.size();
    return caches.pictures.insert(key, std::move(image), cost);
}

QImage decoded(const QByteArray& bytes)
{
    return decoded(FrameCaches::shared(), bytes);
}

int decodeCount()
{
    return FrameCaches::shared().pictureDecodes;
}

void reset()
{
    FrameCaches::shared().pictures.clear();
    FrameCaches::shared().pictureDecodes = 0;
}

} // namespace PictureCache

#include "picturecache.h"

#include <QBuffer>
#include <QImageReader>
#include <QMutex>
#include <QMutexLocker>

#include <algorithm>
#include <list>

namespace PictureCache {

namespace {

constexpr int maxEntries = 8;
// The full-size pixels decoded on the way to a scaled picture: 100 megapixels, twice a phone's largest photo.
constexpr qint64 maxFullDecodeBytes = qint64(400) << 20;
constexpr qsizetype maxDecodedBytes = 128 * 1024 * 1024;

struct Entry {
    QByteArray bytes;
    QImage image; // null when the bytes did not decode; remembering that spares a decode per frame
};

struct State {
    QMutex mutex;
    std::list<Entry> entries; // most recently used first
    qsizetype decodedBytes = 0;
    int decodes = 0;
};

State& state()
{
    static State s;
    return s;
}

// The newest picture always stays, however large, so that it is not decoded again on every frame.
void trim(State& s)
{
    while (s.entries.size() > 1 && (int(s.entries.size()) > maxEntries || s.decodedBytes > maxDecodedBytes)) {
        s.decodedBytes -= s.entries.back().image.sizeInBytes();
        s.entries.pop_back();
    }
}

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

QImage decoded(const QByteArray& bytes)
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    for (auto it = s.entries.begin(); it != s.entries.end(); ++it) {
        // The same shared buffer is the usual case (one look shown frame after frame) and needs no comparison.
        const bool same = (it->bytes.constData() == bytes.constData() && it->bytes.size() == bytes.size())
            || it->bytes == bytes;
        if (same) {
            s.entries.splice(s.entries.begin(), s.entries, it);
            return s.entries.front().image;
        }
    }
    ++s.decodes;
    QImage image = decode(bytes);
    s.entries.push_front({bytes, image});
    s.decodedBytes += image.sizeInBytes();
    trim(s);
    return image;
}

int decodeCount()
{
    QMutexLocker lock(&state().mutex);
    return state().decodes;
}

void reset()
{
    State& s = state();
    QMutexLocker lock(&s.mutex);
    s.entries.clear();
    s.decodedBytes = 0;
    s.decodes = 0;
}

} // namespace PictureCache

#include "picturecache.h"

#include <QMutex>
#include <QMutexLocker>

#include <list>

namespace PictureCache {

namespace {

constexpr int maxEntries = 8;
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
    QImage image = QImage::fromData(bytes);
    if (!image.isNull())
        image = std::move(image).convertToFormat(QImage::Format_ARGB32_Premultiplied);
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

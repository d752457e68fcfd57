/*
 * Picks the encoder that matches a format and finds which part of a picture changed between two
 * frames.
 */
#include "frameencoder.h"

#include <algorithm>
#include <cstring>

std::unique_ptr<FrameEncoder> FrameEncoder::create(ExportFormat format)
{
    switch (format) {
    case ExportFormat::gif:
        return makeGifEncoder();
    case ExportFormat::webp:
        return makeWebpEncoder();
    case ExportFormat::mp4:
    case ExportFormat::webm:
        return makeVideoEncoder(format);
    }
    return nullptr;
}

QRect FrameEncoder::changedRect(const QImage& now, const QImage& before)
{
    const int width = now.width();
    int left = width, right = -1, top = now.height(), bottom = -1;
    for (int y = 0; y < now.height(); ++y) {
        const auto* a = reinterpret_cast<const quint32*>(now.constScanLine(y));
        const auto* b = reinterpret_cast<const quint32*>(before.constScanLine(y));
        // Only width * 4 bytes are compared, so padding at the end of a scan line never counts as
        // a change.
        if (std::memcmp(a, b, size_t(width) * 4) == 0)
            continue;
        top = std::min(top, y);
        bottom = y;
        int x = 0;
        // Neither this scan nor the one from the right needs a bound: memcmp has just shown that
        // the row holds a differing pixel.
        while (a[x] == b[x])
            ++x;
        left = std::min(left, x);
        int last = width - 1;
        while (a[last] == b[last])
            --last;
        right = std::max(right, last);
    }
    if (bottom < 0)
        return {};
    return QRect(left, top, right - left + 1, bottom - top + 1);
}

#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

//! Decoded pictures kept by their encoded bytes, so that a picture shown on every frame is decoded once.
//! Bounded: the least recently used pictures go first once the count or the decoded size is exceeded.
namespace PictureCache {

//! The decoded picture for `bytes` (premultiplied ARGB), or a null image when the bytes do not decode.
[[nodiscard]] QImage decoded(const QByteArray& bytes);

//! Number of decodes since start (or the last reset): a cache hit does not decode.
[[nodiscard]] int decodeCount();
void reset();

} // namespace PictureCache

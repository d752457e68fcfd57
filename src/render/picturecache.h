#pragma once

#include <QByteArray>
#include <QImage>

#include <optional>

class FrameCaches;

//! Decoded pictures kept by their encoded bytes in a FrameCaches, so that a picture shown on every frame is
//! decoded once.
namespace PictureCache {

//! The most encoded bytes a picture may have; larger ones are not decoded (the pickers take no more).
constexpr qsizetype maxEncodedBytes = qsizetype(64) << 20;
//! Pictures are decoded at most this many pixels on their long side, about the largest canvas they are drawn on:
//! a phone's 48-megapixel photo then costs the memory of what it is drawn as, not of its full size.
constexpr int maxDecodedSide = 4096;

//! The decoded picture for `bytes` (premultiplied ARGB), scaled down at read time to maxDecodedSide on its long
//! side when larger, or a null image when the bytes do not decode.
[[nodiscard]] QImage decoded(FrameCaches& caches, const QByteArray& bytes);
//! The same with the process's shared caches (GUI thread).
[[nodiscard]] QImage decoded(const QByteArray& bytes);

//! The decode itself, without the cache.
[[nodiscard]] QImage decode(const QByteArray& bytes);

//! Number of decodes of the shared caches since start (or the last reset): a cache hit does not decode.
[[nodiscard]] int decodeCount();
void reset();

} // namespace PictureCache

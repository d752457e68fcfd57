#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

//! A picked picture file: its bytes exactly as stored, when it can be read and holds an image Qt decodes.
namespace PictureFile {

//! Larger files are refused unread.
inline constexpr qint64 maxBytes = 64 * 1024 * 1024;

//! The file's bytes unchanged; nothing when it cannot be read, is larger than `maxBytes` or is not an image.
[[nodiscard]] std::optional<QByteArray> read(const QString& path);
//! Whether the bytes decode as an image (checked on a small scaled decode, so large photos stay cheap).
[[nodiscard]] bool decodes(const QByteArray& bytes);
//! File dialog filters for every image format this Qt reads.
[[nodiscard]] QStringList nameFilters();

} // namespace PictureFile

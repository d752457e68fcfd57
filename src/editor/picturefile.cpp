/*
 * Accepts a picture file only if Qt can decode it, then returns the file's own bytes; the decoded
 * image is thrown away.
 */
#include "picturefile.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>

namespace PictureFile {

std::optional<QByteArray> read(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > maxBytes)
        return std::nullopt;
    // The size checked above can be wrong for a pipe or a growing file. One byte past the limit
    // reveals such a file.
    QByteArray bytes = file.read(maxBytes + 1);
    if (file.error() != QFileDevice::NoError || bytes.size() > maxBytes || !decodes(bytes))
        return std::nullopt;
    return bytes;
}

bool decodes(const QByteArray& bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    if (!reader.canRead())
        return false;
    // The whole picture is decoded, but into a small image where the format can scale while decoding.
    const QSize size = reader.size();
    // 4000 x 3000 becomes 64 x 48. 1000 x 10 would round down to 64 x 0, so each side is raised to
    // at least 1.
    if (size.isValid() && !size.isEmpty())
        reader.setScaledSize(size.scaled(64, 64, Qt::KeepAspectRatio).expandedTo(QSize(1, 1)));
    return !reader.read().isNull();
}

QStringList nameFilters()
{
    QStringList patterns;
    for (const QByteArray& format : QImageReader::supportedImageFormats()) {
        const QString suffix = QString::fromLatin1(format);
        patterns.append(QStringLiteral("*.") + suffix);
        patterns.append(QStringLiteral("*.") + suffix.toUpper());
    }
    return { QStringLiteral("Images (%1)").arg(patterns.join(u' ')) };
}

} // namespace PictureFile

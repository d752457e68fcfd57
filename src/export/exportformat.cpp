/*
 * Maps a file name's extension to an export format, and a format to its display name and
 * frame-rate ceiling.
 */
#include "exportformat.h"

#include <QFileInfo>

std::optional<ExportFormat> exportFormatForPath(const QString& path)
{
    // suffix() is what follows the last dot, so "sign.v2.GIF" gives "gif" and a name without a dot
    // gives an empty string.
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("gif"))
        return ExportFormat::gif;
    if (suffix == QLatin1String("webp"))
        return ExportFormat::webp;
    if (suffix == QLatin1String("mp4"))
        return ExportFormat::mp4;
    if (suffix == QLatin1String("webm"))
        return ExportFormat::webm;
    return std::nullopt;
}

QString exportFormatName(ExportFormat format)
{
    switch (format) {
    case ExportFormat::gif:
        return QStringLiteral("GIF");
    case ExportFormat::webp:
        return QStringLiteral("WebP");
    case ExportFormat::mp4:
        return QStringLiteral("MP4");
    case ExportFormat::webm:
        return QStringLiteral("WebM");
    }
    return {};
}

double maximumFrameRate(ExportFormat format)
{
    // At 50 frames per second a GIF delay is exactly 2 hundredths.
    return format == ExportFormat::gif ? 50 : 120;
}

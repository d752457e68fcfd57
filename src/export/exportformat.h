#pragma once

#include <QString>

#include <optional>

//! The kinds of file a moving sign can be exported as.
enum class ExportFormat { gif, webp, mp4, webm };

//! The format a file name asks for by its extension (case-insensitive); nothing for any other name.
[[nodiscard]] std::optional<ExportFormat> exportFormatForPath(const QString& path);
[[nodiscard]] QString exportFormatName(ExportFormat format);
//! The highest frame rate the format keeps exactly (GIF delays are counted in hundredths of a second).
[[nodiscard]] double maximumFrameRate(ExportFormat format);

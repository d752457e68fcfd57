#pragma once

#include "clierror.h"

#include <QByteArray>
#include <QImage>
#include <QString>

#include <optional>

//! Where the tool's results go: picture files in the format their name asks for, and standard output; every
//! failure is reported with the system's reason, never taken for success.
namespace ImageOutput {

//! The picture format for `path`: its extension when Qt writes that format here, PNG when it has none.
//! A status-2 error names `option` and the formats there are when the extension is not one of them.
[[nodiscard]] std::optional<CliError> checkName(const QString& option, const QString& path);

//! Encodes `image` in the format of `path` and writes it there; a regular file is replaced whole or not at all.
//! A status-1 error with the system's reason when it cannot be written.
[[nodiscard]] std::optional<CliError> write(const QImage& image, const QString& path);

//! Writes `bytes` to standard output and flushes it; a status-1 error with the system's reason when that fails
//! (a full disk, a closed pipe).
[[nodiscard]] std::optional<CliError> toStandardOutput(const QByteArray& bytes);

} // namespace ImageOutput

#pragma once

#include "result.h"

#include <QByteArray>
#include <QString>

#include <optional>

class SignSettings;

//! Fills the sign's text from a plain-text file: decoding, flattening the lines into one sign line, the cap,
//! the user's message and the jump back to the Text section. Every failure is one message and changes nothing else.
namespace TextFileImport {

//! Larger files are refused before they are read into memory.
inline constexpr qint64 maxBytes = 16 * 1024 * 1024;
//! Two spaces, a middle dot, two spaces.
inline constexpr QStringView separator = u"  \u00B7  ";

//! UTF-8, else UTF-16 (big-endian unless a byte-order mark says otherwise), else ASCII. A decoding that holds
//! U+0000 is taken as failed, so UTF-16 text without a byte-order mark is not mistaken for UTF-8.
[[nodiscard]] std::optional<QString> decode(const QByteArray& bytes);
//! One sign line: line ends unified, split at every newline, pieces trimmed of spaces and tabs, empty pieces
//! dropped, the rest joined by `separator` and trimmed.
[[nodiscard]] QString flatten(const QString& text);

//! The whole file, or the message the user sees when it cannot be had (unreadable, or over `maxBytes`).
[[nodiscard]] Result<QByteArray, QString> readFile(const QString& path);

//! Applies an import of the file `fileName` (only its last component is shown) holding `bytes`.
void importBytes(SignSettings& settings, const QByteArray& bytes, const QString& fileName);
//! Reads the file at `path` and imports it.
void importFile(SignSettings& settings, const QString& path);
//! The document picker answered with an error.
void pickerFailed(SignSettings& settings, const QString& description);

} // namespace TextFileImport

#pragma once

#include "clierror.h"
#include "signlook.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

//! Loading a look for the tool: the stored JSON form from a file or standard input, then KEY=VALUE overrides,
//! each decoded with the stored-form rules so that the tool accepts exactly what the application stores.
namespace LookOverrides {

//! The default look when `path` is empty; "-" reads standard input.
[[nodiscard]] CliResult<SignLook> loadLook(const QString& path);

//! The look decoded from stored-form bytes; `source` names them in errors.
[[nodiscard]] CliResult<SignLook> decodeLook(const QByteArray& bytes, const QString& source);

//! `look` with one KEY=VALUE override applied. KEY is a member of the stored form, dotted for colour parts
//! ("textColor.red"). A VALUE beginning with ", { or [ must be JSON; for text and option members any other VALUE
//! is taken literally (text=2024, mode=hd; customFontID=null clears the font), for the rest it is read as JSON.
//! An option's unknown case is an error naming the cases there are.
[[nodiscard]] CliResult<SignLook> applyOverride(const SignLook& look, const QString& assignment);

[[nodiscard]] CliResult<SignLook> applyOverrides(SignLook look, const QStringList& assignments);

//! The most of a look file that is read: a stored look is a few hundred bytes, a gallery one a few kilobytes.
constexpr qint64 maxLookFileBytes = qint64(1) << 20;

//! The whole content of a file ("-": standard input), or an error naming it; a file larger than `limit` bytes is
//! an error naming the limit, found without reading more than one byte past it.
[[nodiscard]] CliResult<QByteArray> readFile(const QString& path, const QString& what, qint64 limit);

//! "1 MiB", "64 KiB" or "300 bytes".
[[nodiscard]] QString byteCount(qint64 bytes);

} // namespace LookOverrides

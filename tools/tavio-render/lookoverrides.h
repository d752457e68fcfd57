#pragma once

#include "clierror.h"
#include "signlook.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <variant>

//! Loading a look for the tool: the stored JSON form from a file or standard input, then KEY=VALUE overrides,
//! each decoded with the stored-form rules so that the tool accepts exactly what the application stores.
namespace LookOverrides {

//! The default look when `path` is empty; "-" reads standard input.
[[nodiscard]] std::variant<SignLook, CliError> loadLook(const QString& path);

//! The look decoded from stored-form bytes; `source` names them in errors.
[[nodiscard]] std::variant<SignLook, CliError> decodeLook(const QByteArray& bytes, const QString& source);

//! `look` with one KEY=VALUE override applied. KEY is a member of the stored form, dotted for colour parts
//! ("textColor.red"); VALUE is JSON, or else taken as a string.
[[nodiscard]] std::variant<SignLook, CliError> applyOverride(const SignLook& look, const QString& assignment);

[[nodiscard]] std::variant<SignLook, CliError> applyOverrides(SignLook look, const QStringList& assignments);

//! The whole content of a file, or an error naming it.
[[nodiscard]] std::variant<QByteArray, CliError> readFile(const QString& path, const QString& what);

} // namespace LookOverrides

#pragma once

#include <QHash>
#include <QString>

#include <optional>
#include <utility>
#include <vector>

//! The process-wide map from imported font id to the PostScript name it is registered under.
//! Filled as a whole by the font registry; read by the renderer on the main thread.
namespace CustomFontLookup {

//! The PostScript name for `fontId` (compared exactly), or nothing.
[[nodiscard]] std::optional<QString> postScriptName(const QString& fontId);

//! Makes `pairs` the whole new map; with a repeated id the last pair wins.
void replaceFontLookup(const std::vector<std::pair<QString, QString>>& pairs);

} // namespace CustomFontLookup

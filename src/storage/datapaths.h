#pragma once

#include "settingslayers.h"

#include <QString>

namespace DataPaths {

//! The data folder setting: --data-dir, TAVIO_DATA_DIR, data-dir in tavio.conf.
[[nodiscard]] Setting dataDirectorySetting();

//! Makes `dir` the data folder of this process (a program's resolved settings); empty forgets it again.
void setDataDirectory(const QString& dir);

//! The application-data folder: the one set for this process, else the data-dir setting of the environment and
//! tavio.conf, else "Tavio" in the platform's data folder; created on first use.
[[nodiscard]] QString dataDirectory();

//! The data folder a setting names: `value` when not empty, else "Tavio" in the platform's data folder.
[[nodiscard]] QString resolveDataDirectory(const std::optional<QString>& value);

//! A file inside the data folder.
[[nodiscard]] QString dataFile(const QString& name);

} // namespace DataPaths

#pragma once

#include "settingslayers.h"

#include <QString>

namespace DataPaths {

//! The data folder setting: --data-dir, TAVIO_DATA_DIR, data-dir in tavio.conf.
[[nodiscard]] Setting dataDirectorySetting();

//! The data folder a setting names: `value` when not empty, else "Tavio" in the platform's data folder.
[[nodiscard]] QString resolveDataDirectory(const std::optional<QString>& value);

} // namespace DataPaths

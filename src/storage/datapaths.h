#pragma once

#include <QString>

namespace DataPaths {

//! The application-data folder: TAVIO_DATA_DIR when set, else the platform's; created on first use.
[[nodiscard]] QString dataDirectory();

//! A file inside the data folder.
[[nodiscard]] QString dataFile(const QString& name);

} // namespace DataPaths

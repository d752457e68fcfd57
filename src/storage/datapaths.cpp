/*
 * Describes the data folder option as a Setting and turns the text it yields, if any, into one
 * absolute path; the folder is neither created nor checked for existence.
 */
#include "datapaths.h"

#include <QDir>
#include <QStandardPaths>

namespace DataPaths {

Setting dataDirectorySetting()
{
    return { QStringLiteral("data-dir"), QStringLiteral("TAVIO_DATA_DIR"), QStringLiteral("DIR"),
        QStringLiteral("Folder of the settings, saved signs, imported fonts and embedded gallery (default: "
                       "~/.local/share/Tavio).") };
}

QString resolveDataDirectory(const std::optional<QString>& value)
{
    QString dir = value.value_or(QString()).trimmed();
    if (dir.isEmpty()) {
        // Not AppDataLocation: every Tavio program, whatever its own name, shares the app's folder.
        const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
        dir = (base.isEmpty() ? QDir::homePath() + QStringLiteral("/.local/share") : base) + QStringLiteral("/Tavio");
    }
    // A relative value counts from the working directory: "a/../b" given in /srv becomes /srv/b.
    return QDir::cleanPath(QDir(dir).absolutePath());
}

} // namespace DataPaths

#include "datapaths.h"

#include <QDir>
#include <QStandardPaths>

namespace DataPaths {

QString dataDirectory()
{
    QString dir = qEnvironmentVariable("TAVIO_DATA_DIR");
    if (dir.isEmpty()) {
        dir = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        if (dir.isEmpty())
            dir = QDir::homePath() + QStringLiteral("/.local/share/Tavio");
    }
    QDir().mkpath(dir);
    return QDir::cleanPath(dir);
}

QString dataFile(const QString& name)
{
    return dataDirectory() + u'/' + name;
}

} // namespace DataPaths

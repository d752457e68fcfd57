#include "sqlitedatabase.h"

#include "storagelog.h"

#include <QSqlQuery>
#include <QVariant>

namespace Sqlite {

namespace {

Error failure(const QSqlError& error)
{
    return { isDamage(error) ? Error::Kind::damaged : Error::Kind::unavailable, describe(error), 0 };
}

} // namespace

QString describe(const QSqlError& error)
{
    const QString text = error.databaseText().trimmed();
    return text.isEmpty() ? error.text().trimmed() : text;
}

bool isDamage(const QSqlError& error)
{
    // Only these primary result codes say the file is bad; busy, no access or a full disk must not cost a file.
    const int primary = error.nativeErrorCode().toInt() & 0xff;
    return primary == 11 /* SQLITE_CORRUPT */ || primary == 26 /* SQLITE_NOTADB */;
}

Result<QSqlDatabase, Error> open(const QString& connectionName, const QString& path, Access access)
{
    QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
    db.setDatabaseName(path);
    // Another instance of the app may hold the write lock for a moment.
    db.setConnectOptions(access == Access::readOnly ? QStringLiteral("QSQLITE_OPEN_READONLY;QSQLITE_BUSY_TIMEOUT=5000")
                                                    : QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!db.open())
        return failure(db.lastError());
    if (access == Access::readOnly)
        return db;
    QSqlQuery q(db);
    // Reading the schema is what fails on a file that is not a database; it must fail before anything is written.
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")))
        return failure(q.lastError());
    return db;
}

namespace {

Error newer(const QSqlDatabase& db, int found, int latest)
{
    qCWarning(lcStorage).noquote() << QStringLiteral("%1 has schema %2, newer than %3; left untouched")
                                          .arg(db.databaseName())
                                          .arg(found)
                                          .arg(latest);
    return { Error::Kind::newerSchema,
        QStringLiteral("it was written by a newer version of Tavio (schema %1); it is left untouched").arg(found),
        found };
}

} // namespace

Result<Done, Error> configure(QSqlDatabase& db, int latestVersion)
{
    Result<int, Error> version = userVersion(db);
    if (!version)
        return version.error();
    // Checked before the journal mode is set, which already rewrites the file's header.
    if (*version > latestVersion)
        return newer(db, *version, latestVersion);
    QSqlQuery q(db);
    for (const char* pragma : { "PRAGMA journal_mode=WAL", "PRAGMA synchronous=NORMAL", "PRAGMA foreign_keys=ON" }) {
        if (!q.exec(QLatin1String(pragma)))
            return failure(q.lastError());
    }
    return Done {};
}

Result<QSqlDatabase, Error> openCurrent(
    const QString& connectionName, const QString& path, const std::vector<Migration>& steps)
{
    Result<QSqlDatabase, Error> opened = open(connectionName, path);
    if (!opened)
        return opened;
    QSqlDatabase db = *opened;
    if (Result<Done, Error> configured = configure(db, steps.empty() ? 0 : steps.back().version); !configured)
        return configured.error();
    if (Result<int, Error> migrated = migrate(db, steps); !migrated)
        return migrated.error();
    return db;
}

void close(QSqlDatabase& db, const QString& connectionName)
{
    if (db.isValid())
        db.close();
    db = QSqlDatabase();
    QSqlDatabase::removeDatabase(connectionName);
}

Result<int, Error> userVersion(QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return failure(q.lastError());
    return q.value(0).toInt();
}

Migration statements(int version, QStringList sql)
{
    return { version, [sql = std::move(sql)](QSqlDatabase& db, QSqlError& failed) {
                QSqlQuery q(db);
                for (const QString& statement : sql) {
                    if (!q.exec(statement)) {
                        failed = q.lastError();
                        return false;
                    }
                }
                return true;
            } };
}

Result<int, Error> migrate(QSqlDatabase& db, const std::vector<Migration>& steps)
{
    const int latest = steps.empty() ? 0 : steps.back().version;
    Result<int, Error> before = userVersion(db);
    if (!before)
        return before;
    // Checked before any transaction, so that a newer file stays byte for byte as it was.
    if (*before > latest)
        return newer(db, *before, latest);
    int version = *before;
    for (const Migration& step : steps) {
        if (step.version <= version)
            continue;
        QSqlQuery control(db);
        // IMMEDIATE: two processes opening one old file take turns, and the second sees the first one's version.
        if (!control.exec(QStringLiteral("BEGIN IMMEDIATE")))
            return failure(control.lastError());
        const auto rollback = [&](const QSqlError& error) {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            qCWarning(lcStorage).noquote() << QStringLiteral("schema step %1 of %2 failed: %3")
                                                  .arg(step.version)
                                                  .arg(db.databaseName(), describe(error));
            return failure(error);
        };
        Result<int, Error> now = userVersion(db);
        if (!now) {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            return now;
        }
        if (*now > latest) {
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            return newer(db, *now, latest);
        }
        if (*now >= step.version) {
            version = *now;
            QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
            continue;
        }
        QSqlError failed;
        if (!step.apply(db, failed))
            return rollback(failed);
        // A pragma takes no bound value; the version is a number of this program's own.
        if (!control.exec(QStringLiteral("PRAGMA user_version = %1").arg(step.version)))
            return rollback(control.lastError());
        if (!control.exec(QStringLiteral("COMMIT")))
            return rollback(control.lastError());
        version = step.version;
    }
    return version;
}

} // namespace Sqlite

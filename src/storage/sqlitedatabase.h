#pragma once

#include "result.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <functional>
#include <vector>

//! The one way every store of the app opens a SQLite file and brings its schema up to date.
namespace Sqlite {

//! Why a file could not be opened or migrated.
struct Error
{
    enum class Kind {
        unavailable, //!< the file could not be opened or a statement failed for a passing reason (locked, no access)
        damaged, //!< the file is not a database or is corrupt
        newerSchema, //!< the file was written by a newer program; nothing was changed
    };
    Kind kind = Kind::unavailable;
    QString message;
    int version = 0; //!< newerSchema: the version found
};

enum class Access { readWrite, readOnly };

//! Opens `path` (":memory:" for a private in-memory database) as the connection `connectionName`, with a 5 s
//! busy timeout, and checks that it is a database; nothing is written yet. The caller removes the connection.
Result<QSqlDatabase, Error> open(const QString& connectionName, const QString& path, Access access = Access::readWrite);

//! Refuses a file whose schema is newer than `latestVersion` (leaving it as it was), then sets the pragmas every
//! connection of the app uses: WAL, synchronous=NORMAL, foreign keys enforced.
Result<Done, Error> configure(QSqlDatabase& db, int latestVersion);

//! Closes and removes the connection `connectionName`; `db` is the caller's last handle to it.
void close(QSqlDatabase& db, const QString& connectionName);

//! The schema version recorded in the file's user_version.
Result<int, Error> userVersion(QSqlDatabase& db);

//! One schema step: the statements that lead from version - 1 to `version`. A step returns false after a failed
//! statement, which it leaves in `failed` for the message.
struct Migration
{
    int version;
    std::function<bool(QSqlDatabase& db, QSqlError& failed)> apply;
};

//! Runs every step above the file's version in order, each in its own immediate transaction that also records
//! the new version, so two processes opening one file never run a step twice. A file newer than the last step is
//! refused before anything is written. Answers the version the file is at afterwards.
Result<int, Error> migrate(QSqlDatabase& db, const std::vector<Migration>& steps);

//! open, configure and migrate in one: a connection to a file at the latest schema.
Result<QSqlDatabase, Error> openCurrent(
    const QString& connectionName, const QString& path, const std::vector<Migration>& steps);

//! A step made of plain statements.
Migration statements(int version, QStringList sql);

//! SQLite's own sentence for a failure ("database or disk is full"), which is what a person can act on.
[[nodiscard]] QString describe(const QSqlError& error);
//! Whether the failure says the file itself is bad rather than a passing condition.
[[nodiscard]] bool isDamage(const QSqlError& error);

} // namespace Sqlite

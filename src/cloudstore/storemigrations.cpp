/*
 * Brings the gallery database to the schema this program expects before readyConnection hands out
 * a connection. ensureMigrated runs migrate until it has succeeded once and remembers that in
 * m_migrated; migrate takes the SQLite or the PostgreSQL path. Both draw their SQL from
 * migrationSteps but count differently: SQLite's user_version is one ahead of the number
 * PostgreSQL keeps in a table. List position decides the version, so a new step goes at the end
 * and needs both version constants raised.
 */
#include "cloudstorage.h"

#include "cloudstorelog.h"
#include "legacygallery.h"
#include "sqlitedatabase.h"
#include "storerows.h"

#include <QSqlError>
#include <QSqlQuery>

using namespace StoreRows;

namespace {

// Each entry is one schema version: the statements that lead from the version before to it.
QList<QStringList> migrationSteps(bool postgres)
{
    const QString serial
        = postgres ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    // PostgreSQL sorts NULL first in a descending order unless told otherwise, SQLite last. The
    // indexes spell out the order querySql asks for, or PostgreSQL could not read a descending
    // sort from them.
    const QString desc = postgres ? QStringLiteral("DESC NULLS LAST") : QStringLiteral("DESC");
    // The users table comes first because records refers to it. arg() replaces every %1 in a
    // statement, so both sort columns of an index get the same direction.
    const QStringList first {
        QStringLiteral("CREATE TABLE users (user_name TEXT PRIMARY KEY, secret_hash TEXT NOT NULL UNIQUE, created_ms "
                       "BIGINT NOT NULL)"),
        QStringLiteral(
            "CREATE TABLE records (seq %1, record_name TEXT NOT NULL UNIQUE, record_type TEXT NOT NULL,"
            " owner TEXT NOT NULL REFERENCES users(user_name), change_tag TEXT NOT NULL, fields TEXT NOT NULL,"
            " counter BIGINT, moment BIGINT, ref TEXT, created_ms BIGINT NOT NULL, modified_ms BIGINT NOT NULL)")
            .arg(serial),
        QStringLiteral("CREATE INDEX records_by_count ON records (record_type, counter %1, moment %1, seq)").arg(desc),
        QStringLiteral("CREATE INDEX records_by_moment ON records (record_type, moment %1, seq)").arg(desc),
        QStringLiteral("CREATE INDEX records_by_ref ON records (record_type, ref, seq)"),
        QStringLiteral("CREATE INDEX records_by_type ON records (record_type, seq)"),
    };
    // Who raised which counter: each user raises a record's count at most once, so a retried or
    // repeated raise cannot count twice.
    const QStringList second {
        QStringLiteral(
            "CREATE TABLE counter_raises (record_name TEXT NOT NULL REFERENCES records(record_name) ON DELETE CASCADE,"
            " user_name TEXT NOT NULL REFERENCES users(user_name), PRIMARY KEY (record_name, user_name))"),
        QStringLiteral("INSERT INTO counter_raises (record_name, user_name) SELECT record_name, owner FROM records "
                       "WHERE counter > 0"),
    };
    return { first, second };
}

// Stops at the first failing statement and leaves its error in failed. It opens no transaction, so
// undoing what ran before is up to the caller.
bool runAll(QSqlDatabase& db, const QStringList& statements, QSqlError& failed)
{
    QSqlQuery q(db);
    for (const QString& statement : statements) {
        if (!q.exec(statement)) {
            failed = q.lastError();
            return false;
        }
    }
    return true;
}

} // namespace

CloudError StoreRows::newerSchema(int version)
{
    qCWarning(lcCloudStore).noquote()
        << QStringLiteral("the database schema (version %1) is newer than this program; left untouched").arg(version);
    return CloudError { CloudError::Kind::other,
        QStringLiteral("The gallery storage was written by a newer version of Tavio; it is left untouched.") };
}

// Takes no lock itself; ensureMigrated holds the mutex around it. The flag is set only on success,
// so after a failure the next request tries again.
CloudResult<Done> CloudStorage::migrate()
{
    CloudResult<QSqlDatabase> c = connection();
    if (!c)
        return c.error();
    QSqlDatabase db = *c;
    CloudResult<Done> done = isPostgres(db) ? migratePostgres(db) : migrateSqlite(db);
    if (done)
        m_migrated.storeRelease(1);
    return done;
}

CloudResult<Done> CloudStorage::migrateSqlite(QSqlDatabase& db)
{
    // A file the service wrote before its versions moved into user_version: its version there, one up.
    if (!adoptSchemaTable(db))
        return storageFailure(db, QStringLiteral("reading the schema version"));
    const QList<QStringList> versions = migrationSteps(false);
    std::vector<Sqlite::Migration> steps;
    // Version 1 is the embedded gallery's layout of earlier releases; a new file never has it.
    steps.push_back({ 1, [](QSqlDatabase&, QSqlError&) { return true; } });
    steps.push_back(
        { 2, [first = versions[0]](QSqlDatabase& db, QSqlError& failed) {
             // The order matters: the old records table must be out of the way before CREATE TABLE
             // records can succeed, and convert fills tables that the first step made. A failure
             // skips the rest.
             return LegacyGallery::setAside(db, failed) && runAll(db, first, failed)
                 && runAll(db,
                     { QStringLiteral(
                         "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)") },
                     failed)
                 && LegacyGallery::convert(db, failed);
         } });
    steps.push_back({ 3, [second = versions[1]](QSqlDatabase& db, QSqlError& failed) {
                         return runAll(db, second, failed) && LegacyGallery::recordRaisers(db, failed);
                     } });
    Q_ASSERT(steps.back().version == sqliteSchemaVersion);
    Result<int, Sqlite::Error> migrated = Sqlite::migrate(db, steps);
    if (migrated)
        return Done {};
    if (migrated.error().kind == Sqlite::Error::Kind::newerSchema)
        return newerSchema(migrated.error().version);
    qCWarning(lcCloudStore) << "migrating the schema failed:" << migrated.error().message;
    return CloudError { CloudError::Kind::serviceUnavailable,
        QStringLiteral("The gallery storage is not available right now; try again later.") };
}

// Moves the version from the old table into user_version, adding one: 1 becomes 2, so only the
// step to 3 is left to run. A file without that table is left as it is and counts as success.
bool CloudStorage::adoptSchemaTable(QSqlDatabase& db)
{
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'tavio_schema'"))
        || !q.next())
        return false;
    if (q.value(0).toInt() == 0)
        return true;
    q.finish();
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return false;
    int version = -1;
    if (q.exec(QStringLiteral("SELECT version FROM tavio_schema")) && q.next())
        version = q.value(0).toInt();
    // SQLite refuses to drop a table that a pending SELECT still reads.
    q.finish();
    // One transaction covers both changes: with the table gone but user_version not set, the steps
    // would later run against tables that already exist. A version still at -1, for no readable
    // row, ends in the rollback.
    const bool ok = version >= 0 && q.exec(QStringLiteral("PRAGMA user_version = %1").arg(version + 1))
        && q.exec(QStringLiteral("DROP TABLE tavio_schema")) && q.exec(QStringLiteral("COMMIT"));
    if (!ok)
        QSqlQuery(db).exec(QStringLiteral("ROLLBACK"));
    return ok;
}

CloudResult<Done> CloudStorage::migratePostgres(QSqlDatabase& db)
{
    const QList<QStringList> versions = migrationSteps(true);
    Q_ASSERT(versions.size() == schemaVersion);
    // Each round is its own transaction and reads the version afresh under the lock, since another
    // instance may have moved it in between. On a new database round 1 finds no row, runs entry 0
    // and inserts 1; round 2 finds 1, runs entry 1 and updates it to 2.
    for (int target = 1; target <= int(versions.size()); ++target) {
        if (!db.transaction())
            return storageFailure(db, QStringLiteral("starting a migration"));
        QSqlQuery q(db);
        // Instances starting together take turns, so each step runs once.
        if (!q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(7461766901)")))
            return storageFailure(db, QStringLiteral("locking the schema"), q.lastError());
        if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS tavio_schema (version INTEGER NOT NULL)")))
            return storageFailure(db, QStringLiteral("creating the schema table"), q.lastError());
        if (!q.exec(QStringLiteral("SELECT version FROM tavio_schema")))
            return storageFailure(db, QStringLiteral("reading the schema version"), q.lastError());
        const bool hasRow = q.next();
        const int current = hasRow ? q.value(0).toInt() : 0;
        q.finish();
        // Has to come before the next test, which would take a newer schema for finished work.
        if (current > schemaVersion) {
            db.rollback();
            return newerSchema(current);
        }
        if (current >= target) {
            db.commit();
            continue;
        }
        for (const QString& statement : versions[target - 1]) {
            if (!q.exec(statement))
                return storageFailure(db, QStringLiteral("migrating the schema"), q.lastError());
        }
        q.prepare(hasRow ? QStringLiteral("UPDATE tavio_schema SET version = ?")
                         : QStringLiteral("INSERT INTO tavio_schema (version) VALUES (?)"));
        q.addBindValue(target);
        // PostgreSQL rolls back table changes too, so a step's tables and its version number
        // appear together or not at all.
        if (!q.exec() || !db.commit())
            return storageFailure(db, QStringLiteral("recording the schema version"), q.lastError());
    }
    return Done {};
}

// The first load spares later calls the mutex; the second catches a thread that waited while
// another one migrated. Both pair with the release store in migrate.
CloudResult<Done> CloudStorage::ensureMigrated()
{
    if (m_migrated.loadAcquire())
        return Done {};
    QMutexLocker lock(&m_migrateMutex);
    if (m_migrated.loadAcquire())
        return Done {};
    return migrate();
}

// The migration may have run on another thread's connection; the one returned belongs to the
// calling thread.
CloudResult<QSqlDatabase> CloudStorage::readyConnection()
{
    if (CloudResult<Done> m = ensureMigrated(); !m)
        return m.error();
    return connection();
}

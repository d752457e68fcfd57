/*
 * Keeps bytes and booleans under string keys in one SQLite table, through three prepared
 * statements that live as long as the connection. The constructor probes the file over a separate
 * read-only connection, then opens it, replaces a damaged one with a fresh file, or falls back to
 * an in-memory database. Reads pass through read(), whose rows the typed getters filter by kind.
 * Writes and removals end in finishWrite(), which turns the outcome into m_saveError and its
 * signal. Statements must be released before their connection is removed, so closeDatabase() also
 * runs before another open reuses the name.
 */
#include "keyvaluestore.h"

#include "sqlitedatabase.h"
#include "storagelog.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QUuid>
#include <QVariant>

namespace {

bool exec(QSqlQuery& query, const QString& sql)
{
    return query.exec(sql);
}

const char* const sideSuffixes[] = { "-wal", "-shm", "-journal" };

// The store's schema: version 1 is the one table files of every earlier release already hold.
const std::vector<Sqlite::Migration>& migrations()
{
    static const std::vector<Sqlite::Migration> steps {
        Sqlite::statements(1,
            { QStringLiteral("CREATE TABLE IF NOT EXISTS entries ("
                             "key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value BLOB NOT NULL)") }),
    };
    return steps;
}

} // namespace

// Qt keeps connections in one process-wide registry, where adding a name again replaces the
// earlier connection; the UUID keeps two stores apart, even on the same file.
KeyValueStore::KeyValueStore(const QString& filePath, QObject* parent)
    : QObject(parent)
    , m_filePath(filePath)
    , m_connection(QStringLiteral("kv-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    const Health health = probe(m_filePath);
    if (health == Health::usable && openDatabase(m_filePath))
        return;
    // A failed openDatabase() can leave a registered connection and some statements behind. A file
    // that probed usable but did not open skips the branch below and stays where it is.
    closeDatabase();

    if (health == Health::damaged) {
        const MoveResult moved = moveAside();
        if (moved != MoveResult::failed) {
            qCWarning(lcStorage).noquote()
                << m_filePath << "was not a usable database; moved it aside to" << m_movedAside;
        }
        // A journal left in place would be replayed into the fresh file, so only a complete move allows one.
        if (moved == MoveResult::complete && openDatabase(m_filePath))
            return;
        closeDatabase();
    }
    qCWarning(lcStorage).noquote()
        << QStringLiteral("cannot open %1; settings are kept in memory for this run").arg(m_filePath);
    // Composed before the in-memory open, which overwrites m_openError if it fails too.
    const QString reason = m_openError.isEmpty() ? QStringLiteral("cannot open %1").arg(m_filePath)
                                                 : QStringLiteral("cannot open %1 (%2)").arg(m_filePath, m_openError);
    openDatabase(QStringLiteral(":memory:"));
    m_inMemory = true;
    // Assigned without setSaveError(), as no receiver can be connected to the signal during
    // construction.
    m_saveError = reason;
}

// Decides what may happen to the file: damaged lets the constructor move it away, unavailable
// leaves it in place. A missing file is usable because openDatabase() creates it, and so is a
// database without tables, to which the migration adds entries.
KeyValueStore::Health KeyValueStore::probe(const QString& path)
{
    if (!QFileInfo::exists(path))
        return Health::usable;

    // Read-only, so that nothing is checkpointed or rewritten before the file is known to be ours.
    const QString name = m_connection + QStringLiteral("-probe");
    Health health = Health::usable;
    {
        std::optional<Sqlite::Error> notOpened;
        QSqlDatabase db;
        {
            // The inner scope ends this second handle, and the else block ends the query, before
            // Sqlite::close() removes the connection; Qt complains about a connection removed
            // while still in use.
            Result<QSqlDatabase, Sqlite::Error> opened = Sqlite::open(name, path, Sqlite::Access::readOnly);
            if (opened)
                db = *opened;
            else
                notOpened = opened.error();
        }
        const auto failed = [&](const QSqlError& error) {
            m_openError = Sqlite::describe(error);
            return Sqlite::isDamage(error) ? Health::damaged : Health::unavailable;
        };
        if (notOpened) {
            m_openError = notOpened->message;
            health = notOpened->kind == Sqlite::Error::Kind::damaged ? Health::damaged : Health::unavailable;
        } else {
            QSqlQuery q(db);
            // NOLINTNEXTLINE(bugprone-branch-clone): two steps fail alike, but each runs only after the one before
            if (!exec(q, QStringLiteral("PRAGMA quick_check"))) {
                health = failed(q.lastError());
            } else if (!q.next() || q.value(0).toString() != QLatin1String("ok")) {
                health = Health::damaged;
            } else if (!exec(q, QStringLiteral("SELECT type, name FROM sqlite_schema"))) {
                health = failed(q.lastError());
            } else {
                // Another program's database (or a stale journal of one replayed over ours) is not ours to reuse.
                bool hasEntries = false;
                while (health == Health::usable && q.next()) {
                    const QString type = q.value(0).toString();
                    const QString table = q.value(1).toString();
                    // The index is the one SQLite creates by itself for the TEXT primary key.
                    // Anything else in the schema ends the loop as damaged, so a migration that
                    // adds a table or index has to be admitted here, or the next start would move
                    // the store aside.
                    if (type == QLatin1String("table") && table == QLatin1String("entries"))
                        hasEntries = true;
                    else if (!(type == QLatin1String("index") && table == QLatin1String("sqlite_autoindex_entries_1")))
                        health = Health::damaged;
                }
                if (health == Health::usable && hasEntries
                    && !exec(q, QStringLiteral("SELECT key, kind, value FROM entries LIMIT 1"))) {
                    // SQLITE_ERROR here means a table of that name with other columns: not ours either.
                    const bool otherShape = (q.lastError().nativeErrorCode().toInt() & 0xff) == 1;
                    // The mask reduces an extended code to its primary one: 257 & 0xff is 1. Code
                    // 1 is handled here because isDamage() accepts just 11 and 26, so failed()
                    // would answer unavailable.
                    health = otherShape ? Health::damaged : failed(q.lastError());
                }
            }
        }
        Sqlite::close(db, name);
    }
    return health;
}

KeyValueStore::MoveResult KeyValueStore::moveAside()
{
    const QString base = m_filePath + QStringLiteral(".corrupt-")
        + QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    QString target = base;
    // If the stamped name is taken, "-1", "-2" and so on are tried, so an earlier moved file is
    // not overwritten.
    for (int n = 1; QFileInfo::exists(target); ++n)
        target = base + u'-' + QString::number(n);
    // The database goes first: when it cannot be renamed, its journals stay beside it and nothing
    // has changed.
    if (!QFile::rename(m_filePath, target))
        return MoveResult::failed;
    m_movedAside = target;
    MoveResult result = MoveResult::complete;
    // Each suffix follows the new name, since SQLite looks for a journal at the database name plus
    // suffix. One failed rename does not stop the others, but makes the result partial.
    for (const char* suffix : sideSuffixes) {
        const QString side = m_filePath + QLatin1String(suffix);
        if (QFileInfo::exists(side) && !QFile::rename(side, target + QLatin1String(suffix)))
            result = MoveResult::partial;
    }
    return result;
}

KeyValueStore::~KeyValueStore()
{
    closeDatabase();
}

bool KeyValueStore::openDatabase(const QString& path)
{
    Result<QSqlDatabase, Sqlite::Error> opened = Sqlite::openCurrent(m_connection, path, migrations());
    // m_db is still invalid here although the name may be registered; closeDatabase() removes it
    // by name all the same.
    if (!opened) {
        m_openError = opened.error().message;
        return false;
    }
    m_db = *opened;
    QSqlQuery q(m_db);
    // CREATE TABLE IF NOT EXISTS accepts an existing table of any shape, so the needed columns are
    // tried before the store counts as open.
    if (!exec(q, QStringLiteral("SELECT kind, value FROM entries LIMIT 1"))) {
        m_openError = Sqlite::describe(q.lastError());
        return false;
    }
    q.finish();

    m_select = std::make_unique<QSqlQuery>(m_db);
    m_upsert = std::make_unique<QSqlQuery>(m_db);
    m_delete = std::make_unique<QSqlQuery>(m_db);
    return m_select->prepare(QStringLiteral("SELECT kind, value FROM entries WHERE key = ?"))
        && m_upsert->prepare(QStringLiteral("INSERT OR REPLACE INTO entries (key, kind, value) VALUES (?, ?, ?)"))
        && m_delete->prepare(QStringLiteral("DELETE FROM entries WHERE key = ?"));
}

void KeyValueStore::closeDatabase()
{
    m_select.reset();
    m_upsert.reset();
    m_delete.reset();
    Sqlite::close(m_db, m_connection);
}

std::optional<KeyValueStore::Row> KeyValueStore::read(const QString& key) const
{
    if (!m_select)
        return std::nullopt;
    m_select->bindValue(0, key);
    // A failed SELECT and a missing key look alike to the caller: both give nothing, and
    // m_saveError is untouched.
    if (!m_select->exec() || !m_select->next()) {
        m_select->finish();
        return std::nullopt;
    }
    // Copied out before finish(), after which the query has no current row.
    Row row { Kind(m_select->value(0).toInt()), m_select->value(1).toByteArray() };
    m_select->finish();
    return row;
}

std::optional<QByteArray> KeyValueStore::bytes(const QString& key) const
{
    const auto row = read(key);
    if (!row || row->kind != Kind::bytes)
        return std::nullopt;
    return row->value;
}

bool KeyValueStore::boolean(const QString& key) const
{
    const auto row = read(key);
    // Booleans are stored as the single character 1 or 0; any other content reads as false.
    return row && row->kind == Kind::boolean && row->value == "1";
}

bool KeyValueStore::contains(const QString& key) const
{
    return read(key).has_value();
}

bool KeyValueStore::write(const QString& key, Kind kind, const QByteArray& value)
{
    // There is no statement when even the in-memory open failed. The write is refused, and
    // m_saveError keeps the reason set by the constructor.
    if (!m_upsert)
        return false;
    m_upsert->bindValue(0, key);
    // The enum's number is what the file holds, so renumbering Kind would change the meaning of
    // stored rows.
    m_upsert->bindValue(1, int(kind));
    // A null QByteArray would bind as SQL NULL; an empty value is still a value.
    m_upsert->bindValue(2, value.isNull() ? QByteArray("") : value);
    return finishWrite(*m_upsert, key, m_upsert->exec());
}

bool KeyValueStore::finishWrite(QSqlQuery& query, const QString& key, bool ok)
{
    if (ok) {
        // An in-memory store keeps saying so: nothing it takes reaches the disk.
        if (!m_inMemory)
            setSaveError(std::nullopt);
    } else {
        const QString reason = Sqlite::describe(query.lastError());
        qCWarning(lcStorage).noquote() << QStringLiteral("could not store \"%1\": %2").arg(key, reason);
        setSaveError(reason.isEmpty() ? QStringLiteral("the settings file refused the change") : reason);
    }
    query.finish();
    return ok;
}

void KeyValueStore::setSaveError(const std::optional<QString>& error)
{
    // Repeated failures with the same reason emit once, and so does the first success after them.
    if (m_saveError == error)
        return;
    m_saveError = error;
    Q_EMIT saveErrorChanged();
}

bool KeyValueStore::setBytes(const QString& key, const QByteArray& value)
{
    return write(key, Kind::bytes, value);
}

bool KeyValueStore::setBoolean(const QString& key, bool value)
{
    return write(key, Kind::boolean, value ? QByteArray("1") : QByteArray("0"));
}

bool KeyValueStore::remove(const QString& key)
{
    if (!m_delete)
        return false;
    m_delete->bindValue(0, key);
    // A DELETE that matches no row still succeeds, so removing a missing key returns true.
    return finishWrite(*m_delete, key, m_delete->exec());
}

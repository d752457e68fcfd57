#include "keyvaluestore.h"

#include "datapaths.h"

#include <QDateTime>
#include <QFile>
#include <QSqlError>
#include <QUuid>
#include <QVariant>

#include <cstdio>

namespace {

bool exec(QSqlQuery& query, const QString& sql)
{
    return query.exec(sql);
}

} // namespace

KeyValueStore::KeyValueStore(const QString& filePath)
    : m_filePath(filePath)
    , m_connection(QStringLiteral("kv-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    if (openDatabase(m_filePath))
        return;

    closeDatabase();
    const QString stamp = QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyyMMdd-HHmmss-zzz"));
    m_movedAside = m_filePath + QStringLiteral(".corrupt-") + stamp;
    // The journal files belong to the damaged database; left behind they would be replayed into the fresh one.
    QFile::rename(m_filePath, m_movedAside);
    for (const char* suffix : {"-wal", "-shm"}) {
        const QString side = m_filePath + QLatin1String(suffix);
        if (QFile::exists(side))
            QFile::rename(side, m_movedAside + QLatin1String(suffix));
    }
    std::fprintf(stderr, "tavio: %s was not a usable database; moved it to %s and started a fresh store\n",
        qPrintable(m_filePath), qPrintable(m_movedAside));

    if (openDatabase(m_filePath))
        return;
    closeDatabase();
    std::fprintf(stderr, "tavio: cannot open %s; settings are kept in memory for this run\n", qPrintable(m_filePath));
    openDatabase(QStringLiteral(":memory:"));
}

KeyValueStore::~KeyValueStore()
{
    closeDatabase();
}

KeyValueStore& KeyValueStore::standard()
{
    static KeyValueStore store(DataPaths::dataFile(QLatin1String(fileName)));
    return store;
}

bool KeyValueStore::openDatabase(const QString& path)
{
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(path);
    // Another instance of the app may hold the write lock for a moment.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    if (!m_db.open())
        return false;

    QSqlQuery q(m_db);
    if (!exec(q, QStringLiteral("PRAGMA journal_mode=WAL")) || !exec(q, QStringLiteral("PRAGMA synchronous=NORMAL")))
        return false;
    if (!exec(q, QStringLiteral("PRAGMA quick_check")) || !q.next() || q.value(0).toString() != QLatin1String("ok"))
        return false;
    if (!exec(q,
            QStringLiteral("CREATE TABLE IF NOT EXISTS entries ("
                           "key TEXT PRIMARY KEY NOT NULL, kind INTEGER NOT NULL, value BLOB NOT NULL)")))
        return false;
    if (!exec(q, QStringLiteral("SELECT kind, value FROM entries LIMIT 1")))
        return false;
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
    if (m_db.isValid())
        m_db.close();
    m_db = QSqlDatabase();
    QSqlDatabase::removeDatabase(m_connection);
}

std::optional<KeyValueStore::Row> KeyValueStore::read(const QString& key) const
{
    if (!m_select)
        return std::nullopt;
    m_select->bindValue(0, key);
    if (!m_select->exec() || !m_select->next()) {
        m_select->finish();
        return std::nullopt;
    }
    Row row {Kind(m_select->value(0).toInt()), m_select->value(1).toByteArray()};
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
    return row && row->kind == Kind::boolean && row->value == "1";
}

bool KeyValueStore::contains(const QString& key) const
{
    return read(key).has_value();
}

bool KeyValueStore::write(const QString& key, Kind kind, const QByteArray& value)
{
    if (!m_upsert)
        return false;
    m_upsert->bindValue(0, key);
    m_upsert->bindValue(1, int(kind));
    // A null QByteArray would bind as SQL NULL; an empty value is still a value.
    m_upsert->bindValue(2, value.isNull() ? QByteArray("") : value);
    const bool ok = m_upsert->exec();
    if (!ok)
        std::fprintf(stderr, "tavio: could not store \"%s\": %s\n", qPrintable(key), qPrintable(m_upsert->lastError().text()));
    m_upsert->finish();
    return ok;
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
    const bool ok = m_delete->exec();
    m_delete->finish();
    return ok;
}

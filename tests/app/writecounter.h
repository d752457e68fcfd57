#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QUuid>
#include <QVariant>

#include <stdexcept>

//! Counts every committed write to a key-value store file, per key, from a second connection: triggers on the
//! store's own table record each upsert and each removal, so the store under test runs unchanged.
//! Destroy it before another store opens the same file.
class WriteCounter
{
public:
    //! `filePath` must already hold a store (its table exists once a KeyValueStore has opened it).
    explicit WriteCounter(const QString& filePath)
        : m_connection(QStringLiteral("writes-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
    {
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
            db.setDatabaseName(filePath);
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
            if (!db.open())
                throw std::runtime_error("cannot open the store file");
            run(QStringLiteral("CREATE TABLE IF NOT EXISTS counted_writes (key TEXT PRIMARY KEY, n INTEGER NOT NULL)"));
            // A REPLACE's implicit delete fires no delete trigger (recursive_triggers is off), so an upsert counts
            // once.
            run(QStringLiteral("CREATE TRIGGER IF NOT EXISTS count_upserts AFTER INSERT ON entries BEGIN "
                               "INSERT INTO counted_writes (key, n) VALUES (NEW.key, 1) "
                               "ON CONFLICT (key) DO UPDATE SET n = n + 1; END"));
            run(QStringLiteral("CREATE TRIGGER IF NOT EXISTS count_removals AFTER DELETE ON entries BEGIN "
                               "INSERT INTO counted_writes (key, n) VALUES (OLD.key, 1) "
                               "ON CONFLICT (key) DO UPDATE SET n = n + 1; END"));
        }
    }
    //! Takes its table and triggers away again: the store refuses a file holding schema objects it does not know.
    ~WriteCounter()
    {
        {
            QSqlQuery q(QSqlDatabase::database(m_connection));
            q.exec(QStringLiteral("DROP TRIGGER IF EXISTS count_upserts"));
            q.exec(QStringLiteral("DROP TRIGGER IF EXISTS count_removals"));
            q.exec(QStringLiteral("DROP TABLE IF EXISTS counted_writes"));
        }
        QSqlDatabase::database(m_connection).close();
        QSqlDatabase::removeDatabase(m_connection);
    }
    WriteCounter(const WriteCounter&) = delete;
    WriteCounter& operator=(const WriteCounter&) = delete;

    [[nodiscard]] int writes(const QString& key) const
    {
        QSqlQuery q(QSqlDatabase::database(m_connection));
        q.prepare(QStringLiteral("SELECT n FROM counted_writes WHERE key = ?"));
        q.addBindValue(key);
        return q.exec() && q.next() ? q.value(0).toInt() : 0;
    }
    [[nodiscard]] int total() const
    {
        QSqlQuery q(QSqlDatabase::database(m_connection));
        return q.exec(QStringLiteral("SELECT COALESCE(SUM(n), 0) FROM counted_writes")) && q.next() ? q.value(0).toInt()
                                                                                                    : 0;
    }
    void reset() { run(QStringLiteral("DELETE FROM counted_writes")); }

private:
    void run(const QString& sql) const
    {
        QSqlQuery q(QSqlDatabase::database(m_connection));
        if (!q.exec(sql))
            throw std::runtime_error(q.lastError().text().toStdString());
    }

    QString m_connection;
};

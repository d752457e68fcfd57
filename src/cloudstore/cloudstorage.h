#pragma once

#include "cloudrecord.h"
#include "saverules.h"

#include <QAtomicInteger>
#include <QCache>
#include <QMutex>
#include <QSemaphore>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>

#include <memory>

//! Where the service keeps its records.
struct CloudStorageSettings
{
    enum class Driver { postgresql, sqlite };
    Driver driver = Driver::postgresql;
    QString sqliteFile; //!< sqlite only
    QString host; //!< postgresql: host name, address or unix socket folder; empty: libpq's default
    int port = 5432;
    QString databaseName = QStringLiteral("tavio");
    QString userName; //!< empty: libpq's default; the password comes from PGPASSWORD or ~/.pgpass
};

//! A registered device: its user record name and the credential it must present.
struct CloudRegistration
{
    QString userRecordName;
    QString credential;
};

//! Records, users and the schema, over QtSql. Every call may come from any thread: each thread gets
//! its own connection, opened on first use and reopened after a failure, so a database that went
//! away is used again once it is back.
class CloudStorage
{
public:
    explicit CloudStorage(const CloudStorageSettings& settings);
    ~CloudStorage();
    CloudStorage(const CloudStorage&) = delete;
    CloudStorage& operator=(const CloudStorage&) = delete;

    [[nodiscard]] const CloudStorageSettings& settings() const { return m_settings; }

    //! Creates or upgrades the schema (idempotent, one transaction per step).
    CloudResult<Done> migrate();
    //! Closes the calling thread's connection; a serving thread calls it before it ends.
    void closeThisThread();
    //! Answers whether the database can be used now.
    CloudResult<Done> ping();
    //! Answers whether a save could be stored now: the database takes writes, and on SQLite the disk holding
    //! the file has at least `minimumFreeBytes` left.
    CloudResult<Done> checkWrites();
    static constexpr quint64 minimumFreeBytes = 2 * 1024 * 1024;

    CloudResult<CloudRegistration> registerDevice();
    //! Makes `userName` a user that owns records but has no credential (a device of the embedded gallery);
    //! nothing happens when it exists.
    CloudResult<Done> ensureUser(const QString& userName);
    //! The one user of an embedded gallery file, made on first use and kept in the file (SQLite only).
    CloudResult<QString> localUser();
    //! The user record name the credential belongs to; notAuthenticated when it belongs to nobody.
    CloudResult<QString> authenticate(const QString& credential);

    //! Stores a record for `user`: only its creator changes it, except that any user may raise the "useCount"
    //! of a "Creation" or "TemplateRank" by one, once per record.
    CloudResult<CloudRecord> save(const CloudRecord& record, const QString& user);
    CloudResult<CloudRecord> fetch(const QString& recordName);
    CloudResult<QList<CloudRecord>> query(const CloudQuery& query);
    //! A query's answer in its wire form.
    struct WirePage
    {
        QByteArray records; //!< a JSON array of records as CloudWire::encodeRecord writes them
        bool complete = true; //!< false: the byte budget ended the answer after a whole record
        bool busy = false; //!< too many large answers are being sent; nothing was read
        std::shared_ptr<void> slot; //!< held while a large answer is in memory
    };
    //! The same answer in its wire form, at most about `byteBudget` bytes of records.
    CloudResult<WirePage> queryWire(const CloudQuery& query, qsizetype byteBudget = maxAnswerBytes - 64);
    //! A query answer is at most this large, records and all (the size the gallery client reads at most).
    static constexpr qsizetype maxAnswerBytes = 4 * 1024 * 1024;
    //! Answers above this size are large: at most maxLargeAnswers of them are in memory at once.
    static constexpr qsizetype largeAnswerBytes = 1024 * 1024;
    static constexpr int maxLargeAnswers = 4;
    //! The largest stored form of a record's fields (what a service request can hold at most).
    static constexpr qsizetype maxRecordBytes = 1024 * 1024;

    //! The statement a query runs, with its values as positional parameters (type, predicate value, limit);
    //! an invalidArguments error when the query is not allowed.
    [[nodiscard]] static CloudResult<QString> querySql(const CloudQuery& query, bool postgres);
    //! Whether this type may be stored at all.
    [[nodiscard]] static bool isKnownRecordType(const QString& recordType);
    //! The schema version this code writes, as PostgreSQL records it (in tavio_schema).
    static constexpr int schemaVersion = 2;
    //! The same schema as SQLite records it (in user_version): one up, since version 1 there is the embedded
    //! gallery's layout of earlier releases.
    static constexpr int sqliteSchemaVersion = schemaVersion + 1;

private:
    CloudResult<QSqlDatabase> connection();
    [[nodiscard]] QString connectionName() const;
    CloudResult<Done> ensureMigrated();
    CloudResult<Done> migratePostgres(QSqlDatabase& db);
    CloudResult<Done> migrateSqlite(QSqlDatabase& db);
    //! Moves the version of a SQLite file from the service's earlier tavio_schema table into user_version.
    static bool adoptSchemaTable(QSqlDatabase& db);
    //! The error a failed statement gives the request: 503 (and the connection dropped) only when the database
    //! is unreachable or asks to try again, a plain failure of this request otherwise; `error` is what is logged.
    CloudError storageFailure(QSqlDatabase& db, const QString& what, const QSqlError& error = {});
    //! This thread's connection, once the schema is known to be current.
    CloudResult<QSqlDatabase> readyConnection();
    //! Validates, prepares and runs a query; the caller reads its rows.
    CloudResult<QSqlQuery> runQuery(const CloudQuery& query);
    CloudResult<CloudRecord> saveInTransaction(QSqlDatabase& db, const CloudRecord& sent, const QString& user);
    CloudResult<std::optional<SaveRules::Stored>> readStored(QSqlDatabase& db, const QString& recordName);
    CloudResult<CloudRecord> readSaved(QSqlDatabase& db, const QString& recordName);

    CloudStorageSettings m_settings;
    QString m_connectionPrefix;
    QMutex m_migrateMutex;
    QAtomicInteger<int> m_migrated = 0;
    QSemaphore m_largeAnswers { maxLargeAnswers };
    //! Records read by query, by name and change tag: a gallery read decodes only what changed since the last.
    QMutex m_recordsMutex;
    QCache<QString, CloudRecord> m_records { 1000 };
};

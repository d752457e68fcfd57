/*
 * Reads records through QtSql, on connections from readyConnection. fetch selects one row by name;
 * query and queryWire both let runQuery check, prepare and execute the statement and then walk its
 * rows, the first into CloudRecord objects through a cache shared by the threads, the second into
 * JSON text. Failures come back as CloudError values.
 */
#include "cloudstorage.h"

#include "storerows.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

using namespace CloudSchema;
using namespace StoreRows;

bool CloudStorage::isKnownRecordType(const QString& recordType)
{
    return findType(recordType) != nullptr;
}

// The random part keeps two storages in one process apart, since Qt's connection names are global
// to the process.
CloudStorage::CloudStorage(const CloudStorageSettings& settings)
    : m_settings(settings)
    , m_connectionPrefix(QStringLiteral("tavio-cloud-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'-')
{ }

CloudStorage::~CloudStorage()
{
    // The list is a copy, so entries can be removed during the loop; connections without this
    // object's prefix are left alone.
    for (const QString& name : QSqlDatabase::connectionNames()) {
        if (name.startsWith(m_connectionPrefix))
            QSqlDatabase::removeDatabase(name);
    }
}

CloudResult<CloudRecord> CloudStorage::fetch(const QString& recordName)
{
    if (!CloudNames::isValidRecordName(recordName))
        return invalid(QStringLiteral("Record names are 1 to 255 printable ASCII characters."));
    CloudResult<QSqlDatabase> c = readyConnection();
    if (!c)
        return c.error();
    QSqlDatabase db = *c;
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM records WHERE record_name = ?").arg(QLatin1String(selectColumns)));
    q.addBindValue(recordName);
    if (!q.exec())
        return storageFailure(db, QStringLiteral("fetching a record"), q.lastError());
    if (!q.next())
        return CloudError { CloudError::Kind::notFound, QStringLiteral("No record has this name.") };
    if (std::optional<CloudRecord> record = recordFromRow(q))
        return *record;
    return CloudError { CloudError::Kind::other, QStringLiteral("The stored record could not be read.") };
}

CloudResult<QString> CloudStorage::querySql(const CloudQuery& query, bool postgres)
{
    return StoreRows::querySql(query, postgres);
}

CloudResult<QSqlQuery> CloudStorage::runQuery(const CloudQuery& query)
{
    // A query that is not allowed is turned down before a connection is asked for, so its error
    // does not depend on the database being reachable.
    if (CloudResult<QString> allowed = querySql(query, false); !allowed)
        return allowed.error();
    CloudResult<QSqlDatabase> c = readyConnection();
    if (!c)
        return c.error();
    QSqlDatabase db = *c;
    // Built again for the dialect of the open connection; dereferencing it relies on both dialects
    // allowing the same queries.
    const CloudResult<QString> sql = querySql(query, isPostgres(db));

    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(*sql);
    q.addBindValue(query.recordType);
    if (query.predicate)
        q.addBindValue(query.predicate->value);
    q.addBindValue(query.resultLimit);
    if (!q.exec())
        return storageFailure(db, QStringLiteral("running a query"), q.lastError());
    return q;
}

CloudResult<QList<CloudRecord>> CloudStorage::query(const CloudQuery& query)
{
    CloudResult<QSqlQuery> run = runQuery(query);
    if (!run)
        return run.error();
    QSqlQuery& q = *run;
    QList<CloudRecord> out;
    while (q.next()) {
        // Every change of a row gives it a new change tag, so a name and tag read before name the same record.
        const QString key = q.value(0).toString() + u'\n' + q.value(2).toString();
        {
            // Even a lookup reorders a QCache, so it needs the lock, and the record is copied
            // before unlocking because an insert on another thread may delete it.
            QMutexLocker lock(&m_recordsMutex);
            if (const CloudRecord* known = m_records.object(key)) {
                out.append(*known);
                continue;
            }
        }
        // Decoding runs unlocked, so two threads may decode the same row; the later insert then
        // replaces the earlier. A row that cannot be decoded is left out of the answer, where
        // fetch reports an error.
        if (std::optional<CloudRecord> record = recordFromRow(q)) {
            out.append(*record);
            QMutexLocker lock(&m_recordsMutex);
            m_records.insert(key, new CloudRecord(std::move(*record)));
        }
    }
    return out;
}

CloudResult<CloudStorage::WirePage> CloudStorage::queryWire(const CloudQuery& query, qsizetype byteBudget)
{
    CloudResult<QSqlQuery> run = runQuery(query);
    if (!run)
        return run.error();
    QSqlQuery& q = *run;
    const RecordType& type = *findType(query.recordType);
    WirePage page;
    QByteArray& out = page.records;
    out = "[";
    out.reserve(64 * 1024);
    int count = 0;
    while (q.next()) {
        // Taken ahead of the comma, so that cutting back to it removes the comma as well.
        const qsizetype before = out.size();
        if (count > 0)
            out += ',';
        appendWireRecord(out, q, type);
        ++count;
        // The answer stops at the last whole record within the budget (the first one always goes).
        if (out.size() > byteBudget - 1 && count > 1) {
            // One byte of the budget is held back for the closing bracket: with a budget of 1000,
            // text of 999 bytes stays and 1000 is cut.
            out.truncate(before);
            page.complete = false;
            break;
        }
        // Past this size an answer takes one of a few slots, so that only a few such answers are in memory at once.
        if (out.size() > largeAnswerBytes && !page.slot) {
            if (!m_largeAnswers.tryAcquire()) {
                page = {};
                page.busy = true;
                return page;
            }
            page.slot = std::shared_ptr<void>(nullptr, [this](void*) { m_largeAnswers.release(); });
        }
    }
    // After a break, rows may still be unread; finishing releases the statement and, on SQLite,
    // its read lock.
    q.finish();
    out += ']';
    return page;
}

/*
 * Keeps cloud records in a SQLite file through one Qt SQL connection. open() checks the file,
 * prepares its schema and reads the local user name; whatever goes wrong is kept in m_openError,
 * which the record and account calls return before doing anything else. save() encodes a record
 * into two columns and guards it with a change tag, while fetch() and query() decode the binary
 * column again. Prepared statements are cached by their SQL text and must be gone before the
 * connection closes.
 */
#include "embeddedcloudworker.h"

#include "embeddedclouddatabase.h"

#include <QSqlError>
#include <QUuid>
#include <QVariant>

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

using Kind = CloudError::Kind;

CloudError error(Kind kind, const QString& description)
{
    return CloudError { kind, description };
}

} // namespace

// Two stored forms: `body`, compact and typed, is what reads decode; `fields`, a JSON object with dates as Unix
// milliseconds, exists only so SQL can filter, sort and index by field.
std::optional<CloudError> EmbeddedCloudWorker::encodeFields(const CloudRecord& record, QByteArray& fields, QByteArray& body)
{
    // The body is a 4-byte field count, then for each field a type byte, the length-prefixed key
    // and the value. A single field "n" holding the integer 5 takes 4 + 1 + 4 + 1 + 8 = 18 bytes,
    // and `fields` becomes {"n":5}. Numbers are copied as they lie in memory, so the byte order is
    // that of the machine. On an error the body may be half written and must not be used.
    nlohmann::json object = nlohmann::json::object();
    body.clear();
    const auto put = [&body](const void* data, qsizetype size) { body.append(static_cast<const char*>(data), size); };
    const auto putBytes = [&](const QByteArray& bytes) {
        const quint32 size = quint32(bytes.size());
        put(&size, sizeof size);
        body.append(bytes);
    };
    const quint32 count = quint32(record.fields().size());
    put(&count, sizeof count);
    for (auto it = record.fields().cbegin(); it != record.fields().cend(); ++it) {
        const QString& key = it.key();
        if (!CloudDatabase::isValidFieldKey(key))
            return error(Kind::invalidArguments, QStringLiteral("\"%1\" is not a valid field name.").arg(key));
        const std::string k = key.toStdString();
        const CloudValue& v = it.value();
        // The position of the type within CloudValue is stored, so it is part of the file format:
        // decodeRow reads 0 as text, 1 as integer, 2 as double and 3 as date. Reordering the
        // alternatives would make existing rows unreadable or wrong.
        const quint8 type = quint8(v.index());
        put(&type, 1);
        putBytes(key.toUtf8());
        if (const auto* s = std::get_if<QString>(&v)) {
            const QByteArray utf8 = s->toUtf8();
            object[k] = std::string(utf8.constData(), size_t(utf8.size()));
            putBytes(utf8);
        } else if (const auto* i = std::get_if<qint64>(&v)) {
            object[k] = static_cast<std::int64_t>(*i);
            put(i, sizeof *i);
        } else if (const auto* d = std::get_if<double>(&v)) {
            // JSON would turn such a number into null, and the two stored forms would then
            // disagree.
            if (!std::isfinite(*d))
                return error(Kind::invalidArguments, QStringLiteral("The field \"%1\" holds a number that is not finite.").arg(key));
            object[k] = *d;
            put(d, sizeof *d);
        } else {
            const QDateTime& date = std::get<QDateTime>(v);
            if (!date.isValid())
                return error(Kind::invalidArguments, QStringLiteral("The field \"%1\" holds an invalid date.").arg(key));
            // Keeps the instant to the millisecond but not the time zone; decodeRow returns the
            // date in UTC.
            const qint64 ms = date.toMSecsSinceEpoch();
            object[k] = static_cast<std::int64_t>(ms);
            put(&ms, sizeof ms);
        }
    }
    const std::string text = object.dump();
    fields = QByteArray(text.data(), qsizetype(text.size()));
    return std::nullopt;
}

namespace {

// Reads a body in the order encodeFields wrote it. Every read is checked against the bytes left,
// and a short body, an unknown type byte or leftover bytes make the whole record an error, so no
// partly decoded record is returned.
CloudResult<CloudRecord> decodeRow(const QString& name, const QString& type, qint64 tag, const QByteArray& body)
{
    const auto corrupted = [&] {
        return error(Kind::serviceUnavailable, QStringLiteral("The stored record \"%1\" is damaged.").arg(name));
    };
    const char* at = body.constData();
    const char* const end = at + body.size();
    const auto take = [&](void* out, qsizetype size) {
        if (end - at < size)
            return false;
        // Copied with memcpy because the values follow each other without padding and may lie at
        // unaligned addresses.
        std::memcpy(out, at, size_t(size));
        at += size;
        return true;
    };
    // Hands out a pointer into `body` without copying, valid while `body` lives. A stated length
    // of 50 with 10 bytes left fails before the position moves past the end.
    const auto takeBytes = [&](const char*& data, quint32& size) {
        if (!take(&size, sizeof size) || quint32(end - at) < size)
            return false;
        data = at;
        at += size;
        return true;
    };
    quint32 count = 0;
    if (!take(&count, sizeof count))
        return corrupted();
    CloudRecord record(type, name);
    // The tag lives in its own column, not in the body, and travels as decimal text; save()
    // compares it in that form.
    record.setChangeTag(QString::number(tag));
    // A damaged, huge count does no harm: each field needs at least five bytes, so the loop ends
    // at the first read that runs short.
    for (quint32 n = 0; n < count; ++n) {
        quint8 kind = 0;
        const char* keyData = nullptr;
        quint32 keySize = 0;
        if (!take(&kind, 1) || !takeBytes(keyData, keySize))
            return corrupted();
        const QString key = QString::fromUtf8(keyData, keySize);
        switch (kind) {
        case 0: {
            const char* data = nullptr;
            quint32 size = 0;
            if (!takeBytes(data, size))
                return corrupted();
            record.setValue(key, QString::fromUtf8(data, size));
            break;
        }
        case 1: {
            qint64 i = 0;
            if (!take(&i, sizeof i))
                return corrupted();
            record.setValue(key, i);
            break;
        }
        case 2: {
            double d = 0;
            if (!take(&d, sizeof d))
                return corrupted();
            record.setValue(key, d);
            break;
        }
        case 3: {
            qint64 ms = 0;
            if (!take(&ms, sizeof ms))
                return corrupted();
            record.setValue(key, QDateTime::fromMSecsSinceEpoch(ms, Qt::UTC));
            break;
        }
        default:
            return corrupted();
        }
    }
    // Bytes after the last field mean that the count and the content disagree.
    if (at != end)
        return corrupted();
    return record;
}

CloudError newerSchema(int version)
{
    return error(Kind::serviceUnavailable,
        QStringLiteral("The gallery database was written by a newer version of Tavio (schema %1); it is left untouched.").arg(version));
}

// True for a row small enough to read; `fields` holds the same values, at most a few times longer as JSON text.
QString sizeBound()
{
    // For a blob SQLite's length() counts bytes, for text it counts characters, so the second
    // limit is in characters.
    return QStringLiteral("length(body) <= %1 AND length(fields) <= %2")
        .arg(EmbeddedCloudDatabase::maxRecordBytes)
        .arg(8 * EmbeddedCloudDatabase::maxRecordBytes);
}

// The indexes made in migrate() and the queries from querySql() both take their expression from
// here. SQLite uses an index on an expression only when the query has the same expression, so a
// change of the text needs new indexes as well.
QString fieldExpression(const QString& key)
{
    // Only ever called with a key that passed isValidFieldKey: letters, digits and '_' need no quoting.
    return QStringLiteral("json_extract(fields, '$.%1')").arg(key);
}

} // namespace

EmbeddedCloudWorker::~EmbeddedCloudWorker()
{
    close();
}

// The order matters: reads that show whether this is a database, the version check, the journal
// settings, then the schema and the user name. After a failure the connection stays registered
// until close(), but m_openError keeps the other calls away from it.
void EmbeddedCloudWorker::open(const QString& filePath)
{
    // Qt keeps connections in one process-wide table by name, and adding a name twice replaces the
    // first. The UUID gives each worker its own.
    m_connection = QStringLiteral("cloud-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_connection);
    m_db.setDatabaseName(filePath);
    // Another app instance may hold the write lock for a moment.
    m_db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
    const auto fail = [&](const QString& why) {
        m_openError = error(Kind::serviceUnavailable, QStringLiteral("The gallery database %1 could not be opened: %2").arg(filePath, why));
    };
    if (!m_db.open()) {
        fail(m_db.lastError().text());
        return;
    }
    QSqlQuery q(m_db);
    // Reading the schema is what fails on a file that is not a database; such a file is left as it is.
    if (!q.exec(QStringLiteral("SELECT count(*) FROM sqlite_master")) || !q.exec(QStringLiteral("PRAGMA user_version")) || !q.next()) {
        fail(q.lastError().text());
        return;
    }
    // Checked before anything writes, so a newer file stays byte for byte as it was.
    if (const int version = q.value(0).toInt(); version > EmbeddedCloudDatabase::schemaVersion) {
        m_openError = newerSchema(version);
        return;
    }
    // Ends the pending read; the journal mode cannot change while a statement still holds the
    // database.
    q.finish();
    // With a write-ahead log, readers go on while another instance writes. NORMAL syncs less
    // often: a power cut may cost the latest commits but does not damage the file.
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))) {
        fail(q.lastError().text());
        return;
    }
    // Clears an error left from before, such as the one close() sets. It must come before the next
    // two calls, which store their own reason here.
    m_openError.reset();
    if (!migrate() || !ensureUserRecordName()) {
        if (!m_openError)
            fail(QStringLiteral("its schema could not be prepared"));
    }
}

void EmbeddedCloudWorker::close()
{
    // The order is required: cached queries and m_db both hold on to the connection, and Qt warns
    // of a connection still in use if it is removed before they let go. Pointers obtained from
    // statement() are invalid from here on.
    m_statements.clear();
    if (!m_connection.isEmpty()) {
        m_db.close();
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_connection);
        m_connection.clear();
    }
    // An earlier open error stays as the reported reason. A second close() finds no connection
    // name and changes nothing.
    if (!m_openError)
        m_openError = error(Kind::serviceUnavailable, QStringLiteral("The gallery database is closed."));
}

// Does all its work in one transaction, so another instance sees either the old file or the
// finished schema. On failure it rolls back, leaves the reason in m_openError and returns false.
bool EmbeddedCloudWorker::migrate()
{
    QSqlQuery q(m_db);
    // IMMEDIATE: two instances opening a fresh file must not both run the migration.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE"))) {
        m_openError = storageError(QStringLiteral("lock the gallery database"), q);
        return false;
    }
    const auto rollback = [&](const QString& what) {
        // The message is taken from `q` before the rollback runs, and the rollback uses a query of
        // its own.
        m_openError = storageError(what, q);
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        return false;
    };
    // Read again under the lock, since another instance may have migrated the file after open()
    // looked at it.
    if (!q.exec(QStringLiteral("PRAGMA user_version")) || !q.next())
        return rollback(QStringLiteral("read the schema version"));
    const int version = q.value(0).toInt();
    q.finish();
    if (version > EmbeddedCloudDatabase::schemaVersion) {
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        m_openError = newerSchema(version);
        return false;
    }
    // A fresh file reports version 0 and runs the three steps; the next open reads 1 and skips
    // them. The version is set inside the transaction, so a rollback takes it back together with
    // the tables. The `id` column numbers the rows as they are inserted, which querySql() uses to
    // order ties.
    if (version < 1) {
        const QStringList steps = {
            QStringLiteral("CREATE TABLE records ("
                           "id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, type TEXT NOT NULL, "
                           "tag INTEGER NOT NULL, body BLOB NOT NULL, fields TEXT NOT NULL)"),
            QStringLiteral("CREATE TABLE meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)"),
            QStringLiteral("PRAGMA user_version = 1"),
        };
        for (const QString& step : steps) {
            if (!q.exec(step))
                return rollback(QStringLiteral("create the gallery schema"));
        }
    }
    // At every open, not only with the schema: a file whose indexes were dropped gets them back.
    const QStringList indexes = {
        QStringLiteral("CREATE INDEX IF NOT EXISTS records_by_type ON records(type)"),
        // The gallery list and its second try, and the uses of one creation, read these without a scan.
        QStringLiteral("CREATE INDEX IF NOT EXISTS records_by_use_count ON records(type, %1 DESC, %2 DESC)")
            .arg(fieldExpression(QStringLiteral("useCount")), fieldExpression(QStringLiteral("createdAt"))),
        QStringLiteral("CREATE INDEX IF NOT EXISTS records_by_created_at ON records(type, %1 DESC)").arg(fieldExpression(QStringLiteral("createdAt"))),
        QStringLiteral("CREATE INDEX IF NOT EXISTS records_by_creation_id ON records(type, %1)").arg(fieldExpression(QStringLiteral("creationID"))),
    };
    for (const QString& index : indexes) {
        // A row whose fields are not JSON makes an index impossible; the reads then skip that row without it.
        QSqlQuery(m_db).exec(index);
    }
    // A failed commit can leave the transaction open, so it is rolled back like any other failed
    // step.
    if (!q.exec(QStringLiteral("COMMIT")))
        return rollback(QStringLiteral("store the gallery schema"));
    return true;
}

// Must run after migrate(), which creates the meta table. The name is '_' followed by 32
// hexadecimal digits.
bool EmbeddedCloudWorker::ensureUserRecordName()
{
    QSqlQuery q(m_db);
    // OR IGNORE: the first instance to get here makes the name, every later one reads it.
    const QString fresh = u'_' + QUuid::createUuid().toString(QUuid::Id128);
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO meta(key, value) VALUES ('userRecordName', ?)"));
    q.addBindValue(fresh);
    if (!q.exec() || !q.exec(QStringLiteral("SELECT value FROM meta WHERE key = 'userRecordName'")) || !q.next()) {
        m_openError = storageError(QStringLiteral("make the local user record"), q);
        return false;
    }
    // Takes the stored value, not `fresh`: if the row already existed, the insert did nothing and
    // the new name is dropped.
    m_userRecordName = q.value(0).toString();
    return true;
}

// Prepares each distinct SQL text once and reuses it. The cache owns the query, so callers must
// not delete the pointer or keep it past close(). They should call finish() after reading rows,
// because an unfinished read keeps its hold on the database. Null means that the text could not be
// prepared; that is not cached, so a later call tries again.
QSqlQuery* EmbeddedCloudWorker::statement(const QString& sql)
{
    auto it = m_statements.find(sql);
    if (it != m_statements.end())
        return it->get();
    auto q = std::make_shared<QSqlQuery>(m_db);
    // Rows are read once from first to last, so Qt need not keep earlier ones in memory. It has to
    // be set before the query runs.
    q->setForwardOnly(true);
    if (!q->prepare(sql))
        return nullptr;
    m_statements.insert(sql, q);
    return q.get();
}

CloudError EmbeddedCloudWorker::storageError(const QString& what, const QSqlQuery& query) const
{
    // `what` completes the sentence "Could not ...", as in "read a record". When the query has no
    // error text of its own, that of the connection is used.
    QString detail = query.lastError().text();
    if (detail.trimmed().isEmpty())
        detail = m_db.lastError().text();
    return error(Kind::serviceUnavailable, QStringLiteral("Could not %1: %2").arg(what, detail));
}

CloudResult<CloudAccountStatus> EmbeddedCloudWorker::accountStatus() const
{
    // Tells how opening went and does not touch the file again.
    if (m_openError)
        return *m_openError;
    return CloudAccountStatus::available;
}

CloudResult<QString> EmbeddedCloudWorker::userRecordName() const
{
    if (m_openError)
        return *m_openError;
    return m_userRecordName;
}

// Looks at the body and the two sizes but not at whether `fields` is valid JSON. A row that
// query() leaves out for that reason can still be fetched by name.
CloudResult<CloudRecord> EmbeddedCloudWorker::fetch(const QString& recordName)
{
    if (m_openError)
        return *m_openError;
    if (!CloudDatabase::isValidRecordName(recordName))
        return error(Kind::invalidArguments, QStringLiteral("\"%1\" is not a valid record name.").arg(recordName));
    // An oversized body is never loaded: the length of a blob is known without reading it.
    QSqlQuery* q = statement(QStringLiteral("SELECT type, tag, iif(%1, body, NULL) FROM records WHERE name = ?").arg(sizeBound()));
    if (!q)
        return error(Kind::serviceUnavailable, QStringLiteral("Could not read the gallery database."));
    q->bindValue(0, recordName);
    if (!q->exec())
        return storageError(QStringLiteral("read a record"), *q);
    if (!q->next()) {
        q->finish();
        return error(Kind::notFound, QStringLiteral("Record not found."));
    }
    // The body column is NOT NULL, so a null here comes from the size test in the statement and
    // means too large, not missing.
    if (q->value(2).isNull()) {
        q->finish();
        return error(Kind::serviceUnavailable, QStringLiteral("The stored record \"%1\" is too large to read.").arg(recordName));
    }
    auto result = decodeRow(recordName, q->value(0).toString(), q->value(1).toLongLong(), q->value(2).toByteArray());
    // The row has been decoded into `result` by now; finishing earlier would discard the values
    // being read.
    q->finish();
    return result;
}

// Inserts a new record or replaces one whose change tag still matches. If the stored tag is 4, a
// record carrying "4" is written and comes back with "5"; a second writer still holding "4" then
// gets serverRecordChanged. A name not yet stored starts at tag 1, whatever tag the record
// carries.
CloudResult<CloudRecord> EmbeddedCloudWorker::save(const CloudRecord& record)
{
    if (m_openError)
        return *m_openError;
    if (!CloudDatabase::isValidRecordName(record.recordName()))
        return error(Kind::invalidArguments, QStringLiteral("\"%1\" is not a valid record name.").arg(record.recordName()));
    if (!CloudDatabase::isValidFieldKey(record.recordType()))
        return error(Kind::invalidArguments, QStringLiteral("\"%1\" is not a valid record type.").arg(record.recordType()));
    // Encoding and the size check come before the lock, so a record that is refused here does not
    // hold up other instances.
    QByteArray fields;
    QByteArray body;
    if (auto bad = encodeFields(record, fields, body))
        return *bad;
    if (body.size() > EmbeddedCloudDatabase::maxRecordBytes)
        return error(Kind::invalidArguments, QStringLiteral("The record \"%1\" is larger than %2 KiB.")
                                                 .arg(record.recordName())
                                                 .arg(EmbeddedCloudDatabase::maxRecordBytes / 1024));

    QSqlQuery control(m_db);
    // Takes the write lock before the tag is read. With a plain BEGIN another instance could write
    // between the read and the update, and the comparison below would prove nothing.
    if (!control.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return storageError(QStringLiteral("lock the gallery database"), control);
    // Callers build the error before this runs, so its message describes the failed statement and
    // not the rollback. Every exit between BEGIN and COMMIT must pass through here, or the next
    // save would find a transaction still open.
    const auto rollback = [&](CloudError e) {
        QSqlQuery(m_db).exec(QStringLiteral("ROLLBACK"));
        return e;
    };

    QSqlQuery* current = statement(QStringLiteral("SELECT type, tag FROM records WHERE name = ?"));
    if (!current)
        return rollback(error(Kind::serviceUnavailable, QStringLiteral("Could not read the gallery database.")));
    current->bindValue(0, record.recordName());
    if (!current->exec())
        return rollback(storageError(QStringLiteral("read a record"), *current));
    const bool exists = current->next();
    // Copied out now because finish() discards the row.
    const QString storedType = exists ? current->value(0).toString() : QString();
    const qint64 storedTag = exists ? current->value(1).toLongLong() : 0;
    current->finish();

    qint64 newTag = 1;
    if (exists) {
        // The type is fixed once a record exists. It is tested before the tag, so a wrong type is
        // reported even when the tag is stale too.
        if (storedType != record.recordType())
            return rollback(error(Kind::invalidArguments,
                QStringLiteral("The record \"%1\" already exists with another type.").arg(record.recordName())));
        // An empty tag means the caller believes the record is new, and is refused just like an
        // outdated one.
        if (record.changeTag().isEmpty() || record.changeTag() != QString::number(storedTag))
            return rollback(error(Kind::serverRecordChanged,
                QStringLiteral("The record \"%1\" was changed by someone else.").arg(record.recordName())));
        // A tag at its largest can only come from a damaged file; another save could not be told apart.
        if (storedTag == std::numeric_limits<qint64>::max())
            return rollback(error(Kind::serviceUnavailable, QStringLiteral("The stored record \"%1\" is damaged.").arg(record.recordName())));
        newTag = storedTag + 1;
        QSqlQuery* update = statement(QStringLiteral("UPDATE records SET tag = ?, body = ?, fields = ? WHERE name = ?"));
        if (!update)
            return rollback(error(Kind::serviceUnavailable, QStringLiteral("Could not write the gallery database.")));
        update->bindValue(0, newTag);
        update->bindValue(1, body);
        // Bound as a string so that SQLite stores text, which the JSON functions read; a
        // QByteArray would be stored as a blob.
        update->bindValue(2, QString::fromUtf8(fields));
        update->bindValue(3, record.recordName());
        if (!update->exec())
            return rollback(storageError(QStringLiteral("write a record"), *update));
    } else {
        QSqlQuery* insert = statement(QStringLiteral("INSERT INTO records(name, type, tag, body, fields) VALUES (?, ?, ?, ?, ?)"));
        if (!insert)
            return rollback(error(Kind::serviceUnavailable, QStringLiteral("Could not write the gallery database.")));
        insert->bindValue(0, record.recordName());
        insert->bindValue(1, record.recordType());
        insert->bindValue(2, newTag);
        insert->bindValue(3, body);
        insert->bindValue(4, QString::fromUtf8(fields));
        if (!insert->exec())
            return rollback(storageError(QStringLiteral("write a record"), *insert));
    }
    if (!control.exec(QStringLiteral("COMMIT")))
        return rollback(storageError(QStringLiteral("commit a record"), control));

    // Callers need this copy for their next save, since the record they passed in still has the
    // old tag. Its fields are the caller's own values, not read back from the file.
    CloudRecord stored = record;
    stored.setChangeTag(QString::number(newTag));
    return stored;
}

// Builds the statement text without running it. Field names go into the text and are therefore
// checked first; values stay as placeholders in the order type, predicate value, limit, which
// query() must follow when binding. Since values are not part of the text, queries of the same
// shape share one cached statement. `problem` may be null if the caller does not want the reason.
std::optional<QString> EmbeddedCloudWorker::querySql(const CloudQuery& query, CloudError* problem)
{
    const auto reject = [&](const QString& why) -> std::optional<QString> {
        if (problem)
            *problem = error(Kind::invalidArguments, why);
        return std::nullopt;
    };
    if (!CloudDatabase::isValidFieldKey(query.recordType))
        return reject(QStringLiteral("\"%1\" is not a valid record type.").arg(query.recordType));
    if (query.resultLimit < 1 || query.resultLimit > 1000)
        return reject(QStringLiteral("A result limit must be between 1 and 1000."));
    // Rows too large to read, or whose fields are not JSON (only a damaged file has them), are left out.
    QString sql = QStringLiteral("SELECT name, type, tag, body FROM records WHERE type = ? AND %1 AND json_valid(fields)").arg(sizeBound());
    if (query.predicate) {
        if (!CloudDatabase::isValidFieldKey(query.predicate->field))
            return reject(QStringLiteral("\"%1\" is not a valid field name.").arg(query.predicate->field));
        sql += QStringLiteral(" AND %1 = ?").arg(fieldExpression(query.predicate->field));
    }
    // Safe to add without any sort key, because `id` always follows. Each key brings its own
    // trailing comma: sorting by useCount descending gives the useCount expression, "DESC, " and
    // then "id".
    sql += QStringLiteral(" ORDER BY ");
    for (const CloudSortDescriptor& sort : query.sort) {
        if (!CloudDatabase::isValidFieldKey(sort.key))
            return reject(QStringLiteral("\"%1\" is not a valid sort key.").arg(sort.key));
        sql += fieldExpression(sort.key) + (sort.ascending ? QStringLiteral(" ASC, ") : QStringLiteral(" DESC, "));
    }
    // Insertion order breaks ties, so equal keys always come back in the same order.
    sql += QStringLiteral("id LIMIT ?");
    return sql;
}

// An error as the whole answer means the query was refused or could not run. A single damaged row
// becomes an error entry in its place, and the rows around it are still returned.
CloudResult<QList<CloudRecordResult>> EmbeddedCloudWorker::query(const CloudQuery& query)
{
    if (m_openError)
        return *m_openError;
    CloudError problem;
    const std::optional<QString> sql = querySql(query, &problem);
    if (!sql)
        return problem;
    QSqlQuery* q = statement(*sql);
    if (!q)
        return error(Kind::serviceUnavailable, QStringLiteral("Could not read the gallery database."));
    // A running index, because the limit is placeholder 2 with a predicate and 1 without.
    int bind = 0;
    q->bindValue(bind++, query.recordType);
    if (query.predicate)
        q->bindValue(bind++, query.predicate->value);
    q->bindValue(bind++, query.resultLimit);
    if (!q->exec())
        return storageError(QStringLiteral("run a query"), *q);
    QList<CloudRecordResult> results;
    // The limit may be as high as 1000 while few rows match, so at most 100 places are reserved
    // and the list grows if needed.
    results.reserve(std::min(query.resultLimit, 100));
    while (q->next()) {
        auto row = decodeRow(q->value(0).toString(), q->value(1).toString(), q->value(2).toLongLong(), q->value(3).toByteArray());
        if (auto* record = std::get_if<CloudRecord>(&row))
            results.append(CloudRecordResult(std::move(*record)));
        else
            results.append(CloudRecordResult(std::get<CloudError>(row)));
    }
    // Resets the cached statement, which ends its read and leaves it ready for the next call with
    // the same text.
    q->finish();
    return results;
}

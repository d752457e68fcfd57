/*
 * Keeps users and records in SQLite or PostgreSQL through Qt SQL, with one named connection per
 * calling thread. Calls on users and records go through readyConnection(), which brings the schema
 * up to date before it hands out the connection. Fields that a record type declares are stored in
 * the columns counter, moment and ref, the others as JSON text, and reading joins them again. A
 * save runs in one transaction in which SaveRules decides between inserting, updating owned fields
 * and counting a use. Database errors go through storageFailure(), which also decides whether the
 * connection is kept.
 */
#include "cloudstorage.h"

#include "cloudschema.h"
#include "cloudwire.h"

#include <QCryptographicHash>
#include <QFileInfo>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QVariant>

#include <sys/statvfs.h>

#include <array>
#include <cstdio>

using json = nlohmann::json;

namespace {

using namespace CloudSchema;

// Gives fixed text for ORDER BY, where a column name cannot be bound like a value. The last return
// is reached only by a value outside the enumeration.
const char* columnName(Column column)
{
    switch (column) {
    case Column::counter:
        return "counter";
    case Column::moment:
        return "moment";
    case Column::ref:
        return "ref";
    }
    return "ref";
}

CloudError invalid(const QString& message)
{
    return { CloudError::Kind::invalidArguments, message };
}

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

// A fresh random tag for each change, so a tag held by a client matches only the exact state it
// was read with.
QString newTag()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

// The digest has no salt, so equal credentials give equal hashes and authenticate() can find the
// user with one lookup in the unique secret_hash column.
QString hashCredential(const QString& credential)
{
    return QString::fromLatin1(QCryptographicHash::hash(credential.toLatin1(), QCryptographicHash::Sha256).toHex());
}

bool isPostgres(const QSqlDatabase& db)
{
    return db.driverName() == QLatin1String("QPSQL");
}

// What a request may hand to the database: text it keeps as sent, and indexed strings its index can hold.
std::optional<CloudError> checkText(const QString& text, const QString& what, bool indexed)
{
    if (!CloudNames::isStorableText(text))
        return invalid(QStringLiteral("%1 holds NUL, a noncharacter or a broken surrogate.").arg(what));
    // size() counts UTF-16 units, so a character outside the basic plane uses up two of the
    // allowed length.
    if (indexed && text.size() > maxIndexedLength)
        return invalid(QStringLiteral("%1 is longer than %2 characters.").arg(what).arg(maxIndexedLength));
    return std::nullopt;
}

// Checks all that a client controls in a record before the database is touched. Returns nothing
// when the record is good, and only then sets `typeOut`.
std::optional<CloudError> validate(const CloudRecord& record, const RecordType** typeOut)
{
    const RecordType* type = findType(record.recordType());
    if (!type)
        return invalid(QStringLiteral("Unknown record type."));
    if (!CloudNames::isValidRecordName(record.recordName()))
        return invalid(QStringLiteral("Record names are 1 to 255 printable ASCII characters."));
    // An empty tag is allowed: it is how a record without a known server state arrives.
    if (!CloudNames::isValidRecordName(record.changeTag()) && !record.changeTag().isEmpty())
        return invalid(QStringLiteral("A change tag is 1 to 255 printable ASCII characters."));
    if (record.fields().size() > maxFields)
        return invalid(QStringLiteral("A record has at most %1 fields.").arg(maxFields));
    for (auto it = record.fields().cbegin(); it != record.fields().cend(); ++it) {
        if (!CloudNames::isValidFieldKey(it.key()))
            return invalid(QStringLiteral("Field names start with a letter and hold letters, digits or '_'."));
        // JSON has no infinity or NaN, and the library would write either as null, so the value
        // would be lost in the stored text.
        if (const double* d = std::get_if<double>(&it.value()); d && !std::isfinite(*d))
            return invalid(QStringLiteral("Field \"%1\" is not a finite number.").arg(it.key()));
        // A field the type declares goes to an indexed column, so its text also has to keep to the
        // index length; for other text only the characters matter.
        const Field* promoted = findField(*type, it.key());
        if (const QString* text = std::get_if<QString>(&it.value())) {
            if (auto bad = checkText(*text, QStringLiteral("Field \"%1\"").arg(it.key()), promoted != nullptr))
                return bad;
        }
        if (!promoted)
            continue;
        // storedForm() takes the value out with std::get and no check of its own, so a wrong type
        // has to stop here or it would throw there.
        const bool ok = (promoted->type == ValueType::string && std::holds_alternative<QString>(it.value()))
            || (promoted->type == ValueType::int64 && std::holds_alternative<qint64>(it.value()))
            || (promoted->type == ValueType::date && std::holds_alternative<QDateTime>(it.value()));
        if (!ok) {
            return invalid(QStringLiteral("Field \"%1\" of %2 must be of type %3.")
                               .arg(it.key(), record.recordType(), QLatin1String(typeName(promoted->type))));
        }
    }
    *typeOut = type;
    return std::nullopt;
}

// The columns and the JSON text one record is stored as.
struct StoredForm {
    // A QVariant made from a type alone is a null of that type, so a column whose field is absent
    // is bound as NULL.
    QVariant counter { QMetaType::fromType<qint64>() };
    QVariant moment { QMetaType::fromType<qint64>() };
    QVariant ref { QMetaType::fromType<QString>() };
    QString fields;
};

// Splits a validated record. With a declared int64 field of 3 in the counter column and an
// undeclared string field, counter becomes 3 and only the string stays in the JSON text. No field
// is stored in both places, and readers depend on that when they join the two.
StoredForm storedForm(const CloudRecord& record, const RecordType& type)
{
    StoredForm out;
    CloudRecord rest(record.recordType(), record.recordName());
    for (auto it = record.fields().cbegin(); it != record.fields().cend(); ++it) {
        const Field* promoted = findField(type, it.key());
        if (!promoted) {
            rest.setValue(it.key(), it.value());
            continue;
        }
        switch (promoted->column) {
        case Column::counter:
            out.counter = std::get<qint64>(it.value());
            break;
        case Column::moment:
            out.moment = std::get<QDateTime>(it.value()).toMSecsSinceEpoch();
            break;
        case Column::ref:
            out.ref = std::get<QString>(it.value());
            break;
        }
    }
    // Type, name and tag have columns of their own, so only the "fields" part of the encoded
    // record is kept.
    out.fields = QString::fromStdString(CloudWire::encodeRecord(rest)["fields"].dump());
    return out;
}

// The order is fixed by the readers, which fetch by index: 0 name, 1 type, 2 tag, 3 JSON text, 4
// counter, 5 moment, 6 ref, 7 owner. Adding or moving a column means changing recordFromRow(),
// appendWireRecord() and readStored() as well.
const char* selectColumns = "record_name, record_type, change_tag, fields, counter, moment, ref, owner";

// Reads a row selected with selectColumns.
std::optional<CloudRecord> recordFromRow(const QSqlQuery& q)
{
    const QString typeName = q.value(1).toString();
    // A row whose type this program does not know cannot be joined with its columns, so it counts
    // as unreadable.
    const RecordType* type = findType(typeName);
    if (!type)
        return std::nullopt;
    json wire = { { "recordType", typeName.toStdString() }, { "recordName", q.value(0).toString().toStdString() } };
    // Parsing without exceptions turns damaged text into a discarded value and leaves the verdict
    // to decodeRecord().
    wire["fields"] = json::parse(q.value(3).toString().toStdString(), nullptr, false);
    QString error;
    std::optional<CloudRecord> record = CloudWire::decodeRecord(wire, &error);
    if (!record)
        return std::nullopt;
    record->setChangeTag(q.value(2).toString());
    // Puts the declared fields back from their columns. A NULL column means the record lacks the
    // field, so it is left out instead of being set to zero or an empty string.
    for (int i = 0; i < type->count; ++i) {
        const Field& f = type->fields[i];
        const QVariant v = q.value(f.column == Column::counter ? 4 : f.column == Column::moment ? 5 : 6);
        if (v.isNull())
            continue;
        const QString key = QLatin1String(f.key);
        if (f.type == ValueType::int64)
            record->setValue(key, v.toLongLong());
        else if (f.type == ValueType::date)
            record->setValue(key, QDateTime::fromMSecsSinceEpoch(v.toLongLong(), Qt::UTC));
        else
            record->setValue(key, v.toString());
    }
    return record;
}

// Each entry is one schema version: the statements that lead from the version before to it.
// The wire form of a row selected with selectColumns, written straight from the stored text: the same JSON
// that recordFromRow followed by encodeRecord gives, without taking every record apart and back.
void appendWireRecord(QByteArray& out, const QSqlQuery& q, const RecordType& type)
{
    // dump() on a JSON string adds the quotes and the escapes, so a"b is written as "a\"b".
    const auto quoted = [](const QVariant& v) { return QByteArray::fromStdString(json(v.toString().toStdString()).dump()); };
    out += "{\"changeTag\":" + quoted(q.value(2)) + ",\"fields\":{";
    QByteArray fields = q.value(3).toByteArray();
    bool first = true;
    // The stored text is an object such as {"a":...}; without its first and last character its
    // members can be followed by more. An empty object, {}, is two characters long and adds
    // nothing, so the first column then needs no comma.
    if (fields.size() > 2) {
        out += QByteArrayView(fields).sliced(1, fields.size() - 2);
        first = false;
    }
    for (int i = 0; i < type.count; ++i) {
        const Field& f = type.fields[size_t(i)];
        const QVariant v = q.value(f.column == Column::counter ? 4 : f.column == Column::moment ? 5 : 6);
        if (v.isNull())
            continue;
        if (!first)
            out += ',';
        first = false;
        // The key is written without escaping, so keys in the schema must be plain text that JSON
        // can hold as it is.
        out += '"';
        out += f.key;
        out += "\":{\"type\":";
        // The three branches write the typed form by hand: a count of 3 becomes
        // {"type":"int64","value":3}, and a moment of 1500 becomes the date
        // 1970-01-01T00:00:01.500Z.
        if (f.type == ValueType::int64)
            out += "\"int64\",\"value\":" + QByteArray::number(v.toLongLong());
        else if (f.type == ValueType::date)
            out += "\"date\",\"value\":\"" + QDateTime::fromMSecsSinceEpoch(v.toLongLong(), Qt::UTC).toString(Qt::ISODateWithMs).toLatin1() + '"';
        else
            out += "\"string\",\"value\":" + quoted(v);
        out += '}';
    }
    out += "},\"recordName\":" + quoted(q.value(0)) + ",\"recordType\":" + quoted(q.value(1)) + '}';
}

// The position in the list is the version: entry 0 leads to version 1, entry 1 to version 2.
// Databases that have passed a step skip it, so a later schema change needs a new entry and a
// higher schemaVersion, not an edit of an existing step.
QList<QStringList> migrationSteps(bool postgres)
{
    const QString serial = postgres ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
    // PostgreSQL puts NULL first in a descending order unless told otherwise, while SQLite treats
    // NULL as the lowest value. The index has to use the same order as querySql(), or PostgreSQL
    // could not read sorted rows from it.
    const QString desc = postgres ? QStringLiteral("DESC NULLS LAST") : QStringLiteral("DESC");
    const QStringList first {
        QStringLiteral("CREATE TABLE users (user_name TEXT PRIMARY KEY, secret_hash TEXT NOT NULL UNIQUE, created_ms BIGINT NOT NULL)"),
        QStringLiteral("CREATE TABLE records (seq %1, record_name TEXT NOT NULL UNIQUE, record_type TEXT NOT NULL,"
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
        QStringLiteral("CREATE TABLE counter_raises (record_name TEXT NOT NULL REFERENCES records(record_name) ON DELETE CASCADE,"
                       " user_name TEXT NOT NULL REFERENCES users(user_name), PRIMARY KEY (record_name, user_name))"),
        QStringLiteral("INSERT INTO counter_raises (record_name, user_name) SELECT record_name, owner FROM records WHERE counter > 0"),
    };
    // The second step also fills its table from existing records: one with a count above zero gets
    // a row for its owner, who then cannot raise it again.
    return { first, second };
}

} // namespace

bool CloudStorage::isKnownRecordType(const QString& recordType)
{
    return findType(recordType) != nullptr;
}

// Qt keeps connection names for the whole process, so a random prefix keeps two storages apart
// even on the same thread.
CloudStorage::CloudStorage(const CloudStorageSettings& settings)
    : m_settings(settings)
    , m_connectionPrefix(QStringLiteral("tavio-cloud-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'-')
{
}

// Removes what is left of this storage's connections, whichever thread made them. Threads that use
// the storage must be done by then, since a connection must not be removed while queries on it are
// in use.
CloudStorage::~CloudStorage()
{
    for (const QString& name : QSqlDatabase::connectionNames()) {
        if (name.startsWith(m_connectionPrefix))
            QSqlDatabase::removeDatabase(name);
    }
}

// Logs a database error, ends any open transaction and chooses the answer: "try again" for
// contention or a lost connection, a plain failure when only this request's statement was at
// fault. It may close the connection, so callers must return after it and not go on using `db`.
CloudError CloudStorage::storageFailure(QSqlDatabase& db, const QString& what, const QSqlError& error)
{
    // Callers pass the query's error when a statement may have failed; without one, as after a
    // failed open or commit, the connection's last error is used. It is copied before the rollback
    // below can replace it.
    const QSqlError reason = error.isValid() ? error : db.lastError();
    // The reason stays in the service's log; clients learn only what kind of failure it was.
    std::fprintf(stderr, "tavio-cloud: %s failed: %s\n", qPrintable(what), qPrintable(reason.text()));
    const CloudError unavailable { CloudError::Kind::serviceUnavailable, QStringLiteral("The gallery storage is not available right now; try again later.") };
    if (!db.isOpen())
        return unavailable;
    // This has to come before the probe: PostgreSQL refuses every statement in a failed
    // transaction, so SELECT 1 would fail on a healthy connection.
    db.rollback();
    // Contention the database asks to retry: serialization failure, deadlock, lock timeout; a busy or locked file.
    const QString code = reason.nativeErrorCode();
    // SQLite's extended codes carry the basic code in their low byte: 517 & 0xff is 5, busy, and
    // 262 & 0xff is 6, locked. PostgreSQL reports its SQLSTATE as text.
    const bool retry = isPostgres(db) ? (code == QLatin1String("40001") || code == QLatin1String("40P01") || code == QLatin1String("55P03"))
                                      : ((code.toInt() & 0xff) == 5 || (code.toInt() & 0xff) == 6);
    if (retry)
        return unavailable;
    // A statement that failed on a connection that still answers failed because of this request: the
    // connection stays, and the request gets a plain failure instead of a "try again" that never succeeds.
    QSqlQuery probe(db);
    if (reason.type() == QSqlError::StatementError && probe.exec(QStringLiteral("SELECT 1")))
        return CloudError { CloudError::Kind::other, QStringLiteral("The gallery storage could not handle this request.") };
    // The connection stays registered but closed, so the next call of connection() on this thread
    // opens it again.
    db.close();
    return unavailable;
}

// The thread's id is part of the name because a Qt SQL connection may be used only on the thread
// that created it.
QString CloudStorage::connectionName() const
{
    return m_connectionPrefix + QString::number(quintptr(QThread::currentThreadId()));
}

// Meant for a thread about to end; no query or handle from this connection may still be held.
// Without a connection on this thread it does nothing.
void CloudStorage::closeThisThread()
{
    const QString name = connectionName();
    if (!QSqlDatabase::contains(name))
        return;
    // The handle is a temporary that is gone before the next line, because removeDatabase()
    // expects no other handle to exist.
    QSqlDatabase::database(name, false).close();
    QSqlDatabase::removeDatabase(name);
}

// Returns this thread's open connection, and creates, configures or reopens it when needed. It
// does not look at the schema, which is why migrate() can use it.
CloudResult<QSqlDatabase> CloudStorage::connection()
{
    const QString name = connectionName();
    QSqlDatabase db;
    if (QSqlDatabase::contains(name)) {
        db = QSqlDatabase::database(name, false);
        // The system may reuse the id of a thread that has ended, so the name can lead to a
        // connection made on another thread. That one is dropped and a new one added below.
        if (db.driver() && db.driver()->thread() != QThread::currentThread()) {
            // Lets go of the handle first, since removing a connection that is still referenced
            // leaves its queries unusable and makes Qt warn.
            db = QSqlDatabase();
            QSqlDatabase::removeDatabase(name);
        }
    }
    if (!db.isValid()) {
        const bool pg = m_settings.driver == CloudStorageSettings::Driver::postgresql;
        db = QSqlDatabase::addDatabase(pg ? QStringLiteral("QPSQL") : QStringLiteral("QSQLITE"), name);
        if (pg) {
            db.setHostName(m_settings.host);
            db.setPort(m_settings.port);
            db.setDatabaseName(m_settings.databaseName);
            db.setUserName(m_settings.userName);
            db.setConnectOptions(QStringLiteral("connect_timeout=3"));
        } else {
            db.setDatabaseName(m_settings.sqliteFile);
            // A writer that finds the file locked waits up to five seconds before the statement
            // fails as busy.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        }
    }
    // An open connection is returned without a test query; one that was lost shows up as an error
    // in the next statement, and storageFailure() closes it.
    if (db.isOpen())
        return db;
    if (!db.open())
        return storageFailure(db, QStringLiteral("opening the database"));
    if (!isPostgres(db)) {
        // The foreign key and synchronous settings belong to the connection and not to the file,
        // so they are made again after every open. Without the first, SQLite would ignore the
        // REFERENCES clauses and the cascade in the schema.
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))
            || !q.exec(QStringLiteral("PRAGMA foreign_keys=ON")))
            return storageFailure(db, QStringLiteral("configuring the database"), q.lastError());
    }
    return db;
}

// Also migrates, so a service that started while the database was away becomes ready with the
// first ping that succeeds.
CloudResult<bool> CloudStorage::ping()
{
    CloudResult<QSqlDatabase> c = connection();
    if (auto* e = std::get_if<CloudError>(&c))
        return *e;
    QSqlDatabase db = std::get<QSqlDatabase>(c);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT 1")))
        return storageFailure(db, QStringLiteral("checking the database"), q.lastError());
    return ensureMigrated();
}

// Tests whether a save could work without changing data. PostgreSQL is asked whether it is a
// standby or read-only; for SQLite the free disk space and the write lock are tried.
CloudResult<bool> CloudStorage::checkWrites()
{
    CloudResult<QSqlDatabase> c = connection();
    if (auto* e = std::get_if<CloudError>(&c))
        return *e;
    QSqlDatabase db = std::get<QSqlDatabase>(c);
    const CloudError unwritable { CloudError::Kind::serviceUnavailable, QStringLiteral("The gallery storage cannot take writes right now; try again later.") };
    QSqlQuery q(db);
    if (isPostgres(db)) {
        if (!q.exec(QStringLiteral("SELECT pg_is_in_recovery() OR current_setting('transaction_read_only') = 'on'")) || !q.next())
            return storageFailure(db, QStringLiteral("checking that writes work"), q.lastError());
        if (q.value(0).toBool())
            return unwritable;
        return true;
    }
    // A save takes at most about its body in new pages: a disk with less room left than the largest body
    // could fail any save, so it counts as full.
    struct statvfs disk {};
    const QByteArray folder = QFile::encodeName(QFileInfo(m_settings.sqliteFile).absolutePath());
    // The product is formed in 64 bits: 1000 free blocks of 4096 bytes are 4096000 bytes. f_bavail
    // leaves out blocks reserved for the superuser. When statvfs itself fails, this check is
    // passed over and the lock below decides.
    if (::statvfs(folder.constData(), &disk) == 0 && quint64(disk.f_bavail) * disk.f_frsize < minimumFreeBytes) {
        std::fprintf(stderr, "tavio-cloud: the disk holding %s is full\n", qPrintable(m_settings.sqliteFile));
        return unwritable;
    }
    // Taking the write lock finds a file that cannot be written or is held by another program.
    if (!q.exec(QStringLiteral("BEGIN IMMEDIATE")))
        return storageFailure(db, QStringLiteral("checking that writes work"), q.lastError());
    // The lock was only a test, so the empty transaction ends at once and other writers can go on.
    q.exec(QStringLiteral("ROLLBACK"));
    return true;
}

// Brings the schema to the newest version, one transaction per step, so a failure leaves the
// database at the last completed version and a later call carries on from there. Running it on a
// current schema changes nothing.
CloudResult<bool> CloudStorage::migrate()
{
    CloudResult<QSqlDatabase> c = connection();
    if (auto* e = std::get_if<CloudError>(&c))
        return *e;
    QSqlDatabase db = std::get<QSqlDatabase>(c);
    const bool pg = isPostgres(db);
    const QList<QStringList> versions = migrationSteps(pg);
    Q_ASSERT(versions.size() == schemaVersion);
    // On a new database the first round finds no row, runs step 1 and inserts version 1; the
    // second reads 1, runs step 2 and updates the row to 2. A database already at version 1 passes
    // through the first round without change.
    for (int target = 1; target <= int(versions.size()); ++target) {
        if (!db.transaction())
            return storageFailure(db, QStringLiteral("starting a migration"));
        QSqlQuery q(db);
        // Instances starting together take turns, so each step runs once.
        if (pg && !q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(7461766901)")))
            return storageFailure(db, QStringLiteral("locking the schema"), q.lastError());
        if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS tavio_schema (version INTEGER NOT NULL)")))
            return storageFailure(db, QStringLiteral("creating the schema table"), q.lastError());
        if (!q.exec(QStringLiteral("SELECT version FROM tavio_schema")))
            return storageFailure(db, QStringLiteral("reading the schema version"), q.lastError());
        const bool hasRow = q.next();
        // The version is read again in every round, under the lock, because another instance may
        // have completed steps while this one waited.
        const int current = hasRow ? q.value(0).toInt() : 0;
        // Ends the SELECT, so that no open cursor stands in the way of the schema changes and the
        // commit on the same connection.
        q.finish();
        // A newer schema may have rules this program does not know, so it refuses to work with it
        // at all.
        if (current > schemaVersion) {
            db.rollback();
            std::fprintf(stderr, "tavio-cloud: the database schema (version %d) is newer than this program (%d)\n", current, schemaVersion);
            return CloudError { CloudError::Kind::other, QStringLiteral("The gallery storage was written by a newer service.") };
        }
        // The step is done already; the commit ends the transaction and with it releases
        // PostgreSQL's advisory lock.
        if (current >= target) {
            db.commit();
            continue;
        }
        for (const QString& statement : versions[target - 1]) {
            if (!q.exec(statement))
                return storageFailure(db, QStringLiteral("migrating the schema"), q.lastError());
        }
        // The version changes in the same transaction as the step's statements, so both take
        // effect or neither does. The table holds a single row, which only the first step inserts.
        q.prepare(hasRow ? QStringLiteral("UPDATE tavio_schema SET version = ?") : QStringLiteral("INSERT INTO tavio_schema (version) VALUES (?)"));
        q.addBindValue(target);
        // When the commit is what failed, the query has no error of its own and storageFailure()
        // falls back to that of the connection.
        if (!q.exec() || !db.commit())
            return storageFailure(db, QStringLiteral("recording the schema version"), q.lastError());
    }
    // Set only after the last step, and with release order, so a thread that reads 1 also sees
    // what was done before.
    m_migrated.storeRelease(1);
    return true;
}

// After the first success this costs one atomic read. A failed migration leaves the flag unset, so
// the next request tries again.
CloudResult<bool> CloudStorage::ensureMigrated()
{
    if (m_migrated.loadAcquire())
        return true;
    QMutexLocker lock(&m_migrateMutex);
    // Another thread may have finished the migration while this one waited for the mutex.
    if (m_migrated.loadAcquire())
        return true;
    return migrate();
}

// The entry point for calls that need the tables. The migration comes first, and connection() is
// called after it because a failure there may have closed the connection.
CloudResult<QSqlDatabase> CloudStorage::readyConnection()
{
    if (CloudResult<bool> m = ensureMigrated(); std::holds_alternative<CloudError>(m))
        return std::get<CloudError>(m);
    return connection();
}

// Creates a user and its credential. Only the hash is stored, so the returned value is the one
// chance to learn the credential.
CloudResult<CloudRegistration> CloudStorage::registerDevice()
{
    CloudResult<QSqlDatabase> c = readyConnection();
    if (auto* e = std::get_if<CloudError>(&c))
        return *e;
    QSqlDatabase db = std::get<QSqlDatabase>(c);

    // Eight 32-bit numbers from the system's generator give 32 bytes. In URL-safe base64 without
    // padding these are 43 characters, the length authenticate() checks for.
    std::array<quint32, 8> secret;
    QRandomGenerator::system()->fillRange(secret.data(), secret.size());
    CloudRegistration out;
    out.credential = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(secret.data()), sizeof(secret))
                                             .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    // An underscore and 32 hexadecimal digits, 33 characters in all, well within the limits for
    // record names.
    out.userRecordName = u'_' + QUuid::createUuid().toString(QUuid::Id128);

    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO users (user_name, secret_hash, created_ms) VALUES (?, ?, ?)"));
    q.addBindValue(out.userRecordName);
    q.addBindValue(hashCredential(out.credential));
    q.addBindValue(nowMs());
    if (!q.exec())
        return storageFailure(db, QStringLiteral("registering a device"), q.lastError());
    return out;
}

// An unknown credential gives notAuthenticated, and a database failure keeps its own kind, so
// callers can tell a stranger from an outage.
CloudResult<QString> CloudStorage::authenticate(const QString& credential)
{
    const CloudError refused { CloudError::Kind::notAuthenticated, QStringLiteral("This request needs a valid device credential.") };
    // Anything that is not 43 characters long cannot have come from registerDevice() and is
    // refused without a query.
    if (credential.size() != 43)
        return refused;
    CloudResult<QSqlDatabase> c = readyConnection();
    if (auto* e = std::get_if<CloudError>(&c))
        return *e;
    QSqlDatabase db = std::get<QSqlDatabase>(c);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT user_name FROM users WHERE secret_hash = ?"));
    q.addBindValue(hashCredential(credential));
    if (!q.exec())
        return storageFailure(db, QStringLiteral("checking a credential"), q.lastError());
    if (!q.next())
        return refused;
    return q.value(0).toString();
}

CloudResult<CloudRecord> CloudStorage::fetch(const QString& recordName)
{
    if (!CloudNames::isValidRecordName(recordName))
        return invalid(QStringLiteral("Record names are 1 to 255 printable ASCII characters."));
    CloudResult<QSqlDatabase> c = readyConnection();
    if (auto* e = std::get_if<CloudError>(&c))
        return *e;
    QSqlDatabase db = std::get<QSqlDatabase>(c);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM records WHERE record_name = ?").arg(QLatin1String(selectColumns)));
    q.addBindValue(recordName);
    if (!q.exec())
        return storageFailure(db, QStringLiteral("fetching a record"), q.lastError());
    if (!q.next())
        return CloudError { CloudError::Kind::notFound, QStringLiteral("No record has this name.") };
    // A row that exists but cannot be decoded is reported as a failure and not as notFound, which
    // would suggest that the name is free.
    if (std::optional<CloudRecord> record = recordFromRow(q))
        return *record;
    return CloudError { CloudError::Kind::other, QStringLiteral("The stored record could not be read.") };
}

// Checks a query and builds its statement without touching a database. On refusal it returns
// nothing and fills `error`, which must not be null. A query by ref, sorted by counter descending,
// ends on SQLite in "AND ref = ? ORDER BY counter DESC, seq LIMIT ?".
std::optional<QString> CloudStorage::querySql(const CloudQuery& query, bool postgres, CloudError* error)
{
    const auto refuse = [error](const QString& message) {
        *error = invalid(message);
        return std::nullopt;
    };
    const RecordType* type = findType(query.recordType);
    if (!type)
        return refuse(QStringLiteral("Unknown record type."));
    if (query.resultLimit < 1 || query.resultLimit > 1000)
        return refuse(QStringLiteral("The result limit must be between 1 and 1000."));
    if (query.sort.size() > 3)
        return refuse(QStringLiteral("A query has at most 3 sort keys."));
    const bool pg = postgres;
    // Only fixed column names ever reach the statement text; values are bound.
    QString sql = QStringLiteral("SELECT %1 FROM records WHERE record_type = ?").arg(QLatin1String(selectColumns));
    if (query.predicate) {
        // Only the field kept in the ref column can be filtered by, since that is the column the
        // condition below names.
        const Field* f = findField(*type, query.predicate->field);
        if (!f || f->column != Column::ref)
            return refuse(QStringLiteral("Records of type %1 cannot be queried by this field.").arg(query.recordType));
        // Checked as indexed text because it is compared with the indexed ref column, where a
        // longer value could not have been stored.
        if (std::optional<CloudError> bad = checkText(query.predicate->value, QStringLiteral("The predicate value"), true)) {
            *error = *bad;
            return std::nullopt;
        }
        sql += QStringLiteral(" AND ref = ?");
    }
    QStringList order;
    for (const CloudSortDescriptor& d : query.sort) {
        const Field* f = findField(*type, d.key);
        if (!f)
            return refuse(QStringLiteral("Records of type %1 cannot be sorted by this field.").arg(query.recordType));
        // Records without the field sort as the lowest value, on both databases.
        const QString direction = d.ascending ? (pg ? QStringLiteral("ASC NULLS FIRST") : QStringLiteral("ASC"))
                                              : (pg ? QStringLiteral("DESC NULLS LAST") : QStringLiteral("DESC"));
        order << QLatin1String(columnName(f->column)) + u' ' + direction;
    }
    // seq is unique, so records with equal sort values keep a fixed order, that of their
    // insertion. It also orders a query without sort keys.
    order << QStringLiteral("seq");
    sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", ")) + QStringLiteral(" LIMIT ?");
    return sql;
}

// Runs a checked query and hands back the open result for query() and queryWire() to step through.
CloudResult<QSqlQuery> CloudStorage::runQuery(const CloudQuery& query)
{
    CloudError bad;
    // The first pass only checks, so a bad query is refused without opening a connection; its SQL
    // is thrown away because the database kind is not known yet.
    if (!querySql(query, false, &bad))
        return bad;
    CloudResult<QSqlDatabase> c = readyConnection();
    if (auto* e = std::get_if<CloudError>(&c))
        return *e;
    QSqlDatabase db = std::get<QSqlDatabase>(c);
    // This pass cannot fail: the kind of database changes only the wording of the sort direction,
    // not the checks. That is why the result is used below without a test.
    const std::optional<QString> sql = querySql(query, isPostgres(db), &bad);

    QSqlQuery q(db);
    // Must be set before exec(); rows are then read once, in order, and Qt need not cache them for
    // moving back.
    q.setForwardOnly(true);
    q.prepare(*sql);
    // Values are bound in the order of the question marks: type, then the predicate if there is
    // one, then the limit.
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
    if (auto* e = std::get_if<CloudError>(&run))
        return *e;
    QSqlQuery& q = std::get<QSqlQuery>(run);
    QList<CloudRecord> out;
    while (q.next()) {
        // An unreadable row is left out, so one damaged record does not fail the whole query, and
        // the list can be shorter than the rows found.
        if (std::optional<CloudRecord> record = recordFromRow(q))
            out.append(*record);
    }
    return out;
}

// Builds the answer as JSON text row by row, so it can stop at a byte budget and never holds
// decoded records.
CloudResult<CloudStorage::WirePage> CloudStorage::queryWire(const CloudQuery& query, qsizetype byteBudget)
{
    CloudResult<QSqlQuery> run = runQuery(query);
    if (auto* e = std::get_if<CloudError>(&run))
        return *e;
    QSqlQuery& q = std::get<QSqlQuery>(run);
    // runQuery() has accepted this type already, so the lookup cannot return null.
    const RecordType& type = *findType(query.recordType);
    WirePage page;
    QByteArray& out = page.records;
    out = "[";
    out.reserve(64 * 1024);
    int count = 0;
    while (q.next()) {
        // Remembers the length before the comma, so that cutting back removes the separator
        // together with the record.
        const qsizetype before = out.size();
        if (count > 0)
            out += ',';
        appendWireRecord(out, q, type);
        ++count;
        // The answer stops at the last whole record within the budget (the first one always goes).
        if (out.size() > byteBudget - 1 && count > 1) {
            // The budget leaves one byte for the closing bracket. With a budget of 1000, 990 bytes
            // so far and 1010 after the next record, the text goes back to 990 and ends at 991.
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
    q.finish();
    out += ']';
    return page;
}

// Validates before it opens a connection, then does all reads and writes of the save in one
// transaction. The returned record is the state on the server, with its new tag and count.
CloudResult<CloudRecord> CloudStorage::save(const CloudRecord& record, const QString& user)
{
    const RecordType* type = nullptr;
    if (std::optional<CloudError> bad = validate(record, &type))
        return *bad;
    CloudResult<QSqlDatabase> c = readyConnection();
    if (auto* e = std::get_if<CloudError>(&c))
        return *e;
    QSqlDatabase db = std::get<QSqlDatabase>(c);
    if (!db.transaction())
        return storageFailure(db, QStringLiteral("starting a save"));
    CloudResult<CloudRecord> result = saveInTransaction(db, record, user);
    if (std::holds_alternative<CloudError>(result)) {
        // storageFailure() may have rolled back and closed the connection already. Refusals by the
        // save rules have not, and their transaction still has to end here.
        if (db.isOpen())
            db.rollback();
        return result;
    }
    if (!db.commit())
        return storageFailure(db, QStringLiteral("committing a save"));
    return result;
}

// Has three outcomes: an error, an empty optional when no record has this name, or the record with
// its owner. Callers have to tell the first two apart, since a missing record is normal for a
// first save.
CloudResult<std::optional<SaveRules::Stored>> CloudStorage::readStored(QSqlDatabase& db, const QString& recordName)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM records WHERE record_name = ?").arg(QLatin1String(selectColumns)));
    q.addBindValue(recordName);
    if (!q.exec())
        return storageFailure(db, QStringLiteral("reading a record"), q.lastError());
    if (!q.next())
        return std::optional<SaveRules::Stored>();
    std::optional<CloudRecord> stored = recordFromRow(q);
    if (!stored)
        return CloudError { CloudError::Kind::other, QStringLiteral("The stored record could not be read.") };
    return std::optional<SaveRules::Stored>(SaveRules::Stored { std::move(*stored), q.value(7).toString() });
}

// Must run inside the transaction that save() opens, with a record that passed validate(). It
// reads the stored state, lets the rules decide, and applies the decision; if another client
// inserts the same name in between, it decides once more against that client's record.
CloudResult<CloudRecord> CloudStorage::saveInTransaction(QSqlDatabase& db, const CloudRecord& sent, const QString& user)
{
    const RecordType& type = *findType(sent.recordType());
    const qint64 now = nowMs();
    QSqlQuery q(db);

    CloudResult<std::optional<SaveRules::Stored>> read = readStored(db, sent.recordName());
    if (auto* e = std::get_if<CloudError>(&read))
        return *e;
    std::optional<SaveRules::Stored> stored = std::get<std::optional<SaveRules::Stored>>(read);
    // Works on a copy, because a second decision has to start again from the record as it was
    // sent.
    CloudRecord record = sent;
    // The claim applies only to a new record or the user's own record of the same type; any other
    // case goes to decide() unclaimed.
    if (!stored || (stored->owner == user && stored->record.recordType() == record.recordType())) {
        if (std::optional<CloudError> bad = SaveRules::claim(record, user))
            return *bad;
    }
    SaveRules::Decision decision = SaveRules::decide(stored, record, user);
    if (decision.error)
        return *decision.error;
    const StoredForm form = storedForm(record, type);

    if (decision.insert) {
        const Field* counter = counterField(type);
        // A new count starts at the type's firstCount whatever the client sent, and a type without
        // a counter stores NULL. The update further down leaves the column alone too, so clients
        // cannot set a count.
        const QVariant startCount = counter ? QVariant(type.firstCount) : QVariant(QMetaType::fromType<qint64>());
        // A plain insert would fail on a taken name, and in PostgreSQL that would spoil the whole
        // transaction. This form reports zero rows instead, and the save can go on.
        q.prepare(QStringLiteral("INSERT INTO records (record_name, record_type, owner, change_tag, fields, counter, moment, ref,"
                                 " created_ms, modified_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (record_name) DO NOTHING"));
        for (const QVariant& v : { QVariant(record.recordName()), QVariant(record.recordType()), QVariant(user), QVariant(newTag()),
                 QVariant(form.fields), startCount, form.moment, form.ref, QVariant(now), QVariant(now) })
            q.addBindValue(v);
        if (!q.exec())
            return storageFailure(db, QStringLiteral("inserting a record"), q.lastError());
        if (q.numRowsAffected() == 1) {
            // The creator's own use, when a new counter starts with one.
            if (counter && type.firstCount > 0) {
                // Records the creator as having raised this count, so saving the record again
                // cannot add a second use for the same user.
                q.prepare(QStringLiteral("INSERT INTO counter_raises (record_name, user_name) VALUES (?, ?)"));
                q.addBindValue(record.recordName());
                q.addBindValue(user);
                if (!q.exec())
                    return storageFailure(db, QStringLiteral("recording a use"), q.lastError());
            }
            return readSaved(db, record.recordName());
        }
        // Somebody created it a moment ago (the insert waited for that transaction and saw its row): this save
        // is then decided against that record, so a concurrent first use of a template still counts once.
        read = readStored(db, sent.recordName());
        if (auto* e = std::get_if<CloudError>(&read))
            return *e;
        stored = std::get<std::optional<SaveRules::Stored>>(read);
        // The name was taken during the insert but is gone again now, so there is nothing to
        // decide against, and the client is told to retry.
        if (!stored)
            return CloudError { CloudError::Kind::serverRecordChanged, QStringLiteral("A record with this name was just removed; try again.") };
        record = sent;
        if (stored->owner == user && stored->record.recordType() == record.recordType()) {
            if (std::optional<CloudError> bad = SaveRules::claim(record, user))
                return *bad;
        }
        decision = SaveRules::decide(stored, record, user);
        if (decision.error)
            return *decision.error;
    }

    if (decision.updateOwnedFields) {
        const StoredForm owned = storedForm(record, type);
        // The old tag in the condition guards against a change since the record was read: if
        // another save replaced it, no row matches and nothing is overwritten. The counter column
        // is left out, because only a counted use may change it.
        q.prepare(QStringLiteral("UPDATE records SET change_tag = ?, fields = ?, moment = ?, ref = ?, modified_ms = ?"
                                 " WHERE record_name = ? AND change_tag = ?"));
        for (const QVariant& v : { QVariant(newTag()), QVariant(owned.fields), owned.moment, owned.ref, QVariant(now),
                 QVariant(record.recordName()), QVariant(stored->record.changeTag()) })
            q.addBindValue(v);
        if (!q.exec())
            return storageFailure(db, QStringLiteral("updating a record"), q.lastError());
        // Zero rows means that the tag no longer matched, which the client sees as a conflict.
        if (q.numRowsAffected() != 1)
            return CloudError { CloudError::Kind::serverRecordChanged, QStringLiteral("The record changed on the server; fetch it again.") };
    }
    bool raised = false;
    if (decision.raiseCounterOnce) {
        // The primary key on record and user does the counting rule's work: the first raise
        // inserts a row, and a repeated one inserts none and leaves the count alone.
        q.prepare(QStringLiteral("INSERT INTO counter_raises (record_name, user_name) VALUES (?, ?) ON CONFLICT DO NOTHING"));
        q.addBindValue(record.recordName());
        q.addBindValue(user);
        if (!q.exec())
            return storageFailure(db, QStringLiteral("recording a use"), q.lastError());
        raised = q.numRowsAffected() == 1;
        if (raised) {
            // Adding in SQL rather than to the value read earlier keeps raises by several users
            // from overwriting each other. A count of 4 becomes 5, and NULL becomes 1. The tag
            // changes too, since the record's content did.
            q.prepare(QStringLiteral("UPDATE records SET change_tag = ?, counter = COALESCE(counter, 0) + 1, modified_ms = ? WHERE record_name = ?"));
            q.addBindValue(newTag());
            q.addBindValue(now);
            q.addBindValue(record.recordName());
            if (!q.exec())
                return storageFailure(db, QStringLiteral("raising a use count"), q.lastError());
        }
    }
    // Nothing was written, as when a use is sent twice, so the stored record goes back with its
    // tag unchanged.
    if (!decision.updateOwnedFields && !raised)
        return stored->record;
    return readSaved(db, record.recordName());
}

// Reads the row back within the same transaction, because the new tag and the count exist only in
// the database. A missing row is an error here, since the caller has just written it.
CloudResult<CloudRecord> CloudStorage::readSaved(QSqlDatabase& db, const QString& recordName)
{
    CloudResult<std::optional<SaveRules::Stored>> read = readStored(db, recordName);
    if (auto* e = std::get_if<CloudError>(&read))
        return *e;
    if (const auto& saved = std::get<std::optional<SaveRules::Stored>>(read))
        return saved->record;
    return CloudError { CloudError::Kind::other, QStringLiteral("A saved record could not be read back.") };
}

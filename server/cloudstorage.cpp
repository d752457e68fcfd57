#include "cloudstorage.h"

#include "remoteclouddatabase.h"

#include <QCryptographicHash>
#include <QRandomGenerator>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <QVariant>

#include <array>
#include <cstdio>

using json = nlohmann::json;

namespace {

enum class Column { counter, moment, ref };
enum class ValueType { string, int64, date };

struct PromotedField {
    const char* key;
    Column column;
    ValueType type;
};

struct RecordType {
    const char* name;
    std::array<PromotedField, 3> fields;
    int count;
};

// Fields that queries filter or sort on live in indexed columns; everything else stays in the JSON text.
// The counter column exists only for the two types whose "useCount" anyone may raise.
constexpr RecordType recordTypes[] = {
    { "Creation", { { { "useCount", Column::counter, ValueType::int64 }, { "createdAt", Column::moment, ValueType::date }, { "author", Column::ref, ValueType::string } } }, 3 },
    { "CreationUse", { { { "creationID", Column::ref, ValueType::string }, { "createdAt", Column::moment, ValueType::date }, {} } }, 2 },
    { "TemplateUse", { { { "templateID", Column::ref, ValueType::string }, { "createdAt", Column::moment, ValueType::date }, {} } }, 2 },
    { "TemplateRank", { { { "templateID", Column::ref, ValueType::string }, { "useCount", Column::counter, ValueType::int64 }, { "updatedAt", Column::moment, ValueType::date } } }, 3 },
};

constexpr int maxFields = 64;

const RecordType* findType(const QString& name)
{
    for (const RecordType& type : recordTypes) {
        if (name == QLatin1String(type.name))
            return &type;
    }
    return nullptr;
}

const PromotedField* findPromoted(const RecordType& type, const QString& key)
{
    for (int i = 0; i < type.count; ++i) {
        if (key == QLatin1String(type.fields[i].key))
            return &type.fields[i];
    }
    return nullptr;
}

const PromotedField* counterField(const RecordType& type)
{
    for (int i = 0; i < type.count; ++i) {
        if (type.fields[i].column == Column::counter)
            return &type.fields[i];
    }
    return nullptr;
}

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

QString newTag()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString hashCredential(const QString& credential)
{
    return QString::fromLatin1(QCryptographicHash::hash(credential.toLatin1(), QCryptographicHash::Sha256).toHex());
}

bool isPostgres(const QSqlDatabase& db)
{
    return db.driverName() == QLatin1String("QPSQL");
}

std::optional<CloudError> validate(const CloudRecord& record, const RecordType** typeOut)
{
    const RecordType* type = findType(record.recordType());
    if (!type)
        return invalid(QStringLiteral("Unknown record type."));
    if (!CloudDatabase::isValidRecordName(record.recordName()))
        return invalid(QStringLiteral("Record names are 1 to 255 printable ASCII characters."));
    if (record.fields().size() > maxFields)
        return invalid(QStringLiteral("A record has at most %1 fields.").arg(maxFields));
    for (auto it = record.fields().cbegin(); it != record.fields().cend(); ++it) {
        if (!CloudDatabase::isValidFieldKey(it.key()))
            return invalid(QStringLiteral("Field names start with a letter and hold letters, digits or '_'."));
        if (const double* d = std::get_if<double>(&it.value()); d && !std::isfinite(*d))
            return invalid(QStringLiteral("Field '%1' is not a finite number.").arg(it.key()));
        const PromotedField* promoted = findPromoted(*type, it.key());
        if (!promoted)
            continue;
        const bool ok = (promoted->type == ValueType::string && std::holds_alternative<QString>(it.value()))
            || (promoted->type == ValueType::int64 && std::holds_alternative<qint64>(it.value()))
            || (promoted->type == ValueType::date && std::holds_alternative<QDateTime>(it.value()));
        if (!ok) {
            static const char* names[] = { "string", "int64", "date" };
            return invalid(QStringLiteral("Field '%1' of %2 must be of type %3.")
                               .arg(it.key(), record.recordType(), QLatin1String(names[int(promoted->type)])));
        }
    }
    *typeOut = type;
    return std::nullopt;
}

// The columns and the JSON text one record is stored as.
struct StoredForm {
    QVariant counter { QMetaType::fromType<qint64>() };
    QVariant moment { QMetaType::fromType<qint64>() };
    QVariant ref { QMetaType::fromType<QString>() };
    QString fields;
};

StoredForm storedForm(const CloudRecord& record, const RecordType& type)
{
    StoredForm out;
    CloudRecord rest(record.recordType(), record.recordName());
    for (auto it = record.fields().cbegin(); it != record.fields().cend(); ++it) {
        const PromotedField* promoted = findPromoted(type, it.key());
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
    out.fields = QString::fromStdString(RemoteCloudDatabase::encodeRecord(rest)["fields"].dump());
    return out;
}

const char* selectColumns = "record_name, record_type, change_tag, fields, counter, moment, ref, owner";

// Reads a row selected with selectColumns.
std::optional<CloudRecord> recordFromRow(const QSqlQuery& q)
{
    const QString typeName = q.value(1).toString();
    const RecordType* type = findType(typeName);
    if (!type)
        return std::nullopt;
    json wire = { { "recordType", typeName.toStdString() }, { "recordName", q.value(0).toString().toStdString() } };
    wire["fields"] = json::parse(q.value(3).toString().toStdString(), nullptr, false);
    QString error;
    std::optional<CloudRecord> record = RemoteCloudDatabase::decodeRecord(wire, &error);
    if (!record)
        return std::nullopt;
    record->setChangeTag(q.value(2).toString());
    for (int i = 0; i < type->count; ++i) {
        const PromotedField& f = type->fields[i];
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
    const auto quoted = [](const QVariant& v) { return QByteArray::fromStdString(json(v.toString().toStdString()).dump()); };
    out += "{\"changeTag\":" + quoted(q.value(2)) + ",\"fields\":{";
    QByteArray fields = q.value(3).toByteArray();
    bool first = true;
    if (fields.size() > 2) {
        out += QByteArrayView(fields).sliced(1, fields.size() - 2);
        first = false;
    }
    for (int i = 0; i < type.count; ++i) {
        const PromotedField& f = type.fields[i];
        const QVariant v = q.value(f.column == Column::counter ? 4 : f.column == Column::moment ? 5 : 6);
        if (v.isNull())
            continue;
        if (!first)
            out += ',';
        first = false;
        out += '"';
        out += f.key;
        out += "\":{\"type\":";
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

QList<QStringList> migrationSteps(bool postgres)
{
    const QString serial = postgres ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT");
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
    return { first, second };
}

} // namespace

bool CloudStorage::isKnownRecordType(const QString& recordType)
{
    return findType(recordType) != nullptr;
}

CloudStorage::CloudStorage(const CloudStorageSettings& settings)
    : m_settings(settings)
    , m_connectionPrefix(QStringLiteral("tavio-cloud-") + QUuid::createUuid().toString(QUuid::WithoutBraces) + u'-')
{
}

CloudStorage::~CloudStorage()
{
    for (const QString& name : QSqlDatabase::connectionNames()) {
        if (name.startsWith(m_connectionPrefix))
            QSqlDatabase::removeDatabase(name);
    }
}

CloudError CloudStorage::storageFailure(QSqlDatabase& db, const QString& what)
{
    // The reason stays in the service's log; clients only learn that storage is unavailable.
    std::fprintf(stderr, "tavio-cloud: %s failed: %s\n", qPrintable(what), qPrintable(db.lastError().text()));
    if (db.isOpen()) {
        db.rollback();
        db.close();
    }
    return { CloudError::Kind::serviceUnavailable, QStringLiteral("The gallery storage is not available right now; try again later.") };
}

CloudResult<QSqlDatabase> CloudStorage::connection()
{
    const QString name = m_connectionPrefix + QString::number(quintptr(QThread::currentThreadId()));
    QSqlDatabase db;
    if (QSqlDatabase::contains(name)) {
        db = QSqlDatabase::database(name, false);
        if (db.driver() && db.driver()->thread() != QThread::currentThread()) {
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
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=5000"));
        }
    }
    if (db.isOpen())
        return db;
    if (!db.open())
        return storageFailure(db, QStringLiteral("opening the database"));
    if (!isPostgres(db)) {
        QSqlQuery q(db);
        if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"))
            || !q.exec(QStringLiteral("PRAGMA foreign_keys=ON")))
            return storageFailure(db, QStringLiteral("configuring the database"));
    }
    return db;
}

CloudResult<bool> CloudStorage::ping()
{
    CloudResult<QSqlDatabase> c = connection();
    if (auto* e = std::get_if<CloudError>(&c))
        return *e;
    QSqlDatabase db = std::get<QSqlDatabase>(c);
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT 1")))
        return storageFailure(db, QStringLiteral("checking the database"));
    return ensureMigrated();
}

CloudResult<bool> CloudStorage::migrate()
{
    CloudResult<QSqlDatabase> c = connection();
    if (auto* e = std::get_if<CloudError>(&c))
        return *e;
    QSqlDatabase db = std::get<QSqlDatabase>(c);
    const bool pg = isPostgres(db);
    const QList<QStringList> versions = migrationSteps(pg);
    Q_ASSERT(versions.size() == schemaVersion);
    for (int target = 1; target <= int(versions.size()); ++target) {
        if (!db.transaction())
            return storageFailure(db, QStringLiteral("starting a migration"));
        QSqlQuery q(db);
        // Instances starting together take turns, so each step runs once.
        if (pg && !q.exec(QStringLiteral("SELECT pg_advisory_xact_lock(7461766901)")))
            return storageFailure(db, QStringLiteral("locking the schema"));
        if (!q.exec(QStringLiteral("CREATE TABLE IF NOT EXISTS tavio_schema (version INTEGER NOT NULL)")))
            return storageFailure(db, QStringLiteral("creating the schema table"));
        if (!q.exec(QStringLiteral("SELECT version FROM tavio_schema")))
            return storageFailure(db, QStringLiteral("reading the schema version"));
        const bool hasRow = q.next();
        const int current = hasRow ? q.value(0).toInt() : 0;
        q.finish();
        if (current > schemaVersion) {
            db.rollback();
            std::fprintf(stderr, "tavio-cloud: the database schema (version %d) is newer than this program (%d)\n", current, schemaVersion);
            return CloudError { CloudError::Kind::other, QStringLiteral("The gallery storage was written by a newer service.") };
        }
        if (current >= target) {
            db.commit();
            continue;
        }
        for (const QString& statement : versions[target - 1]) {
            if (!q.exec(statement))
                return storageFailure(db, QStringLiteral("migrating the schema"));
        }
        q.prepare(hasRow ? QStringLiteral("UPDATE tavio_schema SET version = ?") : QStringLiteral("INSERT INTO tavio_schema (version) VALUES (?)"));
        q.addBindValue(target);
        if (!q.exec() || !db.commit())
            return storageFailure(db, QStringLiteral("recording the schema version"));
    }
    m_migrated.storeRelease(1);
    return true;
}

CloudResult<bool> CloudStorage::ensureMigrated()
{
    if (m_migrated.loadAcquire())
        return true;
    QMutexLocker lock(&m_migrateMutex);
    if (m_migrated.loadAcquire())
        return true;
    return migrate();
}

CloudResult<QSqlDatabase> CloudStorage::readyConnection()
{
    if (CloudResult<bool> m = ensureMigrated(); std::holds_alternative<CloudError>(m))
        return std::get<CloudError>(m);
    return connection();
}

CloudResult<CloudRegistration> CloudStorage::registerDevice()
{
    CloudResult<QSqlDatabase> c = readyConnection();
    if (auto* e = std::get_if<CloudError>(&c))
        return *e;
    QSqlDatabase db = std::get<QSqlDatabase>(c);

    std::array<quint32, 8> secret;
    QRandomGenerator::system()->fillRange(secret.data(), secret.size());
    CloudRegistration out;
    out.credential = QString::fromLatin1(QByteArray(reinterpret_cast<const char*>(secret.data()), sizeof(secret))
                                             .toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    out.userRecordName = u'_' + QUuid::createUuid().toString(QUuid::Id128);

    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO users (user_name, secret_hash, created_ms) VALUES (?, ?, ?)"));
    q.addBindValue(out.userRecordName);
    q.addBindValue(hashCredential(out.credential));
    q.addBindValue(nowMs());
    if (!q.exec())
        return storageFailure(db, QStringLiteral("registering a device"));
    return out;
}

CloudResult<QString> CloudStorage::authenticate(const QString& credential)
{
    const CloudError refused { CloudError::Kind::notAuthenticated, QStringLiteral("This request needs a valid device credential.") };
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
        return storageFailure(db, QStringLiteral("checking a credential"));
    if (!q.next())
        return refused;
    return q.value(0).toString();
}

CloudResult<CloudRecord> CloudStorage::fetch(const QString& recordName)
{
    if (!CloudDatabase::isValidRecordName(recordName))
        return invalid(QStringLiteral("Record names are 1 to 255 printable ASCII characters."));
    CloudResult<QSqlDatabase> c = readyConnection();
    if (auto* e = std::get_if<CloudError>(&c))
        return *e;
    QSqlDatabase db = std::get<QSqlDatabase>(c);
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM records WHERE record_name = ?").arg(QLatin1String(selectColumns)));
    q.addBindValue(recordName);
    if (!q.exec())
        return storageFailure(db, QStringLiteral("fetching a record"));
    if (!q.next())
        return CloudError { CloudError::Kind::notFound, QStringLiteral("No record has this name.") };
    if (std::optional<CloudRecord> record = recordFromRow(q))
        return *record;
    return CloudError { CloudError::Kind::other, QStringLiteral("The stored record could not be read.") };
}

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
        const PromotedField* f = findPromoted(*type, query.predicate->field);
        if (!f || f->column != Column::ref)
            return refuse(QStringLiteral("Records of type %1 cannot be queried by this field.").arg(query.recordType));
        sql += QStringLiteral(" AND ref = ?");
    }
    QStringList order;
    for (const CloudSortDescriptor& d : query.sort) {
        const PromotedField* f = findPromoted(*type, d.key);
        if (!f)
            return refuse(QStringLiteral("Records of type %1 cannot be sorted by this field.").arg(query.recordType));
        // Records without the field sort as the lowest value, on both databases.
        const QString direction = d.ascending ? (pg ? QStringLiteral("ASC NULLS FIRST") : QStringLiteral("ASC"))
                                              : (pg ? QStringLiteral("DESC NULLS LAST") : QStringLiteral("DESC"));
        order << QLatin1String(columnName(f->column)) + u' ' + direction;
    }
    order << QStringLiteral("seq");
    sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", ")) + QStringLiteral(" LIMIT ?");
    return sql;
}

CloudResult<QSqlQuery> CloudStorage::runQuery(const CloudQuery& query)
{
    CloudError bad;
    if (!querySql(query, false, &bad))
        return bad;
    CloudResult<QSqlDatabase> c = readyConnection();
    if (auto* e = std::get_if<CloudError>(&c))
        return *e;
    QSqlDatabase db = std::get<QSqlDatabase>(c);
    const std::optional<QString> sql = querySql(query, isPostgres(db), &bad);

    QSqlQuery q(db);
    q.setForwardOnly(true);
    q.prepare(*sql);
    q.addBindValue(query.recordType);
    if (query.predicate)
        q.addBindValue(query.predicate->value);
    q.addBindValue(query.resultLimit);
    if (!q.exec())
        return storageFailure(db, QStringLiteral("running a query"));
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
        if (std::optional<CloudRecord> record = recordFromRow(q))
            out.append(*record);
    }
    return out;
}

CloudResult<QByteArray> CloudStorage::queryWire(const CloudQuery& query)
{
    CloudResult<QSqlQuery> run = runQuery(query);
    if (auto* e = std::get_if<CloudError>(&run))
        return *e;
    QSqlQuery& q = std::get<QSqlQuery>(run);
    const RecordType& type = *findType(query.recordType);
    QByteArray out = "[";
    out.reserve(64 * 1024);
    while (q.next()) {
        if (out.size() > 1)
            out += ',';
        appendWireRecord(out, q, type);
    }
    out += ']';
    return out;
}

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
        if (db.isOpen())
            db.rollback();
        return result;
    }
    if (!db.commit())
        return storageFailure(db, QStringLiteral("committing a save"));
    return result;
}

CloudResult<CloudRecord> CloudStorage::saveInTransaction(QSqlDatabase& db, const CloudRecord& record, const QString& user)
{
    const RecordType& type = *findType(record.recordType());
    const StoredForm form = storedForm(record, type);
    const qint64 now = nowMs();
    QSqlQuery q(db);

    q.prepare(QStringLiteral("SELECT %1 FROM records WHERE record_name = ?").arg(QLatin1String(selectColumns)));
    q.addBindValue(record.recordName());
    if (!q.exec())
        return storageFailure(db, QStringLiteral("reading a record before saving"));
    std::optional<CloudRecord> stored;
    QString owner;
    if (q.next()) {
        stored = recordFromRow(q);
        owner = q.value(7).toString();
        if (!stored)
            return CloudError { CloudError::Kind::other, QStringLiteral("The stored record could not be read.") };
    }
    q.finish();

    if (!stored) {
        // A new counter starts at nothing or at its creator's own use; nobody sets a count at will.
        QVariant startCount = form.counter;
        if (!startCount.isNull())
            startCount = qint64(startCount.toLongLong() > 0 ? 1 : 0);
        q.prepare(QStringLiteral("INSERT INTO records (record_name, record_type, owner, change_tag, fields, counter, moment, ref,"
                                 " created_ms, modified_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (record_name) DO NOTHING"));
        for (const QVariant& v : { QVariant(record.recordName()), QVariant(record.recordType()), QVariant(user), QVariant(newTag()),
                 QVariant(form.fields), startCount, form.moment, form.ref, QVariant(now), QVariant(now) })
            q.addBindValue(v);
        if (!q.exec())
            return storageFailure(db, QStringLiteral("inserting a record"));
        if (q.numRowsAffected() != 1)
            return CloudError { CloudError::Kind::serverRecordChanged, QStringLiteral("A record with this name was just created; fetch it again.") };
        if (startCount.toLongLong() == 1) {
            q.prepare(QStringLiteral("INSERT INTO counter_raises (record_name, user_name) VALUES (?, ?)"));
            q.addBindValue(record.recordName());
            q.addBindValue(user);
            if (!q.exec())
                return storageFailure(db, QStringLiteral("recording a use"));
        }
    } else {
        if (stored->recordType() != record.recordType())
            return CloudError { CloudError::Kind::permissionFailure, QStringLiteral("A record of another type has this name.") };
        const PromotedField* counter = counterField(type);
        const QString counterKey = counter ? QLatin1String(counter->key) : QString();
        auto withoutCounter = [&counterKey](QMap<QString, CloudValue> fields) {
            if (!counterKey.isEmpty())
                fields.remove(counterKey);
            return fields;
        };
        bool otherChanged = withoutCounter(stored->fields()) != withoutCounter(record.fields());
        // A client that changed the counter, or based its write on an older version, is recording one use:
        // whatever number it sent, the count rises by exactly one, and only once per user.
        // A save without a change tag is a create: repeated (say after a lost answer) it is not a use. Only a
        // template's counter is created by whoever uses the template first, so there a second create is a use.
        const bool create = record.changeTag().isEmpty();
        const bool rankCreate = create && record.recordType() == QLatin1String("TemplateRank") && form.ref == storedForm(*stored, type).ref;
        const bool raise = counter && record.contains(counterKey)
            && (create ? rankCreate : (record.changeTag() != stored->changeTag() || record.value(counterKey) != stored->value(counterKey)));
        if (rankCreate)
            otherChanged = false;
        if (otherChanged) {
            if (owner != user)
                return CloudError { CloudError::Kind::permissionFailure, QStringLiteral("Only the creator of this record can change it.") };
            if (record.changeTag() != stored->changeTag())
                return CloudError { CloudError::Kind::serverRecordChanged, QStringLiteral("The record changed on the server; fetch it again.") };
            q.prepare(QStringLiteral("UPDATE records SET change_tag = ?, fields = ?, moment = ?, ref = ?, modified_ms = ?"
                                     " WHERE record_name = ? AND change_tag = ?"));
            for (const QVariant& v : { QVariant(newTag()), QVariant(form.fields), form.moment, form.ref, QVariant(now),
                     QVariant(record.recordName()), QVariant(stored->changeTag()) })
                q.addBindValue(v);
            if (!q.exec())
                return storageFailure(db, QStringLiteral("updating a record"));
            if (q.numRowsAffected() != 1)
                return CloudError { CloudError::Kind::serverRecordChanged, QStringLiteral("The record changed on the server; fetch it again.") };
        } else if (!raise) {
            return *stored;
        }
        if (raise) {
            q.prepare(QStringLiteral("INSERT INTO counter_raises (record_name, user_name) VALUES (?, ?) ON CONFLICT DO NOTHING"));
            q.addBindValue(record.recordName());
            q.addBindValue(user);
            if (!q.exec())
                return storageFailure(db, QStringLiteral("recording a use"));
            if (q.numRowsAffected() == 1) {
                q.prepare(QStringLiteral("UPDATE records SET change_tag = ?, counter = COALESCE(counter, 0) + 1, modified_ms = ? WHERE record_name = ?"));
                q.addBindValue(newTag());
                q.addBindValue(now);
                q.addBindValue(record.recordName());
                if (!q.exec())
                    return storageFailure(db, QStringLiteral("raising a use count"));
            } else if (!otherChanged) {
                return *stored;
            }
        }
    }

    q.prepare(QStringLiteral("SELECT %1 FROM records WHERE record_name = ?").arg(QLatin1String(selectColumns)));
    q.addBindValue(record.recordName());
    if (!q.exec() || !q.next())
        return storageFailure(db, QStringLiteral("reading a saved record"));
    if (std::optional<CloudRecord> saved = recordFromRow(q))
        return *saved;
    return CloudError { CloudError::Kind::other, QStringLiteral("The stored record could not be read.") };
}

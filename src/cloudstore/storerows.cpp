/*
 * Translates between records and their database rows, and builds the SQL that selects them. A
 * record is checked by validate and then split by storedForm: fields the schema assigns to the
 * counter, moment or ref column go there, where queries can filter or sort on them, and the rest
 * become one JSON text. recordFromRow joins the two parts again as a CloudRecord, while
 * appendWireRecord writes the same join straight out as JSON. Both read result columns by
 * position, so selectColumns must keep its order.
 */
#include "storerows.h"

#include "cloudwire.h"

#include <QUuid>

#include <cmath>

using json = nlohmann::json;
using namespace CloudSchema;

namespace StoreRows {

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

// Gives 36 printable ASCII characters, so a tag that a client sends back passes the check in
// validate.
QString newTag()
{
    return QUuid::createUuid().toString(QUuid::WithoutBraces);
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
    if (indexed && text.size() > maxIndexedLength)
        return invalid(QStringLiteral("%1 is longer than %2 characters.").arg(what).arg(maxIndexedLength));
    return std::nullopt;
}

// Has to run before storedForm, which relies on the value types checked here. typeOut is written
// only on success and then points to the schema's entry for the record's type.
std::optional<CloudError> validate(const CloudRecord& record, const RecordType** typeOut)
{
    const RecordType* type = findType(record.recordType());
    if (!type)
        return invalid(QStringLiteral("Unknown record type."));
    if (!CloudNames::isValidRecordName(record.recordName()))
        return invalid(QStringLiteral("Record names are 1 to 255 printable ASCII characters."));
    if (!CloudNames::isValidRecordName(record.changeTag()) && !record.changeTag().isEmpty())
        return invalid(QStringLiteral("A change tag is 1 to 255 printable ASCII characters."));
    if (record.fields().size() > maxFields)
        return invalid(QStringLiteral("A record has at most %1 fields.").arg(maxFields));
    for (auto it = record.fields().cbegin(); it != record.fields().cend(); ++it) {
        if (!CloudNames::isValidFieldKey(it.key()))
            return invalid(QStringLiteral("Field names start with a letter and hold letters, digits or '_'."));
        // JSON has no NaN or infinity; nlohmann would write null and the value would be lost.
        if (const double* d = std::get_if<double>(&it.value()); d && !std::isfinite(*d))
            return invalid(QStringLiteral("Field \"%1\" is not a finite number.").arg(it.key()));
        // Null for a field without a column of its own: such a field may hold any value type, and
        // the indexed length limit does not apply to its text.
        const Field* promoted = findField(*type, it.key());
        if (const QString* text = std::get_if<QString>(&it.value())) {
            if (auto bad = checkText(*text, QStringLiteral("Field \"%1\"").arg(it.key()), promoted != nullptr))
                return bad;
        }
        if (!promoted)
            continue;
        // Nothing is converted: a double 3.0 in an int64 field is refused, because
        // std::get<qint64> in storedForm would throw on it.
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

StoredForm storedForm(const CloudRecord& record, const RecordType& type)
{
    StoredForm out;
    // Carries type and name only so that encodeRecord can be used; just the "fields" part of the
    // result is kept.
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
    // appendWireRecord copies this text into its output unparsed, so it has to stay a JSON object
    // in wire form.
    out.fields = QString::fromStdString(CloudWire::encodeRecord(rest)["fields"].dump());
    return out;
}

// Reads a row selected with selectColumns.
std::optional<CloudRecord> recordFromRow(const QSqlQuery& q)
{
    // Positions in the row are 0 name, 1 type, 2 change tag, 3 JSON fields, 4 counter, 5 moment, 6
    // ref.
    const QString typeName = q.value(1).toString();
    const RecordType* type = findType(typeName);
    if (!type)
        return std::nullopt;
    json wire = { { "recordType", typeName.toStdString() }, { "recordName", q.value(0).toString().toStdString() } };
    // With exceptions off, broken text gives a discarded value instead of a throw.
    wire["fields"] = json::parse(q.value(3).toString().toStdString(), nullptr, false);
    CloudResult<CloudRecord> decoded = CloudWire::decodeRecord(wire);
    if (!decoded)
        return std::nullopt;
    std::optional<CloudRecord> record = *std::move(decoded);
    record->setChangeTag(q.value(2).toString());
    for (int i = 0; i < type->count; ++i) {
        const Field& f = type->fields[i];
        const QVariant v = q.value(f.column == Column::counter ? 4 : f.column == Column::moment ? 5 : 6);
        // NULL means the record has no such field, which is not the same as 0 or an empty text.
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

// Skips the parsing and decoding that recordFromRow does and takes the stored JSON as it is. The
// caller must pass the type of this very row, as it decides which columns are written and how. A
// moment of 0 comes out with the value "1970-01-01T00:00:00.000Z".
void appendWireRecord(QByteArray& out, const QSqlQuery& q, const RecordType& type)
{
    const auto quoted
        = [](const QVariant& v) { return QByteArray::fromStdString(json(v.toString().toStdString()).dump()); };
    out += "{\"changeTag\":" + quoted(q.value(2)) + ",\"fields\":{";
    QByteArray fields = q.value(3).toByteArray();
    bool first = true;
    // Cuts off the outer braces: {"a":1} has 7 bytes and leaves the 5 of "a":1. An empty {} has 2
    // and adds nothing, so the first column after it must not get a comma.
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
        out += '"';
        out += f.key;
        out += "\":{\"type\":";
        if (f.type == ValueType::int64)
            out += "\"int64\",\"value\":" + QByteArray::number(v.toLongLong());
        else if (f.type == ValueType::date)
            out += "\"date\",\"value\":\""
                + QDateTime::fromMSecsSinceEpoch(v.toLongLong(), Qt::UTC).toString(Qt::ISODateWithMs).toLatin1() + '"';
        else
            out += "\"string\",\"value\":" + quoted(v);
        out += '}';
    }
    out += "},\"recordName\":" + quoted(q.value(0)) + ",\"recordType\":" + quoted(q.value(1)) + '}';
}

// Returns only the text; the caller binds the record type, then the predicate value if there is
// one, then the limit. With a predicate and a descending sort on the counter, SQLite gets WHERE
// record_type = ? AND ref = ? ORDER BY counter DESC, seq LIMIT ?.
CloudResult<QString> querySql(const CloudQuery& query, bool postgres)
{
    const auto refuse = [](const QString& message) { return invalid(message); };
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
        // Only a field kept in the ref column can be matched, which the index on record_type, ref
        // and seq serves.
        const Field* f = findField(*type, query.predicate->field);
        if (!f || f->column != Column::ref)
            return refuse(QStringLiteral("Records of type %1 cannot be queried by this field.").arg(query.recordType));
        // The value meets the same limits as stored text, so one that no valid record could hold
        // is refused before it reaches the database.
        if (std::optional<CloudError> bad
            = checkText(query.predicate->value, QStringLiteral("The predicate value"), true))
            return *bad;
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
    // Rows equal in the keys before it would otherwise come in no fixed order, and which of them
    // the limit cuts off could change between calls. seq is unique and settles it, lower first.
    order << QStringLiteral("seq");
    sql += QStringLiteral(" ORDER BY ") + order.join(QStringLiteral(", ")) + QStringLiteral(" LIMIT ?");
    return sql;
}

} // namespace StoreRows

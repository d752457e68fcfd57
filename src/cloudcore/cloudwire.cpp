/*
 * Translates records, queries and error kinds to and from JSON. Decoding checks the presence and
 * JSON type of a member before reading it, and stops at the first problem with an invalidArguments
 * error. decodeRecord hands its fields one by one to decodeValue, which goes by the type name that
 * encodeRecord writes beside each value. Field keys and type names from the sender pass through
 * quoted before they enter a message. No state is kept between calls.
 */
#include "cloudwire.h"

#include <cmath>

using json = nlohmann::json;

namespace CloudWire {

// Dumping the text as a JSON string escapes line breaks and quotes, which keeps a message on one
// line. A 70-character text is cut to 64 and gets three dots, so 67 characters stand between the
// quotes before escaping. The replace handler substitutes invalid UTF-8 instead of throwing.
QString quoted(const QString& text)
{
    const QString cut = text.size() > 64 ? text.left(64) + QStringLiteral("...") : text;
    return QString::fromStdString(json(cut.toStdString()).dump(-1, ' ', false, json::error_handler_t::replace));
}

namespace {

QString fromJson(const json& value)
{
    return QString::fromStdString(value.get<std::string>());
}

std::string toStd(const QString& text)
{
    return text.toStdString();
}

QString dateText(const QDateTime& date)
{
    return date.toUTC().toString(Qt::ISODateWithMs);
}

// ISO text without a zone would parse as local time and mean another moment on another machine, so
// the text must end in Z; 2026-01-31T12:00:00.000+01:00 is valid ISO but refused.
std::optional<QDateTime> parseDate(const QString& text)
{
    QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid() || !text.endsWith(u'Z'))
        return std::nullopt;
    return date.toUTC();
}

CloudError malformed(const QString& message)
{
    return { CloudError::Kind::invalidArguments, message };
}

CloudResult<CloudValue> decodeValue(const json& item, const QString& key)
{
    // The later checks rely on the earlier ones: operator[] on a const JSON object requires the
    // key to exist.
    if (!item.is_object() || !item.contains("type") || !item["type"].is_string() || !item.contains("value"))
        return malformed(QStringLiteral("field %1 must be an object with \"type\" and \"value\"").arg(quoted(key)));
    const std::string type = item["type"].get<std::string>();
    const json& value = item["value"];
    if (type == "string") {
        if (!value.is_string())
            return malformed(QStringLiteral("field %1 is not a string").arg(quoted(key)));
        return CloudValue(fromJson(value));
    }
    if (type == "int64") {
        // The parser stores non-negative integers as unsigned and negative ones as signed, so both
        // forms need a branch.
        if (value.is_number_integer() && !value.is_number_unsigned())
            return CloudValue(value.get<qint64>());
        // Compared as unsigned before the conversion: 9223372036854775807 passes, while
        // 9223372036854775808 would turn negative and is refused.
        if (value.is_number_unsigned() && value.get<quint64>() <= quint64(std::numeric_limits<qint64>::max()))
            return CloudValue(qint64(value.get<quint64>()));
        return malformed(QStringLiteral("field %1 is not a 64-bit integer").arg(quoted(key)));
    }
    if (type == "double") {
        // Whole numbers pass too: a JSON 3 declared as double becomes 3.0.
        if (!value.is_number())
            return malformed(QStringLiteral("field %1 is not a number").arg(quoted(key)));
        return CloudValue(value.get<double>());
    }
    if (type == "date") {
        std::optional<QDateTime> date = value.is_string() ? parseDate(fromJson(value)) : std::nullopt;
        if (!date)
            return malformed(
                QStringLiteral("field %1 is not a UTC date like 2026-01-31T12:00:00.000Z").arg(quoted(key)));
        return CloudValue(*date);
    }
    return malformed(
        QStringLiteral("field %1 has the unknown type %2").arg(quoted(key), quoted(QString::fromStdString(type))));
}

} // namespace

json encodeRecord(const CloudRecord& record)
{
    json fields = json::object();
    // Each value is wrapped with its type name, because JSON alone could not tell a date from a
    // string.
    for (auto it = record.fields().cbegin(); it != record.fields().cend(); ++it) {
        json item;
        std::visit(
            [&item](const auto& v) {
                using T = std::decay_t<decltype(v)>;
                if constexpr (std::is_same_v<T, QString>) {
                    item = { { "type", "string" }, { "value", toStd(v) } };
                } else if constexpr (std::is_same_v<T, qint64>) {
                    item = { { "type", "int64" }, { "value", v } };
                } else if constexpr (std::is_same_v<T, double>) {
                    item = { { "type", "double" }, { "value", v } };
                } else {
                    // Dates are what remains here; a new alternative in CloudValue needs its own
                    // branch above, or it falls into this one.
                    item = { { "type", "date" }, { "value", toStd(dateText(v)) } };
                }
            },
            it.value());
        fields[toStd(it.key())] = std::move(item);
    }
    json out = { { "recordType", toStd(record.recordType()) }, { "recordName", toStd(record.recordName()) } };
    // An empty tag is left out rather than sent as an empty string; decodeRecord accepts a record
    // without one.
    if (!record.changeTag().isEmpty())
        out["changeTag"] = toStd(record.changeTag());
    out["fields"] = std::move(fields);
    return out;
}

// Judges the shape and the field names, but does not look up whether the record type exists or
// takes these fields. A missing "fields" or "changeTag" is no error and leaves that part of the
// record unset.
CloudResult<CloudRecord> decodeRecord(const json& in)
{
    if (!in.is_object())
        return malformed(QStringLiteral("a record must be a JSON object"));
    if (!in.contains("recordType") || !in["recordType"].is_string())
        return malformed(QStringLiteral("\"recordType\" must be a string"));
    if (!in.contains("recordName") || !in["recordName"].is_string())
        return malformed(QStringLiteral("\"recordName\" must be a string"));
    CloudRecord record(fromJson(in["recordType"]), fromJson(in["recordName"]));
    if (in.contains("changeTag")) {
        if (!in["changeTag"].is_string())
            return malformed(QStringLiteral("\"changeTag\" must be a string"));
        record.setChangeTag(fromJson(in["changeTag"]));
    }
    if (in.contains("fields")) {
        const json& fields = in["fields"];
        if (!fields.is_object())
            return malformed(QStringLiteral("\"fields\" must be an object"));
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            if (!CloudNames::isValidFieldKey(key))
                return malformed(QStringLiteral("%1 is not a valid field name").arg(quoted(key)));
            CloudResult<CloudValue> value = decodeValue(it.value(), key);
            // One bad field rejects the whole record, so the caller does not get a partly filled
            // one.
            if (!value)
                return value.error();
            record.setValue(key, *value);
        }
    }
    return record;
}

json encodeQuery(const CloudQuery& query)
{
    json out = { { "recordType", toStd(query.recordType) }, { "resultLimit", query.resultLimit } };
    if (query.predicate)
        out["predicate"] = { { "field", toStd(query.predicate->field) }, { "value", toStd(query.predicate->value) } };
    json sort = json::array();
    for (const CloudSortDescriptor& d : query.sort)
        sort.push_back({ { "key", toStd(d.key) }, { "ascending", d.ascending } });
    out["sort"] = std::move(sort);
    return out;
}

CloudResult<CloudQuery> decodeQuery(const json& in)
{
    if (!in.is_object())
        return malformed(QStringLiteral("a query must be a JSON object"));
    CloudQuery query;
    if (!in.contains("recordType") || !in["recordType"].is_string())
        return malformed(QStringLiteral("\"recordType\" must be a string"));
    query.recordType = fromJson(in["recordType"]);
    // A null predicate counts as none, like a missing one.
    if (in.contains("predicate") && !in["predicate"].is_null()) {
        const json& p = in["predicate"];
        if (!p.is_object() || !p.contains("field") || !p["field"].is_string() || !p.contains("value")
            || !p["value"].is_string())
            return malformed(QStringLiteral("\"predicate\" must hold string \"field\" and \"value\""));
        query.predicate = CloudPredicate { fromJson(p["field"]), fromJson(p["value"]) };
    }
    if (in.contains("sort")) {
        if (!in["sort"].is_array())
            return malformed(QStringLiteral("\"sort\" must be an array"));
        for (const json& d : in["sort"]) {
            if (!d.is_object() || !d.contains("key") || !d["key"].is_string()
                || (d.contains("ascending") && !d["ascending"].is_boolean()))
                return malformed(QStringLiteral("each sort entry needs a string \"key\" and a boolean \"ascending\""));
            // Entries keep their order, and a missing "ascending" means true.
            query.sort.append({ fromJson(d["key"]), d.value("ascending", true) });
        }
    }
    if (in.contains("resultLimit")) {
        if (!in["resultLimit"].is_number_integer())
            return malformed(QStringLiteral("\"resultLimit\" must be an integer"));
        // Read as 64 bits before the range check, so that 4294967297 is refused instead of
        // shrinking to 1 in an int. Without a limit in the JSON, the default of CloudQuery stays.
        const auto limit = in["resultLimit"].get<qint64>();
        if (limit < 1 || limit > 1000)
            return malformed(QStringLiteral("\"resultLimit\" must be between 1 and 1000"));
        query.resultLimit = int(limit);
    }
    return query;
}

namespace {

// Both directions read this one table, so a kind added here is encoded and decoded alike; a kind
// left out would travel as "other" and come back as that.
constexpr std::pair<CloudError::Kind, const char*> kindNames[] = {
    { CloudError::Kind::notFound, "notFound" },
    { CloudError::Kind::serverRecordChanged, "serverRecordChanged" },
    { CloudError::Kind::invalidArguments, "invalidArguments" },
    { CloudError::Kind::notAuthenticated, "notAuthenticated" },
    { CloudError::Kind::permissionFailure, "permissionFailure" },
    { CloudError::Kind::networkFailure, "networkFailure" },
    { CloudError::Kind::serviceUnavailable, "serviceUnavailable" },
    { CloudError::Kind::other, "other" },
};

} // namespace

QString kindName(CloudError::Kind kind)
{
    for (const auto& [k, name] : kindNames) {
        if (k == kind)
            return QLatin1String(name);
    }
    return QStringLiteral("other");
}

CloudError::Kind kindFromName(const QString& name)
{
    for (const auto& [k, n] : kindNames) {
        if (name == QLatin1String(n))
            return k;
    }
    return CloudError::Kind::other;
}

} // namespace CloudWire

#include "cloudwire.h"

#include <cmath>

using json = nlohmann::json;

namespace CloudWire {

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

std::optional<QDateTime> parseDate(const QString& text)
{
    QDateTime date = QDateTime::fromString(text, Qt::ISODateWithMs);
    if (!date.isValid() || !text.endsWith(u'Z'))
        return std::nullopt;
    return date.toUTC();
}

bool fail(QString* error, const QString& message)
{
    if (error)
        *error = message;
    return false;
}

bool decodeValue(const json& item, const QString& key, CloudValue* out, QString* error)
{
    if (!item.is_object() || !item.contains("type") || !item["type"].is_string() || !item.contains("value"))
        return fail(error, QStringLiteral("field %1 must be an object with \"type\" and \"value\"").arg(quoted(key)));
    const std::string type = item["type"].get<std::string>();
    const json& value = item["value"];
    if (type == "string") {
        if (!value.is_string())
            return fail(error, QStringLiteral("field %1 is not a string").arg(quoted(key)));
        *out = fromJson(value);
    } else if (type == "int64") {
        if (value.is_number_integer() && !value.is_number_unsigned())
            *out = value.get<qint64>();
        else if (value.is_number_unsigned() && value.get<quint64>() <= quint64(std::numeric_limits<qint64>::max()))
            *out = qint64(value.get<quint64>());
        else
            return fail(error, QStringLiteral("field %1 is not a 64-bit integer").arg(quoted(key)));
    } else if (type == "double") {
        if (!value.is_number())
            return fail(error, QStringLiteral("field %1 is not a number").arg(quoted(key)));
        *out = value.get<double>();
    } else if (type == "date") {
        std::optional<QDateTime> date = value.is_string() ? parseDate(fromJson(value)) : std::nullopt;
        if (!date)
            return fail(
                error, QStringLiteral("field %1 is not a UTC date like 2026-01-31T12:00:00.000Z").arg(quoted(key)));
        *out = *date;
    } else {
        return fail(error,
            QStringLiteral("field %1 has the unknown type %2").arg(quoted(key), quoted(QString::fromStdString(type))));
    }
    return true;
}

} // namespace

json encodeRecord(const CloudRecord& record)
{
    json fields = json::object();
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
                    item = { { "type", "date" }, { "value", toStd(dateText(v)) } };
                }
            },
            it.value());
        fields[toStd(it.key())] = std::move(item);
    }
    json out = { { "recordType", toStd(record.recordType()) }, { "recordName", toStd(record.recordName()) } };
    if (!record.changeTag().isEmpty())
        out["changeTag"] = toStd(record.changeTag());
    out["fields"] = std::move(fields);
    return out;
}

std::optional<CloudRecord> decodeRecord(const json& in, QString* error)
{
    if (!in.is_object())
        return fail(error, QStringLiteral("a record must be a JSON object")), std::nullopt;
    if (!in.contains("recordType") || !in["recordType"].is_string())
        return fail(error, QStringLiteral("\"recordType\" must be a string")), std::nullopt;
    if (!in.contains("recordName") || !in["recordName"].is_string())
        return fail(error, QStringLiteral("\"recordName\" must be a string")), std::nullopt;
    CloudRecord record(fromJson(in["recordType"]), fromJson(in["recordName"]));
    if (in.contains("changeTag")) {
        if (!in["changeTag"].is_string())
            return fail(error, QStringLiteral("\"changeTag\" must be a string")), std::nullopt;
        record.setChangeTag(fromJson(in["changeTag"]));
    }
    if (in.contains("fields")) {
        const json& fields = in["fields"];
        if (!fields.is_object())
            return fail(error, QStringLiteral("\"fields\" must be an object")), std::nullopt;
        for (auto it = fields.begin(); it != fields.end(); ++it) {
            const QString key = QString::fromStdString(it.key());
            if (!CloudNames::isValidFieldKey(key))
                return fail(error, QStringLiteral("%1 is not a valid field name").arg(quoted(key))), std::nullopt;
            CloudValue value;
            if (!decodeValue(it.value(), key, &value, error))
                return std::nullopt;
            record.setValue(key, value);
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

std::optional<CloudQuery> decodeQuery(const json& in, QString* error)
{
    if (!in.is_object())
        return fail(error, QStringLiteral("a query must be a JSON object")), std::nullopt;
    CloudQuery query;
    if (!in.contains("recordType") || !in["recordType"].is_string())
        return fail(error, QStringLiteral("\"recordType\" must be a string")), std::nullopt;
    query.recordType = fromJson(in["recordType"]);
    if (in.contains("predicate") && !in["predicate"].is_null()) {
        const json& p = in["predicate"];
        if (!p.is_object() || !p.contains("field") || !p["field"].is_string() || !p.contains("value")
            || !p["value"].is_string())
            return fail(error, QStringLiteral("\"predicate\" must hold string \"field\" and \"value\"")), std::nullopt;
        query.predicate = CloudPredicate { fromJson(p["field"]), fromJson(p["value"]) };
    }
    if (in.contains("sort")) {
        if (!in["sort"].is_array())
            return fail(error, QStringLiteral("\"sort\" must be an array")), std::nullopt;
        for (const json& d : in["sort"]) {
            if (!d.is_object() || !d.contains("key") || !d["key"].is_string()
                || (d.contains("ascending") && !d["ascending"].is_boolean()))
                return fail(
                           error, QStringLiteral("each sort entry needs a string \"key\" and a boolean \"ascending\"")),
                       std::nullopt;
            query.sort.append({ fromJson(d["key"]), d.value("ascending", true) });
        }
    }
    if (in.contains("resultLimit")) {
        if (!in["resultLimit"].is_number_integer())
            return fail(error, QStringLiteral("\"resultLimit\" must be an integer")), std::nullopt;
        const auto limit = in["resultLimit"].get<qint64>();
        if (limit < 1 || limit > 1000)
            return fail(error, QStringLiteral("\"resultLimit\" must be between 1 and 1000")), std::nullopt;
        query.resultLimit = int(limit);
    }
    return query;
}

namespace {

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

/*
 * Finds entries of the constexpr recordTypes table and builds or recognises the names of use and
 * rank records. The lookups hand out pointers into the table entry they search, not copies, or
 * null when nothing matches. The prefixes used to build names must agree with the list in
 * isDerivedName.
 */
#include "cloudschema.h"

namespace CloudSchema {

const RecordType* findType(const QString& name)
{
    for (const RecordType& type : recordTypes) {
        if (name == QLatin1String(type.name))
            return &type;
    }
    return nullptr;
}

const Field* findField(const RecordType& type, const QString& key)
{
    for (int i = 0; i < type.count; ++i) {
        if (key == QLatin1String(type.fields[size_t(i)].key))
            return &type.fields[size_t(i)];
    }
    return nullptr;
}

const Field* counterField(const RecordType& type)
{
    // Stops at count, because an empty slot has a zeroed column, which equals Column::counter:
    // going on to slot 3 of CreationUse would report a counter it does not have.
    for (int i = 0; i < type.count; ++i) {
        if (type.fields[size_t(i)].column == Column::counter)
            return &type.fields[size_t(i)];
    }
    return nullptr;
}

const char* typeName(ValueType type)
{
    switch (type) {
    case ValueType::string:
        return "string";
    case ValueType::int64:
        return "int64";
    case ValueType::date:
        return "date";
    }
    return "string";
}

QString creationUseName(const QString& creationID, const QString& viewer)
{
    return QStringLiteral("use-") + creationID + u'-' + viewer;
}

QString templateUseName(const QString& templateID, const QString& viewer)
{
    return QStringLiteral("tpl-") + templateID + u'-' + viewer;
}

QString templateRankName(const QString& templateID)
{
    return QStringLiteral("rank-") + templateID;
}

bool isDerivedName(const QString& recordName)
{
    for (const char* prefix : { "use-", "tpl-", "rank-" }) {
        if (recordName.startsWith(QLatin1String(prefix)))
            return true;
    }
    return false;
}

} // namespace CloudSchema

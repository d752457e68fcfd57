#pragma once

#include "result.h"

#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <optional>
#include <variant>

//! An error of the cloud record service, with the service's own description for people.
struct CloudError
{
    enum class Kind {
        notFound, //!< the record (or user) does not exist
        serverRecordChanged, //!< a save lost a race: the stored record is not the one this save was based on
        invalidArguments, //!< the request itself is malformed (bad field name, wrong type, ...)
        notAuthenticated, //!< no usable account or credential
        permissionFailure, //!< the service refused the write
        networkFailure, //!< the service could not be reached or answered nonsense
        serviceUnavailable, //!< the service is reachable but cannot serve now (storage failure, overload)
        other,
    };
    Kind kind = Kind::other;
    QString description;

    [[nodiscard]] bool isNotFound() const { return kind == Kind::notFound; }
    bool operator==(const CloudError&) const = default;
};

//! A result or the error that prevented it.
template <typename T> using CloudResult = Result<T, CloudError>;

//! The value of one record field: string, 64-bit integer, double or date (UTC, millisecond precision).
using CloudValue = std::variant<QString, qint64, double, QDateTime>;

//! One record of the public database: a type, a unique name and typed fields.
class CloudRecord
{
public:
    CloudRecord() = default;
    CloudRecord(const QString& recordType, const QString& recordName)
        : m_recordType(recordType)
        , m_recordName(recordName)
    { }

    [[nodiscard]] QString recordType() const { return m_recordType; }
    [[nodiscard]] QString recordName() const { return m_recordName; }

    //! Set by the database on fetch and save; empty for a record that was never stored. A save of a
    //! record whose tag is not the stored one fails with serverRecordChanged (a new record: when one exists).
    [[nodiscard]] QString changeTag() const { return m_changeTag; }
    void setChangeTag(const QString& tag) { m_changeTag = tag; }

    [[nodiscard]] const QMap<QString, CloudValue>& fields() const { return m_fields; }
    [[nodiscard]] bool contains(const QString& key) const { return m_fields.contains(key); }
    [[nodiscard]] std::optional<CloudValue> value(const QString& key) const
    {
        const auto it = m_fields.constFind(key);
        return it == m_fields.cend() ? std::nullopt : std::optional<CloudValue>(*it);
    }
    void setValue(const QString& key, const CloudValue& value) { m_fields.insert(key, value); }
    void removeValue(const QString& key) { m_fields.remove(key); }

    //! Typed readers: nothing when the field is missing or holds another type.
    [[nodiscard]] std::optional<QString> string(const QString& key) const { return typed<QString>(key); }
    [[nodiscard]] std::optional<qint64> int64(const QString& key) const { return typed<qint64>(key); }
    [[nodiscard]] std::optional<double> real(const QString& key) const { return typed<double>(key); }
    [[nodiscard]] std::optional<QDateTime> date(const QString& key) const { return typed<QDateTime>(key); }

    bool operator==(const CloudRecord&) const = default;

private:
    template <typename T> [[nodiscard]] std::optional<T> typed(const QString& key) const
    {
        const auto it = m_fields.constFind(key);
        if (it == m_fields.cend())
            return std::nullopt;
        if (const T* v = std::get_if<T>(&*it))
            return *v;
        return std::nullopt;
    }

    QString m_recordType;
    QString m_recordName;
    QString m_changeTag;
    QMap<QString, CloudValue> m_fields;
};

//! One sort key of a query. Records without the field sort as if it held the lowest value.
struct CloudSortDescriptor
{
    QString key;
    bool ascending = true;
    bool operator==(const CloudSortDescriptor&) const = default;
};

//! "field == value" on one string field.
struct CloudPredicate
{
    QString field;
    QString value;
    bool operator==(const CloudPredicate&) const = default;
};

//! A query in the default zone returning all fields of each record; only the first batch is ever read.
struct CloudQuery
{
    QString recordType;
    std::optional<CloudPredicate> predicate; //!< none: every record of the type
    QList<CloudSortDescriptor> sort; //!< none: an unspecified but stable order
    int resultLimit = 100; //!< at most this many results (1...1000)
    bool operator==(const CloudQuery&) const = default;
};

//! One entry of a query answer: a record, or the error that kept it from being read.
using CloudRecordResult = CloudResult<CloudRecord>;

//! Which names the record store accepts; the same rules on every backend.
namespace CloudNames {
//! A field or sort key: a letter, then letters, digits or '_', at most 255 characters.
[[nodiscard]] bool isValidFieldKey(const QString& key);
//! The longest record name, in characters.
inline constexpr int maxRecordNameLength = 255;
//! A record name: 1...maxRecordNameLength printable ASCII characters.
[[nodiscard]] bool isValidRecordName(const QString& name);
//! Text every backend stores and gives back unchanged: no NUL, no noncharacter (U+FFFE, U+FDD0...), no lone surrogate.
[[nodiscard]] bool isStorableText(QStringView text);
} // namespace CloudNames

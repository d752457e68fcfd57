#pragma once

#include "cloudrecord.h"
#include "cloudschema.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariant>

#include <optional>

//! How records are kept in rows: what may be stored, the columns a record is split into, how a row reads back
//! and the statement a query runs. The same on SQLite and PostgreSQL.
namespace StoreRows {

inline constexpr const char* selectColumns
    = "record_name, record_type, change_tag, fields, counter, moment, ref, owner";

[[nodiscard]] const char* columnName(CloudSchema::Column column);
[[nodiscard]] CloudError invalid(const QString& message);
[[nodiscard]] qint64 nowMs();
[[nodiscard]] QString newTag();
[[nodiscard]] bool isPostgres(const QSqlDatabase& db);
//! The refusal of a database whose schema is newer than this program's; logged once here.
[[nodiscard]] CloudError newerSchema(int version);

//! Text a request may hand to the database: kept as sent, and for indexed fields short enough for the index.
[[nodiscard]] std::optional<CloudError> checkText(const QString& text, const QString& what, bool indexed);
//! Whether a record may be stored; on success `typeOut` is its type.
[[nodiscard]] std::optional<CloudError> validate(const CloudRecord& record, const CloudSchema::RecordType** typeOut);

//! The columns and the JSON text one record is stored as.
struct StoredForm
{
    QVariant counter { QMetaType::fromType<qint64>() };
    QVariant moment { QMetaType::fromType<qint64>() };
    QVariant ref { QMetaType::fromType<QString>() };
    QString fields;
};
[[nodiscard]] StoredForm storedForm(const CloudRecord& record, const CloudSchema::RecordType& type);

//! Reads a row selected with selectColumns; nothing for a row of an unknown type or unreadable fields.
[[nodiscard]] std::optional<CloudRecord> recordFromRow(const QSqlQuery& q);
//! The wire form of a row selected with selectColumns, written straight from the stored text: the same JSON
//! that recordFromRow followed by CloudWire::encodeRecord gives, without taking every record apart and back.
void appendWireRecord(QByteArray& out, const QSqlQuery& q, const CloudSchema::RecordType& type);

//! The statement a query runs, with its values as positional parameters (type, predicate value, limit);
//! an invalidArguments error when the query is not allowed.
[[nodiscard]] CloudResult<QString> querySql(const CloudQuery& query, bool postgres);

} // namespace StoreRows

#pragma once

#include "cloudrecord.h"

#include <QString>

#include <array>
#include <utility>

//! The gallery's record types as every store keeps them: which fields are typed and indexed, which one
//! is the counter anyone may raise, and the names the records derived from others must carry.
namespace CloudSchema {

inline const QString creationType = QStringLiteral("Creation");
inline const QString creationUseType = QStringLiteral("CreationUse");
inline const QString templateUseType = QStringLiteral("TemplateUse");
inline const QString templateRankType = QStringLiteral("TemplateRank");

//! Where an indexed field is kept: the counter, the moment (a date) or the reference (a string).
enum class Column { counter, moment, ref };
enum class ValueType { string, int64, date };

struct Field
{
    const char* key;
    Column column;
    ValueType type;
};

struct RecordType
{
    const char* name;
    std::array<Field, 3> fields;
    int count;
    //! What a new record's counter is, whatever the creator sent: no uses yet, or the creator's own.
    qint64 firstCount;
};

// Fields that queries filter or sort on live in indexed columns; everything else stays in the record's text.
// The counter exists only for the two types whose "useCount" anyone may raise.
inline constexpr RecordType recordTypes[] = {
    { "Creation",
        { { { "useCount", Column::counter, ValueType::int64 }, { "createdAt", Column::moment, ValueType::date },
            { "author", Column::ref, ValueType::string } } },
        3, 0 },
    { "CreationUse",
        { { { "creationID", Column::ref, ValueType::string }, { "createdAt", Column::moment, ValueType::date }, {} } },
        2, 0 },
    { "TemplateUse",
        { { { "templateID", Column::ref, ValueType::string }, { "createdAt", Column::moment, ValueType::date }, {} } },
        2, 0 },
    { "TemplateRank",
        { { { "templateID", Column::ref, ValueType::string }, { "useCount", Column::counter, ValueType::int64 },
            { "updatedAt", Column::moment, ValueType::date } } },
        3, 1 },
};

//! One read the gallery makes often enough that every store keeps an index for it: records of one type,
//! ordered or filtered by these fields in this order.
struct IndexedRead
{
    const char* name; //!< the index's name in the embedded store
    std::array<std::pair<const char*, bool>, 2>
        keys; //!< field key and whether it is descending; a null key ends the list
};

inline constexpr IndexedRead indexedReads[] = {
    { "records_by_use_count", { { { "useCount", true }, { "createdAt", true } } } }, // the gallery list
    { "records_by_created_at", { { { "createdAt", true }, { nullptr, false } } } }, // its second try
    { "records_by_creation_id", { { { "creationID", false }, { nullptr, false } } } }, // the uses of one creation
};

//! Indexed strings are at most this long, so that every index entry fits the database's row limit.
inline constexpr int maxIndexedLength = 256;
//! A record holds at most this many fields.
inline constexpr int maxFields = 64;

[[nodiscard]] const RecordType* findType(const QString& name);
[[nodiscard]] const Field* findField(const RecordType& type, const QString& key);
[[nodiscard]] const Field* counterField(const RecordType& type);
[[nodiscard]] const char* typeName(ValueType type);

//! A user record name: "_" and 32 hexadecimal digits, as registration makes them.
inline constexpr int userRecordNameLength = 33;
//! The longest Creation name, and the longest template id, whose use record name ("use-" or "tpl-", the name,
//! "-", the viewer) is still a record name: longer ones could be saved but never used.
inline constexpr int maxUsableNameLength = CloudNames::maxRecordNameLength - 4 - 1 - userRecordNameLength;
static_assert(maxUsableNameLength == 217);

//! "use-" + creation record name + "-" + viewer: one record per creation and viewer.
[[nodiscard]] QString creationUseName(const QString& creationID, const QString& viewer);
//! "tpl-" + template id + "-" + viewer: one record per template and viewer.
[[nodiscard]] QString templateUseName(const QString& templateID, const QString& viewer);
//! "rank-" + template id: one counter per template.
[[nodiscard]] QString templateRankName(const QString& templateID);
//! Whether the name has the form one of the derived names above takes, which no other record may.
[[nodiscard]] bool isDerivedName(const QString& recordName);

} // namespace CloudSchema

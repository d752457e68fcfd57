#pragma once

#include "clouddatabase.h"
#include "cloudschema.h"
#include "galleryitem.h"
#include "signlook.h"

#include <QDateTime>
#include <QString>

#include <optional>

//! The gallery's records as the app builds and reads them, and its queries; the stored schema is CloudSchema.
namespace GalleryRecords {

// The types and derived names are the stored schema's, which the service checks too.
using CloudSchema::creationType;
using CloudSchema::creationUseName;
using CloudSchema::creationUseType;
using CloudSchema::templateRankName;
using CloudSchema::templateRankType;
using CloudSchema::templateUseName;
using CloudSchema::templateUseType;

//! "Creation-" + a new upper-case UUID.
[[nodiscard]] QString newCreationName();

//! A new "Creation" record for `look`; nothing when the look does not encode.
[[nodiscard]] std::optional<CloudRecord> creation(const SignLook& look, const QString& author, const QDateTime& now);
[[nodiscard]] CloudRecord creationUse(
    const QString& creationID, const QString& author, const QString& viewer, const QDateTime& now);
[[nodiscard]] CloudRecord templateUse(const QString& templateID, const QString& viewer, const QDateTime& now);
[[nodiscard]] CloudRecord templateRank(const QString& templateID, const QDateTime& now);

//! "useCount" as a count: nothing when missing or not an integer.
[[nodiscard]] std::optional<qint64> useCount(const CloudRecord& record);

void setUseCount(CloudRecord& record, qint64 count);
//! A count raised by one use: 1 when there is none, and it stays at the largest 64-bit value once there.
[[nodiscard]] qint64 raisedCount(std::optional<qint64> count);
//! "templateID" when it is a string.
[[nodiscard]] std::optional<QString> templateID(const CloudRecord& record);
void setTemplateID(CloudRecord& record, const QString& templateID);

//! The item of a "Creation" record, `useCount` as stored (0 when it must be counted); nothing when
//! text, author or payload is missing or the payload is not a look. A missing date becomes `now`.
[[nodiscard]] std::optional<GalleryItem> galleryItem(const CloudRecord& record, const QDateTime& now);
//! `galleryItem` without its look: the payload text is handed out for the caller to decode.
[[nodiscard]] std::optional<GalleryItem> galleryItemWithoutLook(
    const CloudRecord& record, const QDateTime& now, QString& payload);
//! The look a payload text holds; nothing when it does not decode.
[[nodiscard]] std::optional<SignLook> decodePayload(const QString& payload);

//! The gallery list: by "useCount", then "createdAt", both descending, 80 records.
[[nodiscard]] CloudQuery galleryQuery();
//! The second try when the first fails: "createdAt" descending, 80 records.
[[nodiscard]] CloudQuery galleryFallbackQuery();
//! The uses of one creation, at most 500.
[[nodiscard]] CloudQuery creationUsesQuery(const QString& creationID);
[[nodiscard]] CloudQuery templateRanksQuery();
[[nodiscard]] CloudQuery templateUsesQuery();

inline constexpr int galleryLimit = 80;
inline constexpr int creationUsesLimit = 500;
inline constexpr int templateRanksLimit = 200;
inline constexpr int templateUsesLimit = 500;

} // namespace GalleryRecords

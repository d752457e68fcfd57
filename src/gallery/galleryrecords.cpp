/*
 * Translates between the gallery's values and its cloud records, and builds the queries that list
 * those records. Writing goes through the builder functions, which share the field keys below with
 * the readers, so a key changed here stops matching records already stored. Reading a creation
 * takes two steps, the plain fields first and the look payload second, so a caller can put a cache
 * between them. Nothing here touches the database or keeps state.
 */
#include "galleryrecords.h"

#include "lookjson.h"

#include <QUuid>

#include <limits>

namespace GalleryRecords {

namespace {

const QString textKey = QStringLiteral("text");
const QString authorKey = QStringLiteral("author");
const QString payloadKey = QStringLiteral("payload");
const QString createdAtKey = QStringLiteral("createdAt");
const QString useCountKey = QStringLiteral("useCount");
const QString creationIDKey = QStringLiteral("creationID");
const QString viewerKey = QStringLiteral("viewer");
const QString templateIDKey = QStringLiteral("templateID");
const QString updatedAtKey = QStringLiteral("updatedAt");

// Sets no predicate, so the query covers the whole type up to the limit; a caller that needs a
// filter adds it to the result.
CloudQuery everyRecord(const QString& type, int limit, QList<CloudSortDescriptor> sort = {})
{
    CloudQuery q;
    q.recordType = type;
    q.sort = std::move(sort);
    q.resultLimit = limit;
    return q;
}

} // namespace

QString newCreationName()
{
    // toUpper() applies to the UUID alone, so the prefix keeps its mixed case.
    return QStringLiteral("Creation-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
}

std::optional<CloudRecord> creation(const SignLook& look, const QString& author, const QDateTime& now)
{
    // Encoding comes first, so a look that fails to encode never yields a half-filled record.
    const std::optional<QByteArray> payload = LookJson::encodeBytes(look);
    if (!payload)
        return std::nullopt;
    CloudRecord record(creationType, newCreationName());
    record.setValue(textKey, look.text);
    record.setValue(authorKey, author);
    record.setValue(payloadKey, QString::fromUtf8(*payload));
    record.setValue(createdAtKey, now);
    // The explicit qint64 matches the int64() read in useCount().
    record.setValue(useCountKey, qint64(0));
    return record;
}

CloudRecord creationUse(const QString& creationID, const QString& author, const QString& viewer, const QDateTime& now)
{
    // The name derives from the creation and the viewer, so the store can look for an earlier use
    // with one fetch by name instead of a query.
    CloudRecord record(creationUseType, creationUseName(creationID, viewer));
    record.setValue(creationIDKey, creationID);
    record.setValue(authorKey, author);
    record.setValue(viewerKey, viewer);
    record.setValue(createdAtKey, now);
    return record;
}

CloudRecord templateUse(const QString& templateID, const QString& viewer, const QDateTime& now)
{
    CloudRecord record(templateUseType, templateUseName(templateID, viewer));
    record.setValue(templateIDKey, templateID);
    record.setValue(viewerKey, viewer);
    record.setValue(createdAtKey, now);
    return record;
}

CloudRecord templateRank(const QString& templateID, const QDateTime& now)
{
    CloudRecord record(templateRankType, templateRankName(templateID));
    record.setValue(templateIDKey, templateID);
    // Starts at 1, not 0, because the store creates the rank while recording a use, and that use
    // counts.
    record.setValue(useCountKey, qint64(1));
    record.setValue(updatedAtKey, now);
    return record;
}

std::optional<qint64> useCount(const CloudRecord& record)
{
    return record.int64(useCountKey);
}

void setUseCount(CloudRecord& record, qint64 count)
{
    record.setValue(useCountKey, count);
}

qint64 raisedCount(std::optional<qint64> count)
{
    if (!count)
        return 1;
    // Adding 1 to the largest value would be signed overflow, which is undefined in C++. A count
    // of 4 gives 5.
    return *count < std::numeric_limits<qint64>::max() ? *count + 1 : *count;
}

std::optional<QString> templateID(const CloudRecord& record)
{
    return record.string(templateIDKey);
}

void setTemplateID(CloudRecord& record, const QString& templateID)
{
    record.setValue(templateIDKey, templateID);
}

std::optional<GalleryItem> galleryItemWithoutLook(const CloudRecord& record, const QDateTime& now, QString& payload)
{
    const auto text = record.string(textKey);
    const auto author = record.string(authorKey);
    auto stored = record.string(payloadKey);
    if (!text || !author || !stored)
        return std::nullopt;
    // Assigned only after the three required fields are found, so the caller's payload stays
    // untouched when nothing is returned.
    payload = std::move(*stored);
    GalleryItem item;
    item.id = record.recordName();
    item.text = *text;
    item.authorRecordName = *author;
    item.createdAt = record.date(createdAtKey).value_or(now);
    // A missing or unreadable count and a negative one both end as 0, so a stored -3 is shown as
    // 0.
    const qint64 count = useCount(record).value_or(0);
    item.useCount = count > 0 ? count : 0;
    return item;
}

std::optional<SignLook> decodePayload(const QString& payload)
{
    // Goes back to the UTF-8 bytes that creation() turned into text.
    auto look = LookJson::decodeBytes(payload.toUtf8());
    if (look)
        return *std::move(look);
    return std::nullopt;
}

std::optional<GalleryItem> galleryItem(const CloudRecord& record, const QDateTime& now)
{
    QString payload;
    std::optional<GalleryItem> item = galleryItemWithoutLook(record, now, payload);
    if (!item)
        return std::nullopt;
    std::optional<SignLook> look = decodePayload(payload);
    if (!look)
        return std::nullopt;
    item->look = std::move(*look);
    return item;
}

CloudQuery galleryQuery()
{
    // The false in each descriptor asks for descending order; the second key decides between equal
    // counts.
    return everyRecord(creationType, galleryLimit, { { useCountKey, false }, { createdAtKey, false } });
}

CloudQuery galleryFallbackQuery()
{
    return everyRecord(creationType, galleryLimit, { { createdAtKey, false } });
}

CloudQuery creationUsesQuery(const QString& creationID)
{
    CloudQuery q = everyRecord(creationUseType, creationUsesLimit);
    // Narrows the type-wide query to one creation by its stored creationID field, not by record
    // name.
    q.predicate = CloudPredicate { creationIDKey, creationID };
    return q;
}

CloudQuery templateRanksQuery()
{
    return everyRecord(templateRankType, templateRanksLimit);
}

CloudQuery templateUsesQuery()
{
    return everyRecord(templateUseType, templateUsesLimit);
}

} // namespace GalleryRecords

#include "saverules.h"

#include "cloudschema.h"
#include "cloudwire.h"

#include <functional>

using namespace CloudSchema;

namespace SaveRules {

namespace {

CloudError invalid(const QString& message)
{
    return { CloudError::Kind::invalidArguments, message };
}

CloudError refused(const QString& message)
{
    return { CloudError::Kind::permissionFailure, message };
}

const QString authorKey = QStringLiteral("author");
const QString viewerKey = QStringLiteral("viewer");
const QString creationIDKey = QStringLiteral("creationID");
const QString templateIDKey = QStringLiteral("templateID");

} // namespace

// Who a record speaks for is the caller, never what the client wrote: a missing author or viewer is the
// caller, another user's is refused. Use and rank records carry the one name their contents imply, so
// nobody can take the name another user's use or a template's rank needs.
std::optional<CloudError> claim(CloudRecord& record, const QString& user)
{
    const QString& type = record.recordType();
    const auto speaksFor = [&](const QString& key) -> std::optional<CloudError> {
        const std::optional<CloudValue> value = record.value(key);
        if (!value) {
            record.setValue(key, user);
            return std::nullopt;
        }
        if (*value != CloudValue(user))
            return refused(QStringLiteral("\"%1\" must be the caller's own user record name.").arg(key));
        return std::nullopt;
    };
    const auto named
        = [&](const QString& key, const std::function<QString(const QString&)>& derive) -> std::optional<CloudError> {
        const std::optional<QString> id = record.string(key);
        if (!id || id->isEmpty())
            return invalid(QStringLiteral("A %1 needs a string \"%2\".").arg(type, key));
        if (key == templateIDKey && id->size() > maxUsableNameLength)
            return invalid(QStringLiteral("A template id is at most %1 characters.").arg(maxUsableNameLength));
        if (record.recordName() != derive(*id))
            return refused(QStringLiteral("A %1 must be named %2.").arg(type, CloudWire::quoted(derive(*id))));
        return std::nullopt;
    };
    if (type == creationType) {
        // Every viewer's use record is named after the creation; a longer name would leave no room for it.
        if (record.recordName().size() > maxUsableNameLength)
            return invalid(QStringLiteral("A Creation name is at most %1 characters.").arg(maxUsableNameLength));
        if (isDerivedName(record.recordName()))
            return refused(QStringLiteral("This record name is kept for use and rank records."));
        return speaksFor(authorKey);
    }
    if (type == creationUseType) {
        if (auto bad = speaksFor(viewerKey))
            return bad;
        return named(creationIDKey, [&user](const QString& id) { return creationUseName(id, user); });
    }
    if (type == templateUseType) {
        if (auto bad = speaksFor(viewerKey))
            return bad;
        return named(templateIDKey, [&user](const QString& id) { return templateUseName(id, user); });
    }
    return named(templateIDKey, [](const QString& id) { return templateRankName(id); });
}

Decision decide(const std::optional<Stored>& stored, const CloudRecord& incoming, const QString& user)
{
    Decision out;
    if (!stored) {
        out.insert = true;
        return out;
    }
    const CloudRecord& was = stored->record;
    if (was.recordType() != incoming.recordType()) {
        out.error = refused(QStringLiteral("A record of another type has this name."));
        return out;
    }
    const RecordType& type = *findType(incoming.recordType());
    const Field* counter = counterField(type);
    const QString counterKey = counter ? QLatin1String(counter->key) : QString();
    const auto withoutCounter = [&counterKey](QMap<QString, CloudValue> fields) {
        if (!counterKey.isEmpty())
            fields.remove(counterKey);
        return fields;
    };
    // A save without a change tag is a create: repeated (say after a lost answer) it is not a use. Only a
    // template's rank is created by whoever uses the template first, so there a second create is a use,
    // and the first creator's fields stay.
    const bool create = incoming.changeTag().isEmpty();
    const bool rankCreate = create && incoming.recordType() == templateRankType
        && incoming.string(templateIDKey) == was.string(templateIDKey);
    const bool otherChanged = !rankCreate && withoutCounter(was.fields()) != withoutCounter(incoming.fields());
    // A client that changed the counter, or based its write on an older version, is recording one use,
    // whatever number it sent.
    out.raiseCounterOnce = counter
        && (rankCreate
            || (!create && incoming.contains(counterKey)
                && (incoming.changeTag() != was.changeTag() || incoming.value(counterKey) != was.value(counterKey))));
    if (otherChanged) {
        if (stored->owner != user) {
            out = {};
            out.error = refused(QStringLiteral("Only the creator of this record can change it."));
            return out;
        }
        if (incoming.changeTag() != was.changeTag()) {
            out = {};
            out.error = CloudError { CloudError::Kind::serverRecordChanged,
                QStringLiteral("The record changed on the server; fetch it again.") };
            return out;
        }
        out.updateOwnedFields = true;
    }
    return out;
}

} // namespace SaveRules

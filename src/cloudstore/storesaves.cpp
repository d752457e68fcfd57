/*
 * Saves one record inside a transaction and returns the row as the database then holds it. A save
 * is validated, the row under its name is read, and SaveRules decides between an insert, an update
 * of the owner's fields, a raise of the counter or a refusal. Other savers are noticed through row
 * counts: an insert that finds the name taken is decided again against the new row, and an update
 * whose change tag no longer matches is refused. Errors come back as CloudError values, and save
 * then undoes what the transaction had written.
 */
#include "cloudstorage.h"

#include "storerows.h"

#include <QSqlError>
#include <QSqlQuery>

#include <limits>

using namespace CloudSchema;
using namespace StoreRows;

// The transaction begins and ends here only. saveInTransaction returns errors without undoing its
// earlier statements, so it depends on the rollback below.
CloudResult<CloudRecord> CloudStorage::save(const CloudRecord& record, const QString& user)
{
    const RecordType* type = nullptr;
    // A refused record never reaches the database. saveInTransaction dereferences findType without
    // a check, which relies on this having passed.
    if (std::optional<CloudError> bad = validate(record, &type))
        return *bad;
    CloudResult<QSqlDatabase> c = readyConnection();
    if (!c)
        return c.error();
    QSqlDatabase db = *c;
    // On SQLite the write lock is taken at the start: two savers that both read first could not both commit.
    const bool begun = isPostgres(db) ? db.transaction() : QSqlQuery(db).exec(QStringLiteral("BEGIN IMMEDIATE"));
    if (!begun)
        return storageFailure(db, QStringLiteral("starting a save"));
    CloudResult<CloudRecord> result = saveInTransaction(db, record, user);
    if (!result) {
        // The result of the rollback is not looked at: the caller gets the error that stopped the
        // save.
        if (db.isOpen())
            db.rollback();
        return result;
    }
    if (!db.commit())
        return storageFailure(db, QStringLiteral("committing a save"));
    return result;
}

// Three outcomes: an error, an empty optional when no row has the name, or the record with its
// owner. A row that cannot be decoded is an error, not an absence, or the save would take the name
// for a free one.
CloudResult<std::optional<SaveRules::Stored>> CloudStorage::readStored(QSqlDatabase& db, const QString& recordName)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT %1 FROM records WHERE record_name = ?").arg(QLatin1String(selectColumns)));
    q.addBindValue(recordName);
    if (!q.exec())
        return storageFailure(db, QStringLiteral("reading a record"), q.lastError());
    if (!q.next())
        return std::optional<SaveRules::Stored>();
    std::optional<CloudRecord> stored = recordFromRow(q);
    if (!stored)
        return CloudError { CloudError::Kind::other, QStringLiteral("The stored record could not be read.") };
    // Column 7 is owner, counted from zero in selectColumns; reordering that list would break this
    // index.
    return std::optional<SaveRules::Stored>(SaveRules::Stored { std::move(*stored), q.value(7).toString() });
}

CloudResult<CloudRecord> CloudStorage::saveInTransaction(QSqlDatabase& db, const CloudRecord& sent, const QString& user)
{
    const RecordType& type = *findType(sent.recordType());
    const qint64 now = nowMs();
    QSqlQuery q(db);

    CloudResult<std::optional<SaveRules::Stored>> read = readStored(db, sent.recordName());
    if (!read)
        return read.error();
    std::optional<SaveRules::Stored> stored = *read;
    CloudRecord record = sent;
    // claim runs for a new name or for the user's own record of the same type. For another owner's
    // row, or a different type, decide gets the record as it was sent.
    if (!stored || (stored->owner == user && stored->record.recordType() == record.recordType())) {
        if (std::optional<CloudError> bad = SaveRules::claim(record, user))
            return *bad;
    }
    SaveRules::Decision decision = SaveRules::decide(stored, record, user);
    if (decision.error)
        return *decision.error;
    const StoredForm form = storedForm(record, type);
    if (form.fields.size() > maxRecordBytes)
        return invalid(QStringLiteral("This record is too large to store (at most %1 bytes).").arg(maxRecordBytes));

    if (decision.insert) {
        const Field* counter = counterField(type);
        // The counter column starts at the type's firstCount, not at form.counter, so a count put
        // in by the sender is not taken over. A type without a counter gets a typed NULL.
        const QVariant startCount = counter ? QVariant(type.firstCount) : QVariant(QMetaType::fromType<qint64>());
        // A taken name gives zero affected rows instead of an error. On PostgreSQL an error would
        // abort the transaction, and the second read below could not run.
        q.prepare(QStringLiteral(
            "INSERT INTO records (record_name, record_type, owner, change_tag, fields, counter, moment, ref,"
            " created_ms, modified_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (record_name) DO NOTHING"));
        // Values are bound by position, so this order must follow the column list above.
        for (const QVariant& v :
            { QVariant(record.recordName()), QVariant(record.recordType()), QVariant(user), QVariant(newTag()),
                QVariant(form.fields), startCount, form.moment, form.ref, QVariant(now), QVariant(now) })
            q.addBindValue(v);
        if (!q.exec())
            return storageFailure(db, QStringLiteral("inserting a record"), q.lastError());
        if (q.numRowsAffected() == 1) {
            // The creator's own use, when a new counter starts with one.
            if (counter && type.firstCount > 0) {
                // With a firstCount of 1 the creator is already counted. This row makes a later
                // raise by the same user conflict, so the count stays at 1.
                q.prepare(QStringLiteral("INSERT INTO counter_raises (record_name, user_name) VALUES (?, ?)"));
                q.addBindValue(record.recordName());
                q.addBindValue(user);
                if (!q.exec())
                    return storageFailure(db, QStringLiteral("recording a use"), q.lastError());
            }
            return readSaved(db, record.recordName());
        }
        // Somebody created it a moment ago (the insert waited for that transaction and saw its row): this save
        // is then decided against that record, so a concurrent first use of a template still counts once.
        read = readStored(db, sent.recordName());
        if (!read)
            return read.error();
        stored = *read;
        if (!stored)
            return CloudError { CloudError::Kind::serverRecordChanged,
                QStringLiteral("A record with this name was just removed; try again.") };
        // Starts again from the record as sent, so the second decision does not build on the first
        // claim.
        record = sent;
        if (stored->owner == user && stored->record.recordType() == record.recordType()) {
            if (std::optional<CloudError> bad = SaveRules::claim(record, user))
                return *bad;
        }
        decision = SaveRules::decide(stored, record, user);
        if (decision.error)
            return *decision.error;
    }

    // The update and the raise are separate steps; a decision may ask for one, both or neither.
    if (decision.updateOwnedFields) {
        // Built anew, because record may have been reset and claimed again after a lost insert.
        const StoredForm owned = storedForm(record, type);
        // The tag read earlier guards the update: if another save has changed it from A to B
        // since, no row matches and the sender is told to fetch again. The counter is left out, so
        // an owner's edit cannot set the count back.
        q.prepare(QStringLiteral("UPDATE records SET change_tag = ?, fields = ?, moment = ?, ref = ?, modified_ms = ?"
                                 " WHERE record_name = ? AND change_tag = ?"));
        for (const QVariant& v : { QVariant(newTag()), QVariant(owned.fields), owned.moment, owned.ref, QVariant(now),
                 QVariant(record.recordName()), QVariant(stored->record.changeTag()) })
            q.addBindValue(v);
        if (!q.exec())
            return storageFailure(db, QStringLiteral("updating a record"), q.lastError());
        if (q.numRowsAffected() != 1)
            return CloudError { CloudError::Kind::serverRecordChanged,
                QStringLiteral("The record changed on the server; fetch it again.") };
    }
    bool raised = false;
    if (decision.raiseCounterOnce) {
        // Test and mark in one statement: a user's first use inserts a row and takes a count of 4
        // to 5, a second one inserts nothing and leaves it at 5.
        q.prepare(
            QStringLiteral("INSERT INTO counter_raises (record_name, user_name) VALUES (?, ?) ON CONFLICT DO NOTHING"));
        q.addBindValue(record.recordName());
        q.addBindValue(user);
        if (!q.exec())
            return storageFailure(db, QStringLiteral("recording a use"), q.lastError());
        raised = q.numRowsAffected() == 1;
        // The new count is worked out from the row's current value, so no earlier read can make it
        // stale. There is no condition on the change tag, since the update above may just have
        // replaced it. A NULL count fails the comparison, falls to ELSE and becomes 1.
        if (raised) {
            // A count at the largest value stays there instead of overflowing.
            q.prepare(QStringLiteral("UPDATE records SET change_tag = ?, counter = CASE WHEN counter >= %1 THEN "
                                     "counter ELSE COALESCE(counter, 0) + 1 END,"
                                     " modified_ms = ? WHERE record_name = ?")
                          .arg(std::numeric_limits<qint64>::max()));
            q.addBindValue(newTag());
            q.addBindValue(now);
            q.addBindValue(record.recordName());
            if (!q.exec())
                return storageFailure(db, QStringLiteral("raising a use count"), q.lastError());
        }
    }
    // Nothing was written, so the row read before is still the answer, with its old change tag.
    if (!decision.updateOwnedFields && !raised)
        return stored->record;
    return readSaved(db, record.recordName());
}

// Read inside the same transaction, so the caller gets the new change tag and count. Here a
// missing row is an error, while readStored reports it as an empty result.
CloudResult<CloudRecord> CloudStorage::readSaved(QSqlDatabase& db, const QString& recordName)
{
    CloudResult<std::optional<SaveRules::Stored>> read = readStored(db, recordName);
    if (!read)
        return read.error();
    if (const auto& saved = *read)
        return saved->record;
    return CloudError { CloudError::Kind::other, QStringLiteral("A saved record could not be read back.") };
}

/*
 * Moves records out of an earlier SQLite layout, where each row held a typed binary body, into the
 * current one. The order of calls matters: setAside renames the old table to free its name,
 * convert needs the new records, users and meta tables and copies rows into them, and
 * recordRaisers reads use records, including those convert has added. None of them opens a
 * transaction, so undoing a half-done step is up to the caller.
 */
#include "legacygallery.h"

#include "cloudschema.h"
#include "storerows.h"

#include <QSqlQuery>
#include <QUuid>

#include <cstring>

using namespace CloudSchema;

namespace LegacyGallery {

namespace {

// The typed body the earlier store wrote: a field count, then per field a type byte, the key and the value.
std::optional<CloudRecord> decodeBody(const QString& name, const QString& type, const QByteArray& body)
{
    // Each read first checks how many bytes are left, so a truncated body gives nullopt. Numbers
    // are copied with memcpy because they may lie at any alignment, and are taken in the machine's
    // byte order. One int64 field named "useCount" makes 25 bytes: 4 for the count, 1 for the
    // type, 4 and 8 for the key, 8 for the value.
    const char* at = body.constData();
    const char* const end = at + body.size();
    const auto take = [&](void* out, qsizetype size) {
        if (end - at < size)
            return false;
        std::memcpy(out, at, size_t(size));
        at += size;
        return true;
    };
    const auto takeBytes = [&](QByteArray& out) {
        quint32 size = 0;
        if (!take(&size, sizeof size) || quint32(end - at) < size)
            return false;
        out = QByteArray(at, qsizetype(size));
        at += size;
        return true;
    };
    quint32 count = 0;
    if (!take(&count, sizeof count))
        return std::nullopt;
    CloudRecord record(type, name);
    for (quint32 n = 0; n < count; ++n) {
        quint8 kind = 0;
        QByteArray key;
        if (!take(&kind, 1) || !takeBytes(key))
            return std::nullopt;
        const QString k = QString::fromUtf8(key);
        // Type byte 0 is UTF-8 text, 1 an int64, 2 a double and 3 a date in milliseconds since the
        // epoch, so 1 and 3 are read alike.
        if (kind == 0) {
            QByteArray text;
            if (!takeBytes(text))
                return std::nullopt;
            record.setValue(k, QString::fromUtf8(text));
        } else if (kind == 1 || kind == 3) {
            qint64 i = 0;
            if (!take(&i, sizeof i))
                return std::nullopt;
            if (kind == 1)
                record.setValue(k, i);
            else
                record.setValue(k, QDateTime::fromMSecsSinceEpoch(i, Qt::UTC));
        } else if (kind == 2) {
            double d = 0;
            if (!take(&d, sizeof d))
                return std::nullopt;
            record.setValue(k, d);
        } else {
            return std::nullopt;
        }
    }
    // Leftover bytes mean the body does not fit this layout, so the whole record is refused.
    if (at != end)
        return std::nullopt;
    return record;
}

bool exec(QSqlQuery& q, QSqlError& failed)
{
    if (q.exec())
        return true;
    failed = q.lastError();
    return false;
}

bool exec(QSqlQuery& q, const QString& sql, QSqlError& failed)
{
    if (q.exec(sql))
        return true;
    failed = q.lastError();
    return false;
}

bool hasTable(QSqlDatabase& db, const QString& table)
{
    QSqlQuery q(db);
    q.prepare(QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?"));
    q.addBindValue(table);
    return q.exec() && q.next() && q.value(0).toInt() > 0;
}

// A user the store only knows as an owner: its secret is random and was never handed out.
bool ensureUser(QSqlDatabase& db, const QString& user, QSqlError& failed)
{
    QSqlQuery q(db);
    // IGNORE keeps an existing row and its secret, so convert can call this for every record of
    // one owner.
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO users (user_name, secret_hash, created_ms) VALUES (?, ?, ?)"));
    q.addBindValue(user);
    q.addBindValue(QUuid::createUuid().toString(QUuid::Id128) + QUuid::createUuid().toString(QUuid::Id128));
    q.addBindValue(StoreRows::nowMs());
    return exec(q, failed);
}

// A Creation belongs to its author, a rank names nobody, and any other type belongs to its viewer.
// Without a name, or with one that is not a valid record name, the local user becomes the owner.
QString ownerOf(const CloudRecord& record, const QString& localUser)
{
    const QString key = record.recordType() == creationType ? QStringLiteral("author")
        : record.recordType() == templateRankType           ? QString()
                                                            : QStringLiteral("viewer");
    const std::optional<QString> named = key.isEmpty() ? std::nullopt : record.string(key);
    return named && CloudNames::isValidRecordName(*named) ? *named : localUser;
}

} // namespace

bool setAside(QSqlDatabase& db, QSqlError& failed)
{
    QSqlQuery q(db);
    if (!exec(q, QStringLiteral("SELECT count(*) FROM pragma_table_info('records') WHERE name = 'body'"), failed)
        || !q.next())
        return false;
    // The body column marks the earlier layout. A missing records table also gives 0, so a new
    // file passes through unchanged.
    if (q.value(0).toInt() == 0)
        return true;
    // A renamed table keeps its indexes under their old names, and SQLite index names are unique
    // within a schema, so they must go before new ones can take those names. Automatic indexes
    // have no SQL text and cannot be dropped, hence the filter.
    if (!exec(q,
            QStringLiteral(
                "SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'records' AND sql IS NOT NULL"),
            failed))
        return false;
    // The names are gathered first because q is reused for the drops, which ends the SELECT.
    QStringList indexes;
    while (q.next())
        indexes << q.value(0).toString();
    for (const QString& index : indexes) {
        // Names read from the file's own schema, quoted as identifiers.
        if (!exec(q, QStringLiteral("DROP INDEX \"%1\"").arg(QString(index).replace(u'"', QStringLiteral("\"\""))),
                failed))
            return false;
    }
    return exec(q, QStringLiteral("ALTER TABLE records RENAME TO %1").arg(QLatin1String(setAsideTable)), failed);
}

bool convert(QSqlDatabase& db, QSqlError& failed)
{
    if (!hasTable(db, QLatin1String(setAsideTable)))
        return true;
    QSqlQuery q(db);
    // An existing userRecordName survives this insert, so reading it back gives the stored name,
    // or the new one on a first run.
    q.prepare(QStringLiteral("INSERT OR IGNORE INTO meta (key, value) VALUES ('userRecordName', ?)"));
    q.addBindValue(u'_' + QUuid::createUuid().toString(QUuid::Id128));
    if (!exec(q, failed) || !exec(q, QStringLiteral("SELECT value FROM meta WHERE key = 'userRecordName'"), failed)
        || !q.next())
        return false;
    const QString localUser = q.value(0).toString();
    if (!ensureUser(db, localUser, failed))
        return false;

    // If two rows share a name, the one with the lower id is tried first, and the other then stays
    // set aside.
    if (!exec(q, QStringLiteral("SELECT id, name, type, body FROM %1 ORDER BY id").arg(QLatin1String(setAsideTable)),
            failed))
        return false;
    QSqlQuery insert(db);
    insert.prepare(QStringLiteral(
        "INSERT INTO records (record_name, record_type, owner, change_tag, fields, counter, moment, ref,"
        " created_ms, modified_ms) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?) ON CONFLICT (record_name) DO NOTHING"));
    QList<qint64> moved;
    while (q.next()) {
        const std::optional<CloudRecord> record
            = decodeBody(q.value(1).toString(), q.value(2).toString(), q.value(3).toByteArray());
        const RecordType* type = nullptr;
        // A row that cannot be decoded or fails validation is no error for the whole conversion;
        // it stays in the set-aside table.
        if (!record || StoreRows::validate(*record, &type))
            continue;
        const QString owner = ownerOf(*record, localUser);
        if (!ensureUser(db, owner, failed))
            return false;
        const StoreRows::StoredForm form = StoreRows::storedForm(*record, *type);
        const qint64 now = StoreRows::nowMs();
        // The order must match the ten columns of the INSERT. Both times are the moment of
        // conversion, as no times are read from the old row's columns.
        for (const QVariant& v : { QVariant(record->recordName()), QVariant(record->recordType()), QVariant(owner),
                 QVariant(StoreRows::newTag()), QVariant(form.fields), form.counter, form.moment, form.ref,
                 QVariant(now), QVariant(now) })
            insert.addBindValue(v);
        if (!exec(insert, failed))
            return false;
        // A name already in records makes the insert change 0 rows, and the old row is then not
        // listed for deletion.
        if (insert.numRowsAffected() == 1)
            moved << q.value(0).toLongLong();
    }
    q.finish();
    QSqlQuery remove(db);
    remove.prepare(QStringLiteral("DELETE FROM %1 WHERE id = ?").arg(QLatin1String(setAsideTable)));
    for (qint64 id : std::as_const(moved)) {
        remove.addBindValue(id);
        if (!exec(remove, failed))
            return false;
    }
    // The earlier store counted the uses of a creation whose stored count was missing or not positive; the count
    // becomes the one it showed, now kept exactly. A rank counts at least its creator's use.
    const QStringList counters {
        QStringLiteral("UPDATE records SET counter = (SELECT count(*) FROM records u WHERE u.record_type = "
                       "'CreationUse' AND u.ref = records.record_name)"
                       " WHERE record_type = 'Creation' AND (counter IS NULL OR counter <= 0)"),
        QStringLiteral("UPDATE records SET counter = max(1, (SELECT count(*) FROM records u WHERE u.record_type = "
                       "'TemplateUse' AND u.ref = records.ref))"
                       " WHERE record_type = 'TemplateRank' AND (counter IS NULL OR counter <= 0)"),
    };
    // Runs after the loop, because a use may have a higher id than its creation. A Creation stored
    // with 0 and having three uses gets 3, one stored with 5 keeps 5, and a rank with neither
    // count nor uses gets 1.
    for (const QString& sql : counters) {
        if (!exec(q, sql, failed))
            return false;
    }
    if (!exec(q, QStringLiteral("SELECT count(*) FROM %1").arg(QLatin1String(setAsideTable)), failed) || !q.next())
        return false;
    // The table is dropped only when empty; otherwise a later convert tries the remaining rows
    // again.
    if (q.value(0).toInt() == 0) {
        q.finish();
        return exec(q, QStringLiteral("DROP TABLE %1").arg(QLatin1String(setAsideTable)), failed);
    }
    return true;
}

// Lists the owner of a use record as a raiser of the counter it belongs to, matching a creation by
// record name and a rank by template id. The joins pass over uses whose creation or rank is
// absent.
bool recordRaisers(QSqlDatabase& db, QSqlError& failed)
{
    QSqlQuery q(db);
    return exec(q,
               QStringLiteral("INSERT OR IGNORE INTO counter_raises (record_name, user_name) SELECT c.record_name, "
                              "u.owner FROM records u"
                              " JOIN records c ON c.record_name = u.ref AND c.record_type = 'Creation' WHERE "
                              "u.record_type = 'CreationUse'"),
               failed)
        && exec(q,
            QStringLiteral("INSERT OR IGNORE INTO counter_raises (record_name, user_name) SELECT r.record_name, "
                           "u.owner FROM records u"
                           " JOIN records r ON r.record_type = 'TemplateRank' AND r.ref = u.ref WHERE u.record_type = "
                           "'TemplateUse'"),
            failed);
}

} // namespace LegacyGallery

#pragma once

#include "cloudschema.h"
#include "cloudstorage.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <QVariant>

// Writes `record` into the gallery file at `path` as its author's or viewer's own device would have (a rank as
// some other device), with its "useCount" as the stored counter, or no counter when it has none. The store
// never takes a count from a client, so the count goes in by hand, as the uses of other devices made it.
inline CloudRecord seedGalleryRecord(const QString& path, const CloudRecord& record)
{
    CloudStorageSettings settings;
    settings.driver = CloudStorageSettings::Driver::sqlite;
    settings.sqliteFile = path;
    CloudRecord stored;
    {
        CloudStorage store(settings);
        const QString key
            = record.recordType() == CloudSchema::creationType ? QStringLiteral("author") : QStringLiteral("viewer");
        const QString user = record.string(key).value_or(QStringLiteral("_seeder"));
        if (!store.ensureUser(user).hasValue())
            qFatal("cannot make the seeding user");
        const CloudResult<CloudRecord> saved = store.save(record, user);
        if (!saved)
            qFatal("cannot seed the gallery: %s", qPrintable(saved.error().description));
        stored = saved.value();
    }
    const CloudSchema::RecordType* type = CloudSchema::findType(record.recordType());
    if (!type || !CloudSchema::counterField(*type))
        return stored;
    const std::optional<qint64> count = record.int64(QStringLiteral("useCount"));
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot open %s", qPrintable(path));
        QSqlQuery q(db);
        q.prepare(QStringLiteral("UPDATE records SET counter = ? WHERE record_name = ?"));
        q.addBindValue(count ? QVariant(*count) : QVariant(QMetaType::fromType<qint64>()));
        q.addBindValue(record.recordName());
        if (!q.exec())
            qFatal("cannot set the count");
    }
    QSqlDatabase::removeDatabase(name);
    if (count)
        stored.setValue(QStringLiteral("useCount"), *count);
    else
        stored.removeValue(QStringLiteral("useCount"));
    return stored;
}

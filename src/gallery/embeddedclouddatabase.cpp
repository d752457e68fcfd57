/*
 * Answers the cloud database calls from a local record store on a SQLite file. Each call first
 * goes through user(), which reads the local user from the store and so shows whether the file can
 * be used; if that fails, its error is the answer. None of the coroutines awaits anything, so the
 * SQL runs to its end on the calling thread.
 */
#include "embeddedclouddatabase.h"

namespace {

CloudStorageSettings sqliteAt(const QString& filePath)
{
    CloudStorageSettings settings;
    settings.driver = CloudStorageSettings::Driver::sqlite;
    settings.sqliteFile = filePath;
    return settings;
}

} // namespace

EmbeddedCloudDatabase::EmbeddedCloudDatabase(const QString& filePath)
    : m_filePath(filePath)
    , m_store(sqliteAt(filePath))
{ }

CloudResult<QString> EmbeddedCloudDatabase::user()
{
    // A known user is returned without touching the store again. Failures are not remembered, so
    // the next call tries the file once more.
    if (m_user)
        return *m_user;
    CloudResult<QString> made = m_store.localUser();
    if (!made) {
        // The app has no service operator to read a log: the message says which file and why.
        return CloudError {
            CloudError::Kind::serviceUnavailable,
            QStringLiteral("The gallery database %1 could not be opened: %2").arg(m_filePath, made.error().description)
        };
    }
    m_user = *made;
    return *m_user;
}

QCoro::Task<CloudResult<CloudAccountStatus>> EmbeddedCloudDatabase::accountStatus()
{
    const CloudResult<QString> me = user();
    if (!me)
        co_return me.error();
    co_return CloudAccountStatus::available;
}

QCoro::Task<CloudResult<QString>> EmbeddedCloudDatabase::currentUserRecordName()
{
    co_return user();
}

QCoro::Task<CloudResult<CloudRecord>> EmbeddedCloudDatabase::save(CloudRecord record)
{
    const CloudResult<QString> me = user();
    if (!me)
        co_return me.error();
    // The local user's name goes along as the one doing the save.
    co_return m_store.save(record, *me);
}

QCoro::Task<CloudResult<CloudRecord>> EmbeddedCloudDatabase::fetch(QString recordName)
{
    const CloudResult<QString> me = user();
    if (!me)
        co_return me.error();
    co_return m_store.fetch(recordName);
}

QCoro::Task<CloudResult<QList<CloudRecordResult>>> EmbeddedCloudDatabase::query(CloudQuery query)
{
    const CloudResult<QString> me = user();
    if (!me)
        co_return me.error();
    CloudResult<QList<CloudRecord>> answer = m_store.query(query);
    if (!answer)
        co_return answer.error();
    // The store answers plain records, while the interface wants a result for each record, so
    // every one is moved into a successful result. A failure here concerns the query as a whole.
    QList<CloudRecordResult> out;
    out.reserve(answer->size());
    for (CloudRecord& record : *answer)
        out.append(CloudRecordResult(std::move(record)));
    co_return out;
}

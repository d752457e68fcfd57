#include "embeddedclouddatabase.h"

#include "embeddedcloudworker.h"

#include <QCoro/QCoroFuture>

EmbeddedCloudDatabase::EmbeddedCloudDatabase(const QString& filePath)
    : m_filePath(filePath)
    , m_worker(new EmbeddedCloudWorker)
{
    m_thread.setObjectName(QStringLiteral("tavio-gallery-sql"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, path = m_filePath] { worker->open(path); }, Qt::QueuedConnection);
}

EmbeddedCloudDatabase::~EmbeddedCloudDatabase()
{
    // Posted behind every call already queued, so each of them still gets its answer.
    QMetaObject::invokeMethod(
        m_worker,
        [worker = m_worker] {
            worker->close();
            QThread::currentThread()->quit();
        },
        Qt::QueuedConnection);
    m_thread.wait();
    delete m_worker;
}

template <typename R>
QFuture<R> EmbeddedCloudDatabase::run(std::function<R(EmbeddedCloudWorker&)> job)
{
    auto promise = std::make_shared<QPromise<R>>();
    QFuture<R> future = promise->future();
    promise->start();
    QMetaObject::invokeMethod(
        m_worker,
        [promise, job = std::move(job), worker = m_worker] {
            promise->addResult(job(*worker));
            promise->finish();
        },
        Qt::QueuedConnection);
    return future;
}

QCoro::Task<CloudResult<CloudAccountStatus>> EmbeddedCloudDatabase::accountStatus()
{
    co_return co_await run<CloudResult<CloudAccountStatus>>([](EmbeddedCloudWorker& w) { return w.accountStatus(); });
}

QCoro::Task<CloudResult<QString>> EmbeddedCloudDatabase::currentUserRecordName()
{
    co_return co_await run<CloudResult<QString>>([](EmbeddedCloudWorker& w) { return w.userRecordName(); });
}

QCoro::Task<CloudResult<CloudRecord>> EmbeddedCloudDatabase::save(CloudRecord record)
{
    co_return co_await run<CloudResult<CloudRecord>>([record = std::move(record)](EmbeddedCloudWorker& w) { return w.save(record); });
}

QCoro::Task<CloudResult<CloudRecord>> EmbeddedCloudDatabase::fetch(QString recordName)
{
    co_return co_await run<CloudResult<CloudRecord>>([name = std::move(recordName)](EmbeddedCloudWorker& w) { return w.fetch(name); });
}

QCoro::Task<CloudResult<QList<CloudRecordResult>>> EmbeddedCloudDatabase::query(CloudQuery query)
{
    co_return co_await run<CloudResult<QList<CloudRecordResult>>>(
        [query = std::move(query)](EmbeddedCloudWorker& w) { return w.query(query); });
}

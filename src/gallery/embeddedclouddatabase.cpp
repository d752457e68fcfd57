#include "embeddedclouddatabase.h"

#include "embeddedcloudworker.h"

#include <QCoro/QCoroFuture>

EmbeddedCloudDatabase::EmbeddedCloudDatabase(const QString& filePath, Threading threading)
    : m_filePath(filePath)
    , m_threading(threading)
{
    if (m_threading == Threading::callingThread)
        return;
    m_worker = new EmbeddedCloudWorker;
    m_thread.setObjectName(QStringLiteral("tavio-gallery-sql"));
    m_worker->moveToThread(&m_thread);
    m_thread.start();
    QMetaObject::invokeMethod(m_worker, [worker = m_worker, path = m_filePath] { worker->open(path); }, Qt::QueuedConnection);
}

EmbeddedCloudDatabase::~EmbeddedCloudDatabase()
{
    if (m_threading == Threading::callingThread) {
        delete m_worker;
        return;
    }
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

EmbeddedCloudWorker* EmbeddedCloudDatabase::localWorker()
{
    if (m_threading != Threading::callingThread)
        return nullptr;
    if (!m_worker) {
        m_worker = new EmbeddedCloudWorker;
        m_worker->open(m_filePath);
    }
    Q_ASSERT(m_worker->thread() == QThread::currentThread());
    return m_worker;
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

template <typename R>
QCoro::Task<R> EmbeddedCloudDatabase::perform(std::function<R(EmbeddedCloudWorker&)> job)
{
    if (EmbeddedCloudWorker* local = localWorker())
        co_return job(*local);
    // The future is a local, never a temporary inside the co_await: GCC 12 destroys a lambda temporary of a
    // co_await expression twice.
    auto future = run<R>(std::move(job));
    auto result = co_await future;
    co_return result;
}

QCoro::Task<CloudResult<CloudAccountStatus>> EmbeddedCloudDatabase::accountStatus()
{
    return perform<CloudResult<CloudAccountStatus>>([](EmbeddedCloudWorker& w) { return w.accountStatus(); });
}

QCoro::Task<CloudResult<QString>> EmbeddedCloudDatabase::currentUserRecordName()
{
    return perform<CloudResult<QString>>([](EmbeddedCloudWorker& w) { return w.userRecordName(); });
}

QCoro::Task<CloudResult<CloudRecord>> EmbeddedCloudDatabase::save(CloudRecord record)
{
    return perform<CloudResult<CloudRecord>>([record = std::move(record)](EmbeddedCloudWorker& w) { return w.save(record); });
}

QCoro::Task<CloudResult<CloudRecord>> EmbeddedCloudDatabase::fetch(QString recordName)
{
    return perform<CloudResult<CloudRecord>>([name = std::move(recordName)](EmbeddedCloudWorker& w) { return w.fetch(name); });
}

QCoro::Task<CloudResult<QList<CloudRecordResult>>> EmbeddedCloudDatabase::query(CloudQuery query)
{
    return perform<CloudResult<QList<CloudRecordResult>>>(
        [query = std::move(query)](EmbeddedCloudWorker& w) { return w.query(query); });
}

QCoro::Task<CloudResult<QHash<QString, qint64>>> EmbeddedCloudDatabase::countByField(QString recordType, QString field, QStringList values, int limit)
{
    return perform<CloudResult<QHash<QString, qint64>>>(
        [recordType = std::move(recordType), field = std::move(field), values = std::move(values), limit](EmbeddedCloudWorker& w) {
            return w.countByField(recordType, field, values, limit);
        });
}

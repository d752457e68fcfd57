/*
 * Stands between a test and a real CloudDatabase so that the test can watch the calls and make
 * some fail. Each override first notes the call in the Log, then awaits the inner database and
 * hands on its answer unchanged, unless save or query is told to fail. The Log is shared by
 * pointer, so whoever built it can read the notes and switch failures while the wrapper owns the
 * inner database.
 */
#pragma once

#include "clouddatabase.h"

#include <QAtomicInt>
#include <QList>
#include <QMutex>
#include <QThread>

#include <memory>

// Passes every call to a real database, notes which thread made it, and can fail chosen calls.
class RecordingDatabase final : public CloudDatabase
{
public:
    struct Log
    {
        // Guards the thread list only; the counters are atomic. Take it when reading threads while
        // calls may still run.
        QMutex mutex;
        QList<QThread*> threads;
        QAtomicInt calls = 0;
        QAtomicInt queries = 0;
        QAtomicInt failQueries = 0; // how many of the next queries fail as a whole
        bool failSaves = false;

        void note()
        {
            QMutexLocker lock(&mutex);
            threads.append(QThread::currentThread());
            calls.ref();
        }
    };

    RecordingDatabase(std::unique_ptr<CloudDatabase> inner, std::shared_ptr<Log> log)
        : m_inner(std::move(inner))
        , m_log(std::move(log))
    { }

    QCoro::Task<CloudResult<CloudAccountStatus>> accountStatus() override
    {
        m_log->note();
        auto result = co_await m_inner->accountStatus();
        co_return result;
    }
    QCoro::Task<CloudResult<QString>> currentUserRecordName() override
    {
        m_log->note();
        auto result = co_await m_inner->currentUserRecordName();
        co_return result;
    }
    QCoro::Task<CloudResult<CloudRecord>> save(CloudRecord record) override
    {
        m_log->note();
        // Answers before the inner database sees the record, so nothing is stored. The flag stays
        // on until it is cleared.
        if (m_log->failSaves)
            co_return CloudError { CloudError::Kind::networkFailure,
                QStringLiteral("The gallery service did not answer.") };
        auto result = co_await m_inner->save(std::move(record));
        co_return result;
    }
    QCoro::Task<CloudResult<CloudRecord>> fetch(QString recordName) override
    {
        m_log->note();
        auto result = co_await m_inner->fetch(std::move(recordName));
        co_return result;
    }
    QCoro::Task<CloudResult<QList<CloudRecordResult>>> query(CloudQuery query) override
    {
        m_log->note();
        m_log->queries.ref();
        // With failQueries at 2, two queries in a row fail and the third reaches the inner
        // database. Failed ones still count in calls and queries.
        if (m_log->failQueries.loadRelaxed() > 0) {
            m_log->failQueries.deref();
            co_return CloudError { CloudError::Kind::serviceUnavailable, QStringLiteral("Query failed for the test.") };
        }
        auto result = co_await m_inner->query(std::move(query));
        co_return result;
    }

private:
    std::unique_ptr<CloudDatabase> m_inner;
    std::shared_ptr<Log> m_log;
};

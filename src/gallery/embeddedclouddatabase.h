#pragma once

#include "clouddatabase.h"

#include <QFuture>
#include <QPromise>
#include <QThread>

#include <functional>
#include <memory>

class EmbeddedCloudWorker;

//! The cloud database of one machine: records in a SQLite file. Several instances (or app instances) may
//! share one file; saves are checked against change tags.
class EmbeddedCloudDatabase final : public CloudDatabase
{
public:
    enum class Threading {
        workerThread, //!< SQL on a thread of its own; any thread with an event loop may call
        callingThread, //!< SQL right on the calling thread, which must be one thread and never the main one
    };

    //! Opens (creating or migrating) the database at `filePath`; errors surface on each call.
    explicit EmbeddedCloudDatabase(const QString& filePath, Threading threading = Threading::workerThread);
    //! Finishes every call already started, then closes the file.
    ~EmbeddedCloudDatabase() override;
    EmbeddedCloudDatabase(const EmbeddedCloudDatabase&) = delete;
    EmbeddedCloudDatabase& operator=(const EmbeddedCloudDatabase&) = delete;

    static constexpr const char* fileName = "gallery.sqlite";
    //! The schema version this code writes; a file with a newer one is refused, never touched.
    static constexpr int schemaVersion = 1;
    //! The largest stored form of a record's fields that is written or read; larger rows are left out of queries.
    static constexpr qsizetype maxRecordBytes = 1024 * 1024;

    [[nodiscard]] QString filePath() const { return m_filePath; }

    QCoro::Task<CloudResult<CloudAccountStatus>> accountStatus() override;
    QCoro::Task<CloudResult<QString>> currentUserRecordName() override;
    QCoro::Task<CloudResult<CloudRecord>> save(CloudRecord record) override;
    QCoro::Task<CloudResult<CloudRecord>> fetch(QString recordName) override;
    QCoro::Task<CloudResult<QList<CloudRecordResult>>> query(CloudQuery query) override;

private:
    template <typename R>
    QFuture<R> run(std::function<R(EmbeddedCloudWorker&)> job);
    //! Runs `job` on the calling thread or queues it to the worker thread, by the threading mode.
    template <typename R>
    QCoro::Task<R> perform(std::function<R(EmbeddedCloudWorker&)> job);
    //! The worker of the calling-thread mode, opened on first use; nullptr in the worker-thread mode.
    [[nodiscard]] EmbeddedCloudWorker* localWorker();

    QString m_filePath;
    Threading m_threading;
    QThread m_thread;
    EmbeddedCloudWorker* m_worker = nullptr;
};

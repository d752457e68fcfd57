#pragma once

#include "clouddatabase.h"
#include "cloudstorage.h"

#include <optional>

//! The cloud database of one machine: the service's record store over a SQLite file, with the same rules and
//! exact counters, and one local user. Several instances (or app instances) may share one file. Calls run
//! their SQL on the calling thread, which must be one thread for the life of the instance.
class EmbeddedCloudDatabase final : public CloudDatabase
{
public:
    //! Opens (creating or migrating) the database at `filePath` on first use; errors surface on each call.
    explicit EmbeddedCloudDatabase(const QString& filePath);
    ~EmbeddedCloudDatabase() override = default;
    EmbeddedCloudDatabase(const EmbeddedCloudDatabase&) = delete;
    EmbeddedCloudDatabase& operator=(const EmbeddedCloudDatabase&) = delete;

    static constexpr const char* fileName = "gallery.sqlite";

    [[nodiscard]] QString filePath() const { return m_filePath; }

    QCoro::Task<CloudResult<CloudAccountStatus>> accountStatus() override;
    QCoro::Task<CloudResult<QString>> currentUserRecordName() override;
    QCoro::Task<CloudResult<CloudRecord>> save(CloudRecord record) override;
    QCoro::Task<CloudResult<CloudRecord>> fetch(QString recordName) override;
    QCoro::Task<CloudResult<QList<CloudRecordResult>>> query(CloudQuery query) override;

private:
    //! The local user, read once; an error names the file and why it cannot be used.
    CloudResult<QString> user();

    QString m_filePath;
    CloudStorage m_store;
    std::optional<QString> m_user;
};

#pragma once

#include "clouddatabase.h"

#include <QHash>
#include <QObject>
#include <QSqlDatabase>
#include <QSqlQuery>

#include <memory>
#include <optional>

//! The SQL side of EmbeddedCloudDatabase: lives on its worker thread, every call synchronous.
class EmbeddedCloudWorker : public QObject
{
    Q_OBJECT
public:
    EmbeddedCloudWorker() = default;
    ~EmbeddedCloudWorker() override;

    void open(const QString& filePath);
    void close();

    [[nodiscard]] CloudResult<CloudAccountStatus> accountStatus() const;
    [[nodiscard]] CloudResult<QString> userRecordName() const;
    [[nodiscard]] CloudResult<CloudRecord> save(const CloudRecord& record);
    [[nodiscard]] CloudResult<CloudRecord> fetch(const QString& recordName);
    [[nodiscard]] CloudResult<QList<CloudRecordResult>> query(const CloudQuery& query);
    [[nodiscard]] CloudResult<QHash<QString, qint64>> countByField(const QString& recordType, const QString& field, const QStringList& values, int limit);

    //! The SQL text `query` runs, with its values as bound parameters; nothing when the query is malformed.
    [[nodiscard]] static std::optional<QString> querySql(const CloudQuery& query, CloudError* error = nullptr);

    //! The stored forms of a record's fields: `fields` a JSON object for SQL, `body` the typed bytes reads decode.
    [[nodiscard]] static std::optional<CloudError> encodeFields(const CloudRecord& record, QByteArray& fields, QByteArray& body);

private:
    bool migrate();
    bool ensureUserRecordName();
    [[nodiscard]] QSqlQuery* statement(const QString& sql);
    [[nodiscard]] CloudError storageError(const QString& what, const QSqlQuery& query) const;

    QString m_connection;
    QSqlDatabase m_db;
    std::optional<CloudError> m_openError = CloudError { CloudError::Kind::serviceUnavailable, QStringLiteral("The gallery database is not open.") };
    QString m_userRecordName;
    QHash<QString, std::shared_ptr<QSqlQuery>> m_statements;
};

#pragma once

#include "clouddatabase.h"

#include <nlohmann/json.hpp>

#include <QNetworkAccessManager>
#include <QPointer>
#include <QUrl>

#include <memory>

class CredentialShare;
class KeychainCall;

//! The public database served by tavio-cloud over HTTP(S) JSON. The device registers on first use (once,
//! however many calls wait for it) and keeps its credential in the OS keychain only; without a usable keychain
//! the account is not available. A credential the service no longer knows (its database was replaced) is
//! replaced by registering again, once, and the call is retried.
class RemoteCloudDatabase : public CloudDatabase
{
public:
    //! `keychainService` names the keychain entry, so tests can keep theirs apart from the user's.
    explicit RemoteCloudDatabase(const QUrl& endpoint, const QString& keychainService = QStringLiteral("Tavio cloud"));
    //! Ends every call still waiting, as close() does.
    ~RemoteCloudDatabase() override;
    //! Ends every call still waiting with closedError(), on this thread and before returning; later calls fail at once.
    void close() override;
    [[nodiscard]] static CloudError closedError();

    //! Requests that take longer than this in all fail with a networkFailure error, however steadily bytes arrive.
    void setTimeout(int milliseconds) { m_timeoutMs = milliseconds; }
    //! Answers larger than this are refused before they are read whole.
    static constexpr qint64 maxAnswerBytes = 4 * 1024 * 1024;
    //! Arrays and objects nested deeper than this make an answer unreadable.
    static constexpr int maxAnswerDepth = 64;
    //! The longest stored credential used; a longer one, or one with characters a bearer token cannot hold, is refused.
    static constexpr qsizetype maxCredentialLength = 512;
    //! Whether `text` can go into an Authorization header as a bearer token.
    [[nodiscard]] static bool isBearerToken(const QString& text);
    [[nodiscard]] QUrl endpoint() const { return m_endpoint; }

    QCoro::Task<CloudResult<CloudAccountStatus>> accountStatus() override;
    QCoro::Task<CloudResult<QString>> currentUserRecordName() override;
    QCoro::Task<CloudResult<CloudRecord>> save(CloudRecord record) override;
    QCoro::Task<CloudResult<CloudRecord>> fetch(QString recordName) override;
    QCoro::Task<CloudResult<QList<CloudRecordResult>>> query(CloudQuery query) override;

private:
    struct Reply
    {
        int status = 0;
        nlohmann::json body;
    };
    QCoro::Task<CloudResult<Reply>> request(QString path, std::optional<nlohmann::json> body, bool authorized);
    //! The service's answer to a credential it does not know.
    [[nodiscard]] static bool refusesCredential(const CloudResult<Reply>& reply);
    QCoro::Task<CloudResult<Reply>> send(
        QString path, std::optional<nlohmann::json> body, std::optional<QString> secret);
    //! The stored credential, registering this device first when there is none.
    QCoro::Task<CloudResult<QString>> credential();
    //! A new credential in place of `refused`, unless another call replaced it already.
    QCoro::Task<CloudResult<QString>> renewCredential(QString refused);
    //! One acquisition at a time: every call that needs a credential meanwhile waits for this one's.
    QCoro::Task<CloudResult<QString>> shareAcquisition(bool registerAnew);
    QCoro::Task<CloudResult<QString>> acquire(bool registerAnew);
    QCoro::Task<std::unique_ptr<KeychainCall>> runKeychainJob(bool write, QString secret);
    QCoro::Task<CloudResult<std::optional<QString>>> readKeychain();
    QCoro::Task<CloudResult<Done>> writeKeychain(QString secret);

    QUrl m_endpoint;
    QString m_keychainService;
    int m_timeoutMs = 15000;
    std::unique_ptr<QNetworkAccessManager> m_network;
    QString m_credential;
    std::shared_ptr<CredentialShare> m_acquiring;
    bool m_renewalRefused = false; //!< a credential registered anew was refused too: do not register again
    //! The keychain calls waiting, as its children; made with the database, so it lives on the thread that made it.
    std::unique_ptr<QObject> m_keychainCalls = std::make_unique<QObject>();
    bool m_closed = false;
};

#pragma once

#include <QLockFile>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>

class QLocalServer;
class QLocalSocket;

//! One running app per user and data folder. The first launch listens on a local socket named from the data
//! folder, in the user's private runtime folder; a later launch hands its arguments to it and ends.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Claim {
        primary, //!< no instance runs: this process is it, once `listen()` has been called
        handedOver, //!< the running instance took the arguments
    };

    //! `dataDirectory` names the instance; `runtimeDirectory` holds its socket and lock (a private folder).
    SingleInstance(const QString& dataDirectory, const QString& runtimeDirectory, QObject* parent = nullptr);
    ~SingleInstance() override;

    //! Hands `arguments` to the running instance, or claims this process as the instance. Holds the claim's lock
    //! until `listen()`, so two launches at once agree on one instance. Blocks at most `timeoutMs` for each step.
    Claim claim(const QStringList& arguments, int timeoutMs = 10000);
    //! Starts taking hand-overs, replacing a socket a killed instance left behind; releases the claim's lock.
    //! False when the socket cannot be made (the app then runs alone).
    bool listen();

    [[nodiscard]] QString socketPath() const { return m_socketPath; }
    //! Why the last claim or listen went wrong; empty when it did not.
    [[nodiscard]] QString errorString() const { return m_error; }

    //! The user's runtime folder (XDG_RUNTIME_DIR), made private in the temporary folder when unset or unusable,
    //! and exported so that Qt agrees with it. Call before the application object exists.
    static QString ensureRuntimeDirectory();

    //! The longest hand-over accepted, in bytes.
    static constexpr qsizetype maxMessageBytes = 1 << 20;

Q_SIGNALS:
    //! A later launch handed these arguments over (possibly none: it only asks to be shown).
    void argumentsReceived(const QStringList& arguments);

private:
    void accept();
    void readFrom(QLocalSocket* socket);

    QString m_socketPath;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer* m_server = nullptr;
    QString m_error;
};

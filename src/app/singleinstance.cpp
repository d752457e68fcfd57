/*
 * Lets a later launch pass its arguments to the running one over a local socket. The caller runs
 * claim first and, when that returns primary, listen; the lock taken in claim is held between the
 * two so that another launch does not slip in. The running side collects bytes per connection in
 * readFrom until a newline, emits the arguments and then answers, which ends the exchange.
 * Messages are one line of JSON.
 */
#include "singleinstance.h"

#include "runtimefolder.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLocalServer>
#include <QLocalSocket>

#include <sys/stat.h>
#include <unistd.h>

namespace {

// Both sides share this: claim compares the whole answer with it, newline included.
constexpr char reply[] = "ok\n";

} // namespace

SingleInstance::SingleInstance(const QString& dataDirectory, const QString& runtimeDirectory, QObject* parent)
    : QObject(parent)
{
    // Resolves symbolic links and relative parts, so different spellings of one folder give the
    // same socket. The result is empty when the folder does not exist, and then the cleaned path
    // is used.
    const QString canonical = QFileInfo(dataDirectory).canonicalFilePath();
    const QByteArray key = QFile::encodeName(canonical.isEmpty() ? QDir::cleanPath(dataDirectory) : canonical);
    // Twenty hexadecimal digits keep the name short, as the system limits a socket path to roughly
    // a hundred bytes.
    const QString id = QString::fromLatin1(QCryptographicHash::hash(key, QCryptographicHash::Sha256).toHex().left(20));
    m_socketPath = runtimeDirectory + QStringLiteral("/tavio-") + id;
}

SingleInstance::~SingleInstance() = default;

QString SingleInstance::ensureRuntimeDirectory()
{
    return RuntimeFolder::ensure();
}

SingleInstance::Claim SingleInstance::claim(const QStringList& arguments, int timeoutMs)
{
    m_error.clear();
    m_lock = std::make_unique<QLockFile>(m_socketPath + QStringLiteral(".lock"));
    // A lock left by a killed launch is taken over: QLockFile sees that its process is gone.
    if (!m_lock->tryLock(timeoutMs))
        m_error = QStringLiteral("another launch holds %1").arg(m_lock->fileName());

    QLocalSocket socket;
    socket.connectToServer(m_socketPath);
    // Nobody listens, so this launch becomes the instance. The lock stays held until listen has
    // made the socket.
    if (!socket.waitForConnected(timeoutMs))
        return Claim::primary;

    // Compact JSON escapes line breaks inside strings, so the newline appended below can only mean
    // the end of the message.
    QByteArray message = QJsonDocument(QJsonArray::fromStringList(arguments)).toJson(QJsonDocument::Compact);
    message.append('\n');
    socket.write(message);
    QByteArray answer;
    socket.waitForBytesWritten(timeoutMs);
    // The answer may come in pieces. The timeout applies to each wait, not to the loop as a whole.
    while (!answer.endsWith('\n') && socket.waitForReadyRead(timeoutMs))
        answer += socket.readAll();
    if (answer != reply) {
        // Connected but never answered: that instance is stuck, so this one runs instead.
        m_error = QStringLiteral("the running instance did not answer");
        return Claim::primary;
    }
    m_lock.reset();
    return Claim::handedOver;
}

bool SingleInstance::listen()
{
    m_server = new QLocalServer(this);
    m_server->setSocketOptions(QLocalServer::UserAccessOption);
    connect(m_server, &QLocalServer::newConnection, this, &SingleInstance::accept);
    // Nothing answered on the socket under the lock, so a file there is left from a killed instance.
    QLocalServer::removeServer(m_socketPath);
    const bool listening = m_server->listen(m_socketPath);
    if (!listening)
        m_error = m_server->errorString();
    // Released only after the attempt to listen, so a launch waiting for the lock finds the socket
    // when it connects.
    m_lock.reset();
    return listening;
}

void SingleInstance::accept()
{
    // One signal can stand for several waiting connections, so the queue is emptied.
    while (QLocalSocket* socket = m_server->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] { readFrom(socket); });
        // Bytes may have arrived before readyRead was connected, and no signal would follow for
        // them.
        readFrom(socket);
    }
}

void SingleInstance::readFrom(QLocalSocket* socket)
{
    // The unfinished part is kept on the socket itself, so connections do not mix: ["a" is stored,
    // and a later ] with a newline completes it.
    QByteArray buffer = socket->property("buffer").toByteArray() + socket->readAll();
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0) {
        if (buffer.size() > maxMessageBytes)
            socket->abort();
        else
            socket->setProperty("buffer", buffer);
        return;
    }
    const QJsonDocument document = QJsonDocument::fromJson(buffer.left(end));
    socket->setProperty("buffer", QByteArray());
    if (!document.isArray()) {
        socket->abort();
        return;
    }
    QStringList arguments;
    for (const auto& value : document.array()) {
        // Elements that are not strings are skipped; an empty list is still emitted and answered.
        if (value.isString())
            arguments.append(value.toString());
    }
    // Answered once applied, so that the later launch ends only when its links have taken effect.
    Q_EMIT argumentsReceived(arguments);
    socket->write(reply);
    socket->flush();
    // Closes once pending bytes are written, so the answer is not cut off; the disconnected signal
    // then deletes the socket.
    socket->disconnectFromServer();
}

#include "cloudserver.h"

#include "cloudservice.h"

#include <QPointer>
#include <QSet>
#include <QSslServer>
#include <QThread>
#include <QTimer>

#include <sys/socket.h>
#include <unistd.h>

#include <type_traits>

namespace {

// One connection's deadlines: a kept-alive connection may sit idle for a while, but once a request has
// begun its headers and then its body must arrive in time, so a half-sent request cannot hold a
// connection (and its share of a serving thread) for long.
class ConnectionWatch : public QObject
{
public:
    ConnectionWatch(QTcpSocket* socket, const CloudServerSettings& settings)
        : QObject(socket)
        , m_socket(socket)
        , m_settings(settings)
    {
        m_timer.setSingleShot(true);
        connect(&m_timer, &QTimer::timeout, this, [this] { m_socket->abort(); });
        // Connected before the HTTP server's own reader, so this sees each chunk before it is consumed.
        connect(socket, &QIODevice::readyRead, this, &ConnectionWatch::sawBytes);
        answered();
    }

    void answered()
    {
        m_phase = Phase::idle;
        m_tail.clear();
        m_timer.start(m_settings.idleTimeoutMs);
    }
    [[nodiscard]] bool isIdle() const { return m_phase == Phase::idle && m_socket->bytesToWrite() == 0; }

private:
    enum class Phase { idle, headers, body };

    void sawBytes()
    {
        if (m_phase == Phase::body)
            return;
        if (m_phase == Phase::idle) {
            m_phase = Phase::headers;
            m_timer.start(m_settings.headerTimeoutMs);
        }
        const QByteArray seen = m_tail + m_socket->peek(m_socket->bytesAvailable());
        if (seen.contains("\r\n\r\n")) {
            m_phase = Phase::body;
            m_timer.start(m_settings.bodyTimeoutMs);
        } else {
            m_tail = seen.right(3);
        }
    }

    QTcpSocket* m_socket;
    const CloudServerSettings& m_settings;
    QTimer m_timer;
    Phase m_phase = Phase::idle;
    QByteArray m_tail;
};

// A server that never listens: the accepting thread hands it connections, which it then offers to the
// HTTP server as its own. With TLS the handshake runs here, on the serving thread.
template <typename Base>
class HandoffServer : public Base
{
public:
    std::function<void(QTcpSocket*)> adopt;

    void take(qintptr descriptor) { this->incomingConnection(descriptor); }

protected:
    void incomingConnection(qintptr descriptor) override
    {
        if constexpr (std::is_same_v<Base, QSslServer>) {
            Base::incomingConnection(descriptor);
        } else {
            auto* socket = new QTcpSocket(this);
            if (!socket->setSocketDescriptor(descriptor)) {
                ::close(int(descriptor));
                delete socket;
                return;
            }
            adopt(socket);
            this->addPendingConnection(socket);
        }
    }
};

} // namespace

//! One serving thread: its CloudService, the connections it was handed and how it stops.
class ServingThread : public QObject
{
public:
    ServingThread(CloudStorage* storage, AbuseLimits* limits, const CloudServerSettings& settings, std::function<void(QHostAddress)> released)
        : m_storage(storage)
        , m_settings(settings)
        , m_released(std::move(released))
    {
        moveToThread(&m_thread);
        m_thread.start();
        // Everything of the thread is made on it, so that its sockets and timers belong to it.
        QMetaObject::invokeMethod(this, [this, storage, limits] { setUp(storage, limits); }, Qt::BlockingQueuedConnection);
    }

    void setUp(CloudStorage* storage, AbuseLimits* limits)
    {
        const CloudServerSettings& settings = m_settings;
        m_service = new CloudService(storage, limits, this);
        QObject::connect(m_service, &CloudService::answered, this, [this](QTcpSocket* socket) {
            if (ConnectionWatch* watch = m_sockets.value(socket))
                watch->answered();
            if (m_stopping)
                socket->disconnectFromHost();
        });
        const auto adopt = [this](QTcpSocket* socket) { watch(socket); };
        if (settings.tls) {
            auto* server = new HandoffServer<QSslServer>();
            server->setParent(m_service);
            server->setSslConfiguration(*settings.tls);
            QObject::connect(server, &QSslServer::startedEncryptionHandshake, this, adopt);
            m_take = [server](qintptr d) { server->take(d); };
            bindHandoff(server);
        } else {
            auto* server = new HandoffServer<QTcpServer>();
            server->setParent(m_service);
            server->adopt = adopt;
            m_take = [server](qintptr d) { server->take(d); };
            bindHandoff(server);
        }
    }

    void bindHandoff(QTcpServer* server)
    {
        // The HTTP server takes connections only from a listening server: this one listens on a loopback port
        // it never accepts on (a backlog of one, accepting paused), and gets its connections handed over.
        server->setListenBacklogSize(1);
        if (server->listen(QHostAddress::LocalHost, 0))
            server->pauseAccepting();
        m_service->bind(server);
    }

    ~ServingThread() override
    {
        m_thread.quit();
        m_thread.wait();
    }

    void take(qintptr descriptor, const QHostAddress& client)
    {
        QMetaObject::invokeMethod(this, [this, descriptor, client] {
            m_clients.insert(descriptor, client);
            m_take(descriptor);
        });
    }

    //! Asks the thread to stop; `join` then waits for it.
    void beginStop(int graceMs)
    {
        QMetaObject::invokeMethod(this, [this, graceMs] {
            m_stopping = true;
            m_deadline.start();
            m_grace = graceMs;
            finishWhenQuiet();
        });
    }
    bool join(int timeoutMs) { return m_thread.wait(timeoutMs); }

private:
    void watch(QTcpSocket* socket)
    {
        m_sockets.insert(socket, new ConnectionWatch(socket, m_settings));
        const QHostAddress client = m_clients.take(socket->socketDescriptor());
        QObject::connect(socket, &QAbstractSocket::disconnected, socket, &QObject::deleteLater);
        QObject::connect(socket, &QObject::destroyed, this, [this, socket, client] {
            m_sockets.remove(socket);
            m_released(client);
        });
    }

    void finishWhenQuiet()
    {
        for (auto it = m_sockets.cbegin(); it != m_sockets.cend(); ++it) {
            if (it.value()->isIdle())
                it.key()->disconnectFromHost();
        }
        if (!m_sockets.isEmpty() && m_deadline.elapsed() < m_grace) {
            QTimer::singleShot(20, this, [this] { finishWhenQuiet(); });
            return;
        }
        for (QTcpSocket* socket : m_sockets.keys())
            socket->abort();
        // The service and its sockets go on this thread, and so does this thread's database connection.
        delete m_service;
        m_service = nullptr;
        m_storage->closeThisThread();
        m_thread.quit();
    }

    CloudStorage* m_storage;
    const CloudServerSettings& m_settings;
    std::function<void(QHostAddress)> m_released;
    CloudService* m_service;
    std::function<void(qintptr)> m_take;
    QHash<qintptr, QHostAddress> m_clients;
    QHash<QTcpSocket*, ConnectionWatch*> m_sockets;
    bool m_stopping = false;
    QElapsedTimer m_deadline;
    int m_grace = 0;
    QThread m_thread;
};

class CloudServer::Acceptor : public QTcpServer
{
public:
    explicit Acceptor(CloudServer* server)
        : m_server(server)
    {
    }

protected:
    void incomingConnection(qintptr descriptor) override { m_server->handOff(descriptor); }

private:
    CloudServer* m_server;
};

CloudServer::CloudServer(CloudStorage* storage, AbuseLimits* limits, const CloudServerSettings& settings, QObject* parent)
    : QObject(parent)
    , m_storage(storage)
    , m_limits(limits)
    , m_settings(settings)
{
    if (storage->settings().driver == CloudStorageSettings::Driver::sqlite)
        m_settings.threads = 1;
    m_settings.threads = std::max(1, m_settings.threads);
}

CloudServer::~CloudServer()
{
    stop();
}

bool CloudServer::listen(QString* error)
{
    m_acceptor = std::make_unique<Acceptor>(this);
    m_acceptor->setListenBacklogSize(512);
    if (!m_acceptor->listen(m_settings.address, m_settings.port)) {
        if (error)
            *error = m_acceptor->errorString();
        return false;
    }
    m_load = std::make_unique<std::atomic<int>[]>(size_t(m_settings.threads));
    for (int i = 0; i < m_settings.threads; ++i) {
        m_load[size_t(i)] = 0;
        QPointer<CloudServer> self(this);
        m_threads.push_back(std::make_unique<ServingThread>(m_storage, m_limits, m_settings, [self, i](QHostAddress client) {
            // Counted back on the accepting thread, which alone reads the counts.
            QMetaObject::invokeMethod(self, [self, i, client] {
                if (self)
                    self->released(client, i);
            });
        }));
    }
    return true;
}

quint16 CloudServer::port() const
{
    return m_acceptor ? m_acceptor->serverPort() : 0;
}

void CloudServer::handOff(qintptr descriptor)
{
    sockaddr_storage peer {};
    socklen_t length = sizeof(peer);
    QHostAddress client;
    if (::getpeername(int(descriptor), reinterpret_cast<sockaddr*>(&peer), &length) == 0)
        client = QHostAddress(reinterpret_cast<const sockaddr*>(&peer));
    int& open = m_perAddress[client];
    if (m_stopped || (m_settings.maxConnectionsPerAddress > 0 && open >= m_settings.maxConnectionsPerAddress)) {
        if (open == 0)
            m_perAddress.remove(client);
        ::close(int(descriptor));
        return;
    }
    ++open;
    // The thread with the fewest open connections: an even spread keeps one thread's queue from being the tail.
    int best = 0;
    for (int i = 1; i < m_settings.threads; ++i) {
        if (m_load[size_t(i)] < m_load[size_t(best)])
            best = i;
    }
    ++m_load[size_t(best)];
    m_threads[size_t(best)]->take(descriptor, client);
}

void CloudServer::released(const QHostAddress& client, int thread)
{
    --m_load[size_t(thread)];
    auto it = m_perAddress.find(client);
    if (it != m_perAddress.end() && --*it <= 0)
        m_perAddress.erase(it);
}

void CloudServer::stop(int graceMs)
{
    if (m_stopped)
        return;
    m_stopped = true;
    if (m_acceptor)
        m_acceptor->close();
    for (auto& thread : m_threads)
        thread->beginStop(graceMs);
    for (auto& thread : m_threads)
        thread->join(graceMs + 5000);
    m_threads.clear();
}

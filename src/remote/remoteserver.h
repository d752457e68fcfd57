#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QObject>

#include <functional>
#include <memory>
#include <thread>

//! One HTTP request that passed the server's framing, size, Host and Origin checks.
struct RemoteRequest
{
    QByteArray method;
    QByteArray path; //!< the target without its query
    QByteArray authorization; //!< the Authorization header as sent
    QByteArray body;
};

struct RemoteReply
{
    int status = 200;
    QByteArray contentType = "application/json";
    QByteArray body;
};

//! The remote control's HTTP and WebSocket server (Boost.Beast over Asio on a thread of its own). The network
//! thread only frames and screens requests; every request and message is handed to this object's thread, where
//! the handlers run, and replies go back the other way. Nothing of the network thread touches a Qt object.
class RemoteServer : public QObject
{
    Q_OBJECT

public:
    static constexpr std::size_t maxHeaderBytes = 8 * 1024;
    static constexpr std::size_t maxBodyBytes = 16 * 1024;
    static constexpr std::size_t maxMessageBytes = 16 * 1024;
    static constexpr int maxConnections = 64;

    explicit RemoteServer(QObject* parent = nullptr);
    ~RemoteServer() override;

    //! Listens on every address on `port` (0: one the system picks, the same for all); false with `error()` set
    //! when any address cannot be bound, nothing then listening.
    bool start(const QList<QHostAddress>& addresses, quint16 port);
    //! Closes the port and every connection; returns once the network thread has ended.
    void stop();
    [[nodiscard]] bool isRunning() const { return m_thread.joinable(); }
    [[nodiscard]] quint16 port() const { return m_port; }
    [[nodiscard]] QString error() const { return m_error; }

    //! Runs on this object's thread for each screened request.
    std::function<RemoteReply(const RemoteRequest&)> httpHandler;
    //! Runs on this object's thread for each text message of a WebSocket.
    std::function<void(quint64 socket, const QByteArray& message)> messageHandler;

    // Callable from this object's thread; a socket that has gone is ignored.
    void send(quint64 socket, const QByteArray& text);
    void sendBinary(quint64 socket, const QByteArray& data);
    //! Closes the socket with a policy close frame, at once.
    void close(quint64 socket);

Q_SIGNALS:
    void socketOpened(quint64 socket);
    void socketClosed(quint64 socket);

public:
    struct Core;

private:
    std::shared_ptr<Core> m_core;
    std::thread m_thread;
    quint16 m_port = 0;
    QString m_error;
};

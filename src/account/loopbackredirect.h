#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class QTcpSocket;

//! The browser's way back into the app during a sign-in: an HTTP listener on 127.0.0.1 at a port the system
//! picks. It takes exactly one request, `GET /?...&state=<expected>`, answers the browser with a short page
//! and closes; anything else (other paths, other methods, another sign-in's state) is turned away and it
//! keeps waiting.
class LoopbackRedirect : public QObject
{
    Q_OBJECT

public:
    //! Longest request head it reads; a longer one is dropped.
    static constexpr qsizetype maxRequestBytes = 16 * 1024;

    explicit LoopbackRedirect(QString expectedState, QObject* parent = nullptr);
    ~LoopbackRedirect() override;

    //! Starts listening; false when no port could be had.
    bool listen();
    //! "http://127.0.0.1:<port>/"
    [[nodiscard]] QUrl redirectUri() const;
    [[nodiscard]] bool isListening() const { return m_server.isListening(); }

    //! The query of the awaited redirect, or nothing when `limit` passed first. The listener is closed either way.
    QCoro::Task<std::optional<QUrlQuery>> wait(std::chrono::milliseconds limit);

    //! Stops listening and drops every open connection.
    void close();

Q_SIGNALS:
    void received(const QUrlQuery& query);

private:
    void accept(QTcpSocket* socket);
    void handle(QTcpSocket* socket);
    static void answer(QTcpSocket* socket, int status, const QByteArray& reason, const QString& text);

    QString m_expectedState;
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    std::optional<QUrlQuery> m_result;
};

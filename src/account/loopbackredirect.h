#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QTcpServer>
#include <QUrl>
#include <QUrlQuery>

#include <QCoro/QCoroTask>

#include <chrono>
#include <optional>

class QTcpSocket;

//! The browser's way back into the app during a sign-in: an HTTP listener on 127.0.0.1 at a port the system
//! picks. It takes exactly one request, `GET /?...&state=<expected>`, and closes; anything else (other paths,
//! other methods, another sign-in's state) is turned away and it keeps waiting. The browser's page for the
//! taken request waits for finish(), so it tells how the sign-in ended.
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

    //! How the sign-in ended, for the browser's page.
    enum class Outcome { signedIn, canceled, failed };

    //! The query of the awaited redirect, or nothing when `limit` passed first or cancel() was called. The
    //! listener is closed either way.
    QCoro::Task<std::optional<QUrlQuery>> wait(std::chrono::milliseconds limit);
    //! Ends a wait at once, with nothing.
    void cancel();
    [[nodiscard]] bool wasCanceled() const { return m_canceled; }
    //! Answers the browser that brought the redirect; a redirect never finished is answered as failed.
    void finish(Outcome outcome);

    //! Stops listening and drops every open connection except the taken one.
    void close();

Q_SIGNALS:
    void received(const QUrlQuery& query);
    void ended();

private:
    void accept(QTcpSocket* socket);
    void handle(QTcpSocket* socket);
    static void answer(QTcpSocket* socket, int status, const QByteArray& reason, const QString& text);

    QString m_expectedState;
    QTcpServer m_server;
    QHash<QTcpSocket*, QByteArray> m_buffers;
    std::optional<QUrlQuery> m_result;
    QPointer<QTcpSocket> m_taken; //!< the browser waiting for its page
    bool m_canceled = false;
};

/*
 * Waits on a local port for the browser's redirect and hands over its query, holding that
 * browser's connection open until the outcome is known. Each connection collects bytes in
 * m_buffers until its request head is complete; the first request with the expected state goes
 * into m_result and its socket into m_taken, and the ended signal then resumes wait(). The order
 * of use is listen(), redirectUri(), wait(), finish().
 */
#include "loopbackredirect.h"

#include <QHostAddress>
#include <QTcpSocket>
#include <QTimer>

#include <QCoro/QCoroSignal>

LoopbackRedirect::LoopbackRedirect(QString expectedState, QObject* parent)
    : QObject(parent)
    , m_expectedState(std::move(expectedState))
{
    // One signal can stand for several pending connections, so the queue is drained each time.
    connect(&m_server, &QTcpServer::newConnection, this, [this] {
        while (QTcpSocket* socket = m_server.nextPendingConnection())
            accept(socket);
    });
}

LoopbackRedirect::~LoopbackRedirect()
{
    // Does nothing if finish() was already called, because m_taken is null by then.
    finish(Outcome::failed);
    close();
}

bool LoopbackRedirect::listen()
{
    // The IPv4 literal, not "localhost": the browser must not resolve the name to another interface.
    return m_server.listen(QHostAddress::LocalHost, 0);
}

QUrl LoopbackRedirect::redirectUri() const
{
    // The port is known only once listen() has succeeded; before that serverPort() is 0.
    return QUrl(QStringLiteral("http://127.0.0.1:%1/").arg(m_server.serverPort()));
}

void LoopbackRedirect::close()
{
    m_server.close();
    // The keys are copied and the map emptied first, and each socket is disconnected from this
    // object, because abort() can emit disconnected at once and its handler changes the same map.
    // The taken socket is no longer in the map, which is why it survives.
    const auto sockets = m_buffers.keys();
    m_buffers.clear();
    for (QTcpSocket* socket : sockets) {
        socket->disconnect(this);
        socket->abort();
        socket->deleteLater();
    }
}

void LoopbackRedirect::accept(QTcpSocket* socket)
{
    if (m_result) {
        socket->abort();
        socket->deleteLater();
        return;
    }
    m_buffers.insert(socket, {});
    connect(socket, &QTcpSocket::readyRead, this, [this, socket] { handle(socket); });
    connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
        // Removal succeeds only while the socket is still tracked; once handle() has taken it out
        // of the map, its deletion is arranged elsewhere.
        if (m_buffers.remove(socket))
            socket->deleteLater();
    });
}

void LoopbackRedirect::answer(QTcpSocket* socket, int status, const QByteArray& reason, const QString& text)
{
    const QByteArray body = "<!doctype html><html><head><meta charset=\"utf-8\"><title>Tavio</title></head>"
                            "<body style=\"font-family: sans-serif; background: #000; color: #fff; padding: 2em\"><p>"
        + text.toHtmlEscaped().toUtf8() + "</p></body></html>";
    socket->write("HTTP/1.1 " + QByteArray::number(status) + ' ' + reason
        + "\r\nContent-Type: text/html; charset=utf-8\r\nCache-Control: no-store\r\nConnection: close\r\n"
          "Content-Length: "
        + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    // The page outlives the listener: the socket goes once the browser has it, or after a while regardless.
    socket->setParent(nullptr);
    // The socket is the timer's context, so the timer lapses if the socket is deleted sooner.
    QTimer::singleShot(std::chrono::seconds(10), socket, [socket] {
        socket->abort();
        socket->deleteLater();
    });
    // Unlike abort(), this sends the bytes still waiting before it closes.
    socket->disconnectFromHost();
}

void LoopbackRedirect::handle(QTcpSocket* socket)
{
    auto buffer = m_buffers.find(socket);
    if (buffer == m_buffers.end() || m_result)
        return;
    // A request head may arrive in several pieces, so they are gathered until the blank line that
    // ends it.
    buffer->append(socket->readAll());
    const qsizetype end = buffer->indexOf("\r\n\r\n");
    if (end < 0) {
        if (buffer->size() > maxRequestBytes) {
            m_buffers.erase(buffer);
            socket->abort();
            socket->deleteLater();
        }
        return;
    }
    // The copy is capped one byte above the limit: a head of 20000 bytes is cut to 16385, which
    // still fails the size check below.
    const QByteArray head = buffer->left(qMin(end, maxRequestBytes + 1));
    // With the buffer gone, the handler set in accept() no longer deletes this socket, so the new
    // connection below takes that over.
    m_buffers.erase(buffer);
    disconnect(socket, &QTcpSocket::readyRead, this, nullptr);
    connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
    if (head.size() > maxRequestBytes) {
        socket->abort();
        return;
    }

    // A request without header fields has no line break left in its head, so the whole head is the
    // request line.
    const qsizetype lineEnd = head.indexOf("\r\n");
    const QList<QByteArray> requestLine = (lineEnd < 0 ? head : head.left(lineEnd)).split(' ');
    if (requestLine.size() != 3 || !requestLine[2].startsWith("HTTP/1.")) {
        answer(socket, 400, "Bad Request", QStringLiteral("This is not a request Tavio understands."));
        return;
    }
    const QUrl target = QUrl::fromEncoded(requestLine[1], QUrl::StrictMode);
    if (requestLine[0] != "GET" || !target.isValid() || target.path() != QStringLiteral("/") || target.hasFragment()) {
        answer(socket, 404, "Not Found", QStringLiteral("Nothing here."));
        return;
    }
    const QUrlQuery query(target);
    // An empty expected state matches nothing; otherwise a request without the parameter would
    // compare equal to it.
    if (m_expectedState.isEmpty()
        || query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded) != m_expectedState) {
        answer(socket, 400, "Bad Request", QStringLiteral("This is not the sign-in Tavio is waiting for."));
        return;
    }

    // Stored before the signals go out, so a slot that calls cancel() or wait() already finds the
    // redirect taken.
    m_result = query;
    m_taken = socket;
    // The one redirect is taken, so nothing else gets in.
    m_server.close();
    const auto others = m_buffers.keys();
    m_buffers.clear();
    for (QTcpSocket* other : others) {
        other->disconnect(this);
        other->abort();
        other->deleteLater();
    }
    Q_EMIT received(query);
    Q_EMIT ended();
}

void LoopbackRedirect::finish(Outcome outcome)
{
    // Null means no redirect was taken, it was already answered, or the browser hung up and its
    // socket was deleted.
    if (!m_taken)
        return;
    QTcpSocket* socket = m_taken;
    m_taken = nullptr;
    switch (outcome) {
    case Outcome::signedIn:
        answer(socket, 200, "OK", QStringLiteral("You can close this window and return to Tavio."));
        break;
    case Outcome::canceled:
        answer(socket, 200, "OK", QStringLiteral("Sign-in was cancelled. You can close this window."));
        break;
    case Outcome::failed:
        answer(socket, 200, "OK", QStringLiteral("Sign-in failed. Tavio shows why; you can close this window."));
        break;
    }
}

void LoopbackRedirect::cancel()
{
    if (m_result || m_canceled)
        return;
    // Set before ended is emitted, so that the resumed wait() returns nothing.
    m_canceled = true;
    close();
    Q_EMIT ended();
}

QCoro::Task<std::optional<QUrlQuery>> LoopbackRedirect::wait(std::chrono::milliseconds limit)
{
    // If the redirect or a cancel came earlier, ended has already been emitted and waiting for it
    // would only run into the limit.
    if (!m_result && !m_canceled)
        co_await qCoro(this, &LoopbackRedirect::ended, limit);
    close();
    co_return m_canceled ? std::nullopt : m_result;
}

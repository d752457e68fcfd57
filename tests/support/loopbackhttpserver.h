#pragma once

#include <QByteArray>
#include <QHash>
#include <QHostAddress>
#include <QList>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include <functional>

//! A small HTTP/1.1 server on 127.0.0.1 for import tests: fixed answers by request target, every
//! request recorded, and large bodies produced piece by piece so a client that stops early shows.
class LoopbackHttpServer : public QObject
{
public:
    struct Request
    {
        QByteArray method;
        QByteArray target; //!< path and query as sent
        QHash<QByteArray, QByteArray> headers; //!< names lower-cased
        QByteArray body; //!< as long as its Content-Length says
    };
    struct Response
    {
        int status = 200;
        QList<std::pair<QByteArray, QByteArray>> headers;
        QByteArray body;
        qint64 size = -1; //!< when larger than body: that many bytes, body first and zeros after
        bool declareLength = true; //!< without it the end of the connection ends the body
        int dripMs = 0; //!< when set, the body goes out one byte per this many milliseconds
    };
    using Handler = std::function<Response(const Request&)>;

    LoopbackHttpServer()
    {
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    bool listen() { return m_server.listen(QHostAddress::LocalHost, 0); }
    [[nodiscard]] quint16 port() const { return m_server.serverPort(); }
    //! "http://127.0.0.1:PORT"
    [[nodiscard]] QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(port()); }

    //! Answers requests whose path (without query) or whole target is `target`.
    void route(const QByteArray& target, Handler handler) { m_routes.emplace(target, std::move(handler)); }
    void route(const QByteArray& target, const Response& response)
    {
        m_routes.insert(target, [response](const Request&) { return response; });
    }

    [[nodiscard]] const QList<Request>& requests() const { return m_requests; }
    //! Body bytes handed to sockets for responses with a `size`, summed.
    [[nodiscard]] qint64 streamedBodyBytes() const { return m_streamed; }
    //! Connections not yet closed, by either side; zero once every client has hung up.
    [[nodiscard]] int openConnections() const { return m_open; }

private:
    static QByteArray reason(int status)
    {
        switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 307:
            return "Temporary Redirect";
        case 308:
            return "Permanent Redirect";
        case 404:
            return "Not Found";
        default:
            return "Status";
        }
    }

    void serve(QTcpSocket* socket)
    {
        auto* buffer = new QByteArray;
        ++m_open;
        connect(socket, &QTcpSocket::disconnected, socket, [this, socket, buffer] {
            --m_open;
            delete buffer;
            socket->deleteLater();
        });
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket, buffer] {
            buffer->append(socket->readAll());
            const qsizetype end = buffer->indexOf("\r\n\r\n");
            if (end < 0)
                return;
            Request request;
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.target = first.value(1);
            for (qsizetype i = 1; i < lines.size(); ++i) {
                const qsizetype colon = lines[i].indexOf(':');
                if (colon > 0)
                    request.headers.insert(lines[i].left(colon).trimmed().toLower(), lines[i].mid(colon + 1).trimmed());
            }
            const qsizetype length = request.headers.value("content-length").toLongLong();
            if (buffer->size() - end - 4 < length)
                return;
            request.body = buffer->mid(end + 4, length);
            buffer->clear();
            disconnect(socket, &QTcpSocket::readyRead, socket, nullptr);
            m_requests.append(request);
            respond(socket, request);
        });
    }

    void respond(QTcpSocket* socket, const Request& request)
    {
        auto it = m_routes.constFind(request.target);
        if (it == m_routes.cend())
            it = m_routes.constFind(request.target.left(request.target.indexOf('?')));
        Response response = it != m_routes.cend() ? (*it)(request) : Response { 404, {}, "not here", -1, true };
        const qint64 total = std::max<qint64>(response.size, response.body.size());

        QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reason(response.status) + "\r\n";
        for (const auto& [name, value] : response.headers)
            head += name + ": " + value + "\r\n";
        if (response.declareLength)
            head += "Content-Length: " + QByteArray::number(total) + "\r\n";
        head += "Connection: close\r\n\r\n";
        socket->write(head);

        if (response.dripMs > 0) {
            auto* drip = new QTimer(socket);
            auto* next = new qsizetype(0);
            connect(socket, &QObject::destroyed, socket, [next] { delete next; });
            connect(drip, &QTimer::timeout, socket, [socket, drip, next, body = response.body] {
                if (*next >= body.size()) {
                    drip->stop();
                    socket->disconnectFromHost();
                    return;
                }
                socket->write(body.mid((*next)++, 1));
            });
            drip->start(response.dripMs);
            return;
        }
        if (response.size <= response.body.size()) {
            socket->write(response.body);
            socket->disconnectFromHost();
            return;
        }
        // Produce the body as the client takes it, so how much it took before hanging up is known.
        auto* sent = new qint64(0);
        const QByteArray firstPart = response.body;
        auto pump = [this, socket, sent, total, firstPart] {
            constexpr qint64 chunk = 64 * 1024;
            while (*sent < total && socket->bytesToWrite() < 4 * chunk
                && socket->state() == QAbstractSocket::ConnectedState) {
                QByteArray piece;
                if (*sent < firstPart.size())
                    piece = firstPart.mid(*sent, chunk);
                else
                    piece = QByteArray(int(std::min(chunk, total - *sent)), '\0');
                socket->write(piece);
                *sent += piece.size();
                m_streamed += piece.size();
            }
            if (*sent >= total)
                socket->disconnectFromHost();
        };
        connect(socket, &QTcpSocket::bytesWritten, socket, pump);
        connect(socket, &QObject::destroyed, socket, [sent] { delete sent; });
        pump();
    }

    QTcpServer m_server;
    QHash<QByteArray, Handler> m_routes;
    QList<Request> m_requests;
    qint64 m_streamed = 0;
    int m_open = 0;
};

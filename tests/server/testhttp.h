#pragma once

#include <nlohmann/json.hpp>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTcpSocket>
#include <QTimer>

//! One answer of the service as a test sees it.
struct HttpAnswer
{
    int status = 0;
    QByteArray raw;
    nlohmann::json body;
    int retryAfter = 0; //!< the Retry-After header, 0 when there is none
};

//! Sends one request and waits for its answer (status 0: no answer within `timeoutMs`).
inline HttpAnswer httpCall(QNetworkAccessManager& network, const QByteArray& method, const QUrl& url,
    const QByteArray& body = {}, const QByteArray& credential = {}, int timeoutMs = 10000,
    const QByteArray& scheme = "Bearer")
{
    QNetworkRequest request(url);
    request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
    request.setTransferTimeout(timeoutMs);
    if (!credential.isEmpty())
        request.setRawHeader("Authorization", scheme + ' ' + credential);
    QNetworkReply* reply = network.sendCustomRequest(request, method, body);
    QEventLoop loop;
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    loop.exec();
    HttpAnswer answer;
    answer.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    answer.raw = reply->readAll();
    answer.retryAfter = reply->rawHeader("Retry-After").toInt();
    answer.body = nlohmann::json::parse(answer.raw.toStdString(), nullptr, false);
    reply->deleteLater();
    return answer;
}

//! What came back for bytes written as they are on one connection.
struct RawAnswer
{
    int status = 0; //!< of the first answer; 0 when none came
    nlohmann::json body; //!< of the first answer
    int answers = 0; //!< status lines seen: more than one means the bytes held a second request
    bool closed = false; //!< the service closed the connection after answering
};

//! Writes `bytes` to the service on 127.0.0.1:`port`, reads until the service closes the connection or,
//! when it keeps it, until `waitMs` pass after the first whole answer. Runs the event loop meanwhile.
inline RawAnswer rawHttp(quint16 port, const QByteArray& bytes, int waitMs = 500)
{
    RawAnswer out;
    QTcpSocket socket;
    socket.connectToHost(QHostAddress::LocalHost, port);
    if (!socket.waitForConnected(5000))
        return out;
    socket.write(bytes);
    QByteArray got;
    QElapsedTimer clock;
    clock.start();
    qint64 wholeAt = -1;
    while (clock.elapsed() < 10000) {
        if (socket.state() != QAbstractSocket::ConnectedState) {
            out.closed = true;
            break;
        }
        if (wholeAt < 0) {
            const qsizetype headEnd = got.indexOf("\r\n\r\n");
            const qsizetype lengthAt = got.toLower().indexOf("content-length:");
            if (headEnd > 0 && lengthAt > 0 && lengthAt < headEnd) {
                const qsizetype lineEnd = got.indexOf("\r\n", lengthAt);
                if (got.size() >= headEnd + 4 + got.mid(lengthAt + 15, lineEnd - lengthAt - 15).trimmed().toLongLong())
                    wholeAt = clock.elapsed();
            }
        } else if (clock.elapsed() - wholeAt > waitMs) {
            break;
        }
        QEventLoop loop;
        QTimer::singleShot(20, &loop, &QEventLoop::quit);
        loop.exec();
        got += socket.readAll();
    }
    got += socket.readAll();
    // Answer after answer: a head, then as many bytes of body as its Content-Length says.
    for (qsizetype at = 0; got.mid(at).startsWith("HTTP/1.");) {
        const qsizetype headEnd = got.indexOf("\r\n\r\n", at);
        if (headEnd < 0)
            break;
        const QByteArray head = got.mid(at, headEnd - at).toLower();
        const qsizetype lengthAt = head.indexOf("\r\ncontent-length:");
        const qsizetype length = lengthAt < 0
            ? 0
            : head.mid(lengthAt + 17, head.indexOf("\r\n", lengthAt + 2) - lengthAt - 17).trimmed().toLongLong();
        if (++out.answers == 1) {
            out.status = got.mid(at + 9, 3).toInt();
            out.body = nlohmann::json::parse(got.mid(headEnd + 4, length).toStdString(), nullptr, false);
        }
        at = headEnd + 4 + length;
    }
    return out;
}

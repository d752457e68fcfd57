#pragma once

#include <nlohmann/json.hpp>

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

//! One answer of the service as a test sees it.
struct HttpAnswer {
    int status = 0;
    QByteArray raw;
    nlohmann::json body;
    int retryAfter = 0; //!< the Retry-After header, 0 when there is none
};

//! Sends one request and waits for its answer (status 0: no answer within `timeoutMs`).
inline HttpAnswer httpCall(QNetworkAccessManager& network, const QByteArray& method, const QUrl& url, const QByteArray& body = {},
    const QByteArray& credential = {}, int timeoutMs = 10000, const QByteArray& scheme = "Bearer")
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

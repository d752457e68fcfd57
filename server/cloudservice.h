#pragma once

#include "abuselimits.h"
#include "cloudstorage.h"

#include <QAbstractHttpServer>
#include <QHostAddress>

#include <memory>

//! The HTTP JSON face of the gallery records: registration, account, save, fetch and query. Requests are
//! read, served and answered on the thread the service lives on, with that thread's database connection;
//! CloudServer runs one per serving thread.
class CloudService : public QAbstractHttpServer
{
    friend struct CloudServiceRoutes;
    Q_OBJECT
public:
    //! `limits` is shared by the services of one process.
    CloudService(CloudStorage* storage, AbuseLimits* limits, QObject* parent = nullptr);

    //! Bodies above this size are refused with 413.
    static constexpr qsizetype maxBodySize = 1024 * 1024;

    struct Request {
        QByteArray method;
        QString path;
        QByteArray body;
        QByteArray authorization;
        QHostAddress client;
    };
    struct Response {
        int status = 200;
        QByteArray body;
        int retryAfterSeconds = 0; //!< above 0: sent as Retry-After
        std::shared_ptr<void> slot; //!< kept until the answer has left, when it is a large one
    };
    //! Serves one request synchronously. Never throws.
    [[nodiscard]] Response serve(const Request& request);

Q_SIGNALS:
    //! The answer to a request on `socket` has been handed to the socket.
    void answered(QTcpSocket* socket);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    Response route(const Request& request);
    Response health(const Request& request);
    Response registerDevice(const Request& request);
    Response accountStatus(const Request& request);
    Response accountUser(const Request& request);
    Response save(const Request& request);
    Response fetch(const Request& request);
    Response query(const Request& request);
    //! The caller's user record name, or the error that answers the request.
    CloudResult<QString> caller(const Request& request);

    CloudStorage* m_storage;
    AbuseLimits* m_limits;
};

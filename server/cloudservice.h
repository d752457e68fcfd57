#pragma once

#include "abuselimits.h"
#include "cloudstorage.h"

#include <QHostAddress>

#include <memory>

//! The HTTP JSON face of the gallery records: registration, account, save, fetch and query. Requests are
//! read, served and answered on the thread the service lives on, with that thread's database connection;
//! CloudServer runs one per serving thread.
class CloudService
{
    friend struct CloudServiceRoutes;

public:
    //! `limits` is shared by the services of one process.
    CloudService(CloudStorage* storage, AbuseLimits* limits);

    //! Bodies above this size are refused with 413.
    static constexpr qsizetype maxBodySize = 1024 * 1024;

    struct Request
    {
        QByteArray method;
        QString path;
        QByteArray body;
        QByteArray authorization;
        QHostAddress client;
    };
    struct Response
    {
        int status = 200;
        QByteArray body;
        int retryAfterSeconds = 0; //!< above 0: sent as Retry-After
        std::shared_ptr<void> slot; //!< kept until the answer has left, when it is a large one
    };
    //! Serves one request synchronously. Never throws.
    [[nodiscard]] Response serve(const Request& request);
    //! The answer to a request refused before it could be read whole: 400 (malformed framing), 413 (body too
    //! large) or 431 (request line and headers too large).
    [[nodiscard]] static Response refusal(int status);
    //! `path` when it is one of the routes, otherwise "-": what a log line may show of a request's path.
    [[nodiscard]] static QByteArray routeName(const QString& path);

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

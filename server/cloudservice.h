#pragma once

#include "cloudstorage.h"

#include <QAbstractHttpServer>
#include <QThreadPool>

//! The HTTP JSON face of the gallery records: registration, account, save, fetch and query.
//! Requests are parsed and answered on the calling thread's event loop and served by a small pool
//! of workers, each with its own database connection.
class CloudService : public QAbstractHttpServer
{
    Q_OBJECT
public:
    //! `workers` threads serve requests; SQLite is always served by one.
    explicit CloudService(CloudStorage* storage, int workers = 8, QObject* parent = nullptr);
    ~CloudService() override;

    //! Bodies above this size are refused with 413.
    static constexpr qsizetype maxBodySize = 1024 * 1024;

    struct Response {
        int status = 200;
        QByteArray body;
    };
    //! Serves one request synchronously; the HTTP layer runs it on a worker.
    [[nodiscard]] Response serve(const QByteArray& method, const QString& path, const QByteArray& body, const QByteArray& authorization);

protected:
    bool handleRequest(const QHttpServerRequest& request, QTcpSocket* socket) override;
    void missingHandler(const QHttpServerRequest& request, QTcpSocket* socket) override;

private:
    CloudStorage* m_storage;
    QThreadPool m_pool;
};

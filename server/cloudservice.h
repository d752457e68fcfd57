#pragma once

#include "cloudstorage.h"

#include <QAbstractHttpServer>
#include <QThreadPool>

//! The HTTP JSON face of the gallery records: registration, account, save, fetch and query.
//! Requests are parsed and answered on the thread the service lives on, and served either by a small
//! pool of workers or (workers = 0) right there; every serving thread has its own database connection.
class CloudService : public QAbstractHttpServer
{
    Q_OBJECT
public:
    //! `workers` threads serve requests, 0 serves them on this thread; SQLite is always served by one.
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
    bool m_inline = false;
};

#pragma once

#include "abuselimits.h"
#include "cloudstorage.h"

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QObject>
#include <QSslConfiguration>
#include <QTcpServer>

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

//! How the service listens and serves.
struct CloudServerSettings {
    QHostAddress address { QHostAddress::LocalHost };
    quint16 port = 0; //!< 0 picks a free one; port() tells which
    int threads = 8; //!< serving threads, each with its own database connection; SQLite uses one
    std::optional<QSslConfiguration> tls;
    int maxConnectionsPerAddress = 64; //!< further connections from one address are closed at once
    int idleTimeoutMs = 60000; //!< a kept-alive connection with no request in it
    int headerTimeoutMs = 10000; //!< from a request's first byte to the end of its headers
    int bodyTimeoutMs = 30000; //!< from the end of the headers to the end of the body
};

class ServingThread;

//! The service as it runs: one listening socket on this thread hands every new connection to the serving
//! thread with the fewest open ones, where a CloudService reads, serves and answers it. Tests and the
//! program run exactly this.
class CloudServer : public QObject
{
    Q_OBJECT
public:
    CloudServer(CloudStorage* storage, AbuseLimits* limits, const CloudServerSettings& settings, QObject* parent = nullptr);
    //! Stops, if that has not happened yet.
    ~CloudServer() override;

    //! Starts listening and the serving threads; false (and `error` set) when the address cannot be bound.
    bool listen(QString* error = nullptr);
    [[nodiscard]] quint16 port() const;
    //! Stops accepting, lets requests in flight finish for up to `graceMs`, closes every connection and the
    //! serving threads' database connections, and joins the threads.
    void stop(int graceMs = 5000);

private:
    class Acceptor;
    void handOff(qintptr descriptor);
    void released(const QHostAddress& client, int thread);

    CloudStorage* m_storage;
    AbuseLimits* m_limits;
    CloudServerSettings m_settings;
    std::unique_ptr<QTcpServer> m_acceptor;
    std::vector<std::unique_ptr<ServingThread>> m_threads;
    std::unique_ptr<std::atomic<int>[]> m_load;
    QHash<QHostAddress, int> m_perAddress;
    bool m_stopped = false;
};

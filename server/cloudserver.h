#pragma once

#include "abuselimits.h"
#include "cloudstorage.h"

#include <QByteArray>
#include <QHostAddress>

#include <memory>
#include <optional>

//! A certificate chain and its private key, both PEM, for HTTPS.
struct CloudTlsSettings
{
    QByteArray certificateChain;
    QByteArray privateKey;
};

//! How the service listens and serves.
struct CloudServerSettings
{
    QHostAddress address { QHostAddress::LocalHost };
    quint16 port = 0; //!< 0 picks a free one; port() tells which
    int threads = 8; //!< serving threads, each with its own database connection; SQLite uses one
    std::optional<CloudTlsSettings> tls;
    //! Open connections from one client network (an IPv4 address, an IPv6 /64); further ones are closed at once.
    int maxConnectionsPerNetwork = 64;
    //! Open connections in all; 0 takes the descriptor limit less room for the databases and files.
    int maxConnections = 0;
    //! Once three quarters of `maxConnections` are open, a network holding this many gets no more; the share
    //! shrinks with the room left, to one at the cap, so that the last connections go to clients holding none.
    int crowdedShare = 8;
    int idleTimeoutMs = 60000; //!< a kept-alive connection with no request in it
    int headerTimeoutMs = 10000; //!< from a request's first byte to the end of its headers
    int bodyTimeoutMs = 30000; //!< from the end of the headers to the end of the body
    bool logRequests = true; //!< one line per request on the tavio.cloud category
};

//! The service as it runs: one accepting thread hands every new connection to the serving thread with the
//! fewest open ones, where it is read, served and answered with that thread's database connection. Tests and
//! the program run exactly this; it needs no event loop of the caller's.
class CloudServer
{
public:
    CloudServer(CloudStorage* storage, AbuseLimits* limits, const CloudServerSettings& settings);
    //! Stops, if that has not happened yet.
    ~CloudServer();
    CloudServer(const CloudServer&) = delete;
    CloudServer& operator=(const CloudServer&) = delete;

    //! Starts listening and the serving threads; an error of one line when the address cannot be bound or the
    //! TLS certificate and key are not usable.
    CloudResult<Done> listen();
    [[nodiscard]] quint16 port() const;
    //! The overall connection cap in force once listening.
    [[nodiscard]] int maxConnections() const;
    //! Stops accepting, lets requests in flight finish for up to `graceMs`, closes every connection and the
    //! serving threads' database connections, and joins the threads.
    void stop(int graceMs = 5000);

    //! Raises this process's soft descriptor limit to its hard one; the limit in force afterwards.
    static int raiseDescriptorLimit();

    class Impl; //!< opaque: the sockets and threads

private:
    std::unique_ptr<Impl> d;
};

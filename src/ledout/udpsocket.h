#pragma once

#include <QByteArray>
#include <QString>

#include <sys/socket.h>

#include "result.h"

#include <optional>

//! A UDP destination: an IPv4 or IPv6 address and a port.
struct UdpAddress
{
    sockaddr_storage storage {};
    socklen_t length = 0;

    //! The address of a numeric host (`192.168.1.20`, `::1`, `fe80::1%eth0`), or nothing for a name.
    [[nodiscard]] static std::optional<UdpAddress> numeric(const QString& host, quint16 port);
    //! The first address of `host`, or why there is none; waits for the resolver, so not on a thread that shows
    //! anything (see `HostLookup`).
    [[nodiscard]] static Result<UdpAddress, QString> resolve(const QString& host, quint16 port);
    [[nodiscard]] int family() const { return storage.ss_family; }
    //! The address without the port, as people write it.
    [[nodiscard]] QString text() const;
};

//! A non-blocking UDP socket: a send never waits for the network.
class UdpSocket
{
public:
    UdpSocket() = default;
    UdpSocket(const UdpSocket&) = delete;
    UdpSocket& operator=(const UdpSocket&) = delete;
    ~UdpSocket();

    //! Opens a socket for `family` (AF_INET or AF_INET6), bound to `port` when given and free (never shared with
    //! another socket); an unbound socket sends from any port. False when no socket can be made.
    bool open(int family, std::optional<quint16> port = std::nullopt);
    [[nodiscard]] bool isOpen() const { return m_fd >= 0; }
    //! Whether the whole datagram went out.
    bool send(const QByteArray& datagram, const UdpAddress& to);
    //! Why the last open or send failed.
    [[nodiscard]] QString errorString() const { return m_error; }

private:
    int m_fd = -1;
    QString m_error;
};

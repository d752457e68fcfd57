/*
 * Turns host names into socket addresses and sends datagrams to them without blocking. Both ways
 * of making an address share one lookup and differ in its flags: one takes numeric hosts alone,
 * the other may wait for the resolver. A socket has to be opened before it can send. Both steps
 * leave their reason in m_error on failure, and a later success does not clear it, so read it just
 * after a false return.
 */
#include "udpsocket.h"

#include <netdb.h>
#include <netinet/in.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace {

// The system's messages come in the locale's encoding, hence the local 8-bit conversion.
QString systemError(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// Both callers add AI_NUMERICSERV, so the port, passed as decimal digits, is not looked up as a
// service name.
Result<UdpAddress, QString> lookUp(const QString& host, quint16 port, int flags)
{
    addrinfo hints {};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_DGRAM;
    hints.ai_flags = flags;
    addrinfo* found = nullptr;
    const int status = ::getaddrinfo(host.toUtf8().constData(), QByteArray::number(port).constData(), &hints, &found);
    if (status != 0) {
        // The words people know from every Qt program for a name no resolver has.
        if (status == EAI_NONAME || status == EAI_FAIL || status == EAI_NODATA)
            return QStringLiteral("Host not found");
        // EAI_SYSTEM means that the real reason is in errno; the other codes have their own texts.
        return status == EAI_SYSTEM ? systemError(errno) : QString::fromLocal8Bit(::gai_strerror(status));
    }
    std::optional<UdpAddress> first;
    // Keeps the resolver's order and takes the first IPv4 or IPv6 entry. It is copied because the
    // list is freed below, and the length test keeps the copy inside the storage.
    for (const addrinfo* a = found; a && !first; a = a->ai_next) {
        if ((a->ai_family == AF_INET || a->ai_family == AF_INET6) && a->ai_addrlen <= sizeof(sockaddr_storage)) {
            UdpAddress address;
            std::memcpy(&address.storage, a->ai_addr, a->ai_addrlen);
            address.length = a->ai_addrlen;
            first = address;
        }
    }
    ::freeaddrinfo(found);
    if (!first)
        return QStringLiteral("Host not found");
    return *first;
}

} // namespace

// A failure of any kind becomes nothing and its reason is dropped, so a caller can go on to
// resolve the name.
std::optional<UdpAddress> UdpAddress::numeric(const QString& host, quint16 port)
{
    if (host.isEmpty())
        return std::nullopt;
    auto answer = lookUp(host, port, AI_NUMERICHOST | AI_NUMERICSERV);
    return answer ? std::optional<UdpAddress>(*answer) : std::nullopt;
}

// AI_ADDRCONFIG leaves out address families this machine has no configured address for.
Result<UdpAddress, QString> UdpAddress::resolve(const QString& host, quint16 port)
{
    return lookUp(host, port, AI_ADDRCONFIG | AI_NUMERICSERV);
}

QString UdpAddress::text() const
{
    // NI_NUMERICHOST avoids a reverse lookup. An address that was not filled in has length 0 and
    // gives an empty string.
    char host[NI_MAXHOST] = {};
    if (::getnameinfo(
            reinterpret_cast<const sockaddr*>(&storage), length, host, sizeof host, nullptr, 0, NI_NUMERICHOST)
        != 0)
        return {};
    return QString::fromLatin1(host);
}

UdpSocket::~UdpSocket()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

// An open socket is closed first, which also frees its port for the new bind. If the new one
// cannot be made, the object is left closed.
bool UdpSocket::open(int family, std::optional<quint16> port)
{
    if (m_fd >= 0) {
        ::close(m_fd);
        m_fd = -1;
    }
    // SOCK_CLOEXEC keeps programs started by this one from inheriting the descriptor.
    m_fd = ::socket(family, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, IPPROTO_UDP);
    if (m_fd < 0) {
        m_error = systemError(errno);
        return false;
    }
    if (port) {
        sockaddr_storage any {};
        socklen_t length = 0;
        // Any family other than AF_INET6 is bound as IPv4. Ports and addresses go in network byte
        // order, hence htons and htonl.
        if (family == AF_INET6) {
            auto* in6 = reinterpret_cast<sockaddr_in6*>(&any);
            in6->sin6_family = AF_INET6;
            in6->sin6_addr = in6addr_any;
            in6->sin6_port = htons(*port);
            length = sizeof(sockaddr_in6);
        } else {
            auto* in = reinterpret_cast<sockaddr_in*>(&any);
            in->sin_family = AF_INET;
            in->sin_addr.s_addr = htonl(INADDR_ANY);
            in->sin_port = htons(*port);
            length = sizeof(sockaddr_in);
        }
        // Taken or refused: the socket stays unbound and sends from any port.
        [[maybe_unused]] const int bound = ::bind(m_fd, reinterpret_cast<const sockaddr*>(&any), length);
    }
    return true;
}

bool UdpSocket::send(const QByteArray& datagram, const UdpAddress& to)
{
    if (m_fd < 0) {
        m_error = QStringLiteral("the socket is not open");
        return false;
    }
    // When the send buffer is full this fails at once instead of waiting; the datagram is not
    // queued for another try.
    const ssize_t sent = ::sendto(m_fd, datagram.constData(), std::size_t(datagram.size()), MSG_NOSIGNAL,
        reinterpret_cast<const sockaddr*>(&to.storage), to.length);
    if (sent == datagram.size())
        return true;
    m_error = sent < 0 ? systemError(errno) : QStringLiteral("the datagram was cut short");
    return false;
}

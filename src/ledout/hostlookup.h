#pragma once

#include "udpsocket.h"

#include <QString>

#include <functional>
#include <memory>

class QObject;

//! Looks a host name up on a thread of its own, so that a slow resolver never holds up the caller's thread. The
//! answer (the first address, or why there is none) arrives on the thread that owns `context`, and never once
//! the lookup is destroyed.
class HostLookup
{
public:
    using Answer = Result<UdpAddress, QString>;

    HostLookup() = default;
    HostLookup(const HostLookup&) = delete;
    HostLookup& operator=(const HostLookup&) = delete;
    ~HostLookup();

    void start(const QString& host, quint16 port, QObject* context, std::function<void(const Answer&)> done);

private:
    struct Pending;
    std::shared_ptr<Pending> m_pending;
};

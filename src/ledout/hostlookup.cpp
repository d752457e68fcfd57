#include "hostlookup.h"

#include <QMetaObject>
#include <QObject>

#include <mutex>
#include <system_error>
#include <thread>

struct HostLookup::Pending
{
    std::mutex mutex;
    bool wanted = true;
};

HostLookup::~HostLookup()
{
    if (!m_pending)
        return;
    // Waits for an answer being handed over right now, so none is handed over once this returns.
    const std::lock_guard lock(m_pending->mutex);
    m_pending->wanted = false;
}

void HostLookup::start(const QString& host, quint16 port, QObject* context, std::function<void(const Answer&)> done)
{
    if (m_pending) {
        const std::lock_guard lock(m_pending->mutex);
        m_pending->wanted = false;
    }
    m_pending = std::make_shared<Pending>();
    auto lookup = [pending = m_pending, host, port, context, done]() mutable {
        Answer answer = UdpAddress::resolve(host, port);
        const std::lock_guard lock(pending->mutex);
        if (!pending->wanted)
            return;
        // Queued while the owner cannot go away, so the call is dropped with the context if it goes first.
        QMetaObject::invokeMethod(
            context,
            [pending, answer = std::move(answer), done = std::move(done)] {
                bool wanted = false;
                {
                    const std::lock_guard lock(pending->mutex);
                    wanted = pending->wanted;
                }
                if (wanted)
                    done(answer);
            },
            Qt::QueuedConnection);
    };
    try {
        std::thread(std::move(lookup)).detach();
    } catch (const std::system_error& error) {
        // No thread to spare: said as the lookup's failure, still later on the caller's thread.
        QMetaObject::invokeMethod(
            context,
            [pending = m_pending, done = std::move(done), why = QString::fromLocal8Bit(error.what())] {
                if (pending->wanted)
                    done(why);
            },
            Qt::QueuedConnection);
    }
}

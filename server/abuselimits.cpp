#include "abuselimits.h"

#include <QElapsedTimer>

#include <cmath>

namespace {

constexpr qint64 minuteMs = 60 * 1000;
constexpr qint64 dayMs = 24 * 60 * minuteMs;
// Beyond this many remembered clients, those whose buckets have filled up again are forgotten.
constexpr qsizetype rememberedClients = 100000;

// One client address; an IPv6 host usually owns a whole /64, so that is one client.
QByteArray clientKey(const QHostAddress& address)
{
    bool v4 = false;
    const quint32 ip4 = address.toIPv4Address(&v4);
    if (v4)
        return QByteArray::number(ip4);
    const Q_IPV6ADDR ip6 = address.toIPv6Address();
    return QByteArray(reinterpret_cast<const char*>(ip6.c), 8).toHex();
}

} // namespace

AbuseLimits::AbuseLimits(const AbuseLimitSettings& settings, Clock clock)
    : m_settings(settings)
    , m_clock(std::move(clock))
{
    if (!m_clock) {
        auto timer = std::make_shared<QElapsedTimer>();
        timer->start();
        // Starts a day in, so that a bucket's first use is never "in the future" of its creation.
        m_clock = [timer] { return timer->elapsed() + dayMs; };
    }
}

bool AbuseLimits::refill(Bucket& bucket, int capacity, qint64 periodMs, qint64 now, int* waitSeconds) const
{
    if (capacity <= 0)
        return true;
    const double perMs = double(capacity) / double(periodMs);
    if (bucket.tokens < 0)
        bucket.tokens = capacity;
    else
        bucket.tokens = std::min(double(capacity), bucket.tokens + double(now - bucket.at) * perMs);
    bucket.at = now;
    if (bucket.tokens >= 1)
        return true;
    *waitSeconds = std::max(*waitSeconds, int(std::ceil((1 - bucket.tokens) / perMs / 1000.0)));
    return false;
}

int AbuseLimits::admitRegistration(const QHostAddress& client)
{
    if (m_settings.registrationsPerMinute <= 0 && m_settings.registrationsPerDay <= 0)
        return 0;
    QMutexLocker lock(&m_mutex);
    const qint64 now = m_clock();
    if (m_registrations.size() > rememberedClients)
        forgetFullBuckets(now);
    auto& [minute, day] = m_registrations[clientKey(client)];
    int wait = 0;
    const bool inMinute = refill(minute, m_settings.registrationsPerMinute, minuteMs, now, &wait);
    const bool inDay = refill(day, m_settings.registrationsPerDay, dayMs, now, &wait);
    if (!inMinute || !inDay)
        return std::max(wait, 1);
    if (m_settings.registrationsPerMinute > 0)
        minute.tokens -= 1;
    if (m_settings.registrationsPerDay > 0)
        day.tokens -= 1;
    return 0;
}

int AbuseLimits::admitWrite(const QString& user)
{
    if (m_settings.writesPerMinute <= 0)
        return 0;
    QMutexLocker lock(&m_mutex);
    const qint64 now = m_clock();
    if (m_writes.size() > rememberedClients)
        forgetFullBuckets(now);
    Bucket& bucket = m_writes[user];
    int wait = 0;
    if (!refill(bucket, m_settings.writesPerMinute, minuteMs, now, &wait))
        return std::max(wait, 1);
    bucket.tokens -= 1;
    return 0;
}

void AbuseLimits::forgetFullBuckets(qint64 now)
{
    int ignored = 0;
    for (auto it = m_registrations.begin(); it != m_registrations.end();) {
        Bucket minute = it->first;
        Bucket day = it->second;
        const bool full = refill(minute, m_settings.registrationsPerMinute, minuteMs, now, &ignored)
            && minute.tokens >= m_settings.registrationsPerMinute && refill(day, m_settings.registrationsPerDay, dayMs, now, &ignored)
            && day.tokens >= m_settings.registrationsPerDay;
        it = full ? m_registrations.erase(it) : std::next(it);
    }
    for (auto it = m_writes.begin(); it != m_writes.end();) {
        Bucket b = *it;
        const bool full = refill(b, m_settings.writesPerMinute, minuteMs, now, &ignored) && b.tokens >= m_settings.writesPerMinute;
        it = full ? m_writes.erase(it) : std::next(it);
    }
}

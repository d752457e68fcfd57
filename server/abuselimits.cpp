/*
 * Token buckets decide whether a registration or write may go ahead. Both admit methods look up
 * the caller's buckets under the mutex, refill them for the time passed, spend a token if
 * admitted, then let old entries be forgotten. Refilling happens only on use, so no timer or
 * background thread is needed.
 */
#include "abuselimits.h"

#include <QElapsedTimer>

#include <cmath>

namespace {

constexpr qint64 minuteMs = 60 * 1000;
constexpr qint64 dayMs = 24 * 60 * minuteMs;
// One client address; an IPv6 host usually owns a whole /64, so that is one client.
QByteArray clientKey(const QHostAddress& address)
{
    // An IPv4-mapped IPv6 address also converts, so it shares the plain IPv4 client's key. Decimal
    // keys have at most 10 characters and hex keys 16, so the two kinds cannot collide.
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

// With 120 per minute, perMs is 0.002: an empty bucket lacks one token for 500 ms, which rounds up
// to 1 second. waitSeconds is only ever raised, so a caller checking two buckets gets the longer
// wait.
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

bool AbuseLimits::isFull(Bucket bucket, int capacity, qint64 periodMs, qint64 now) const
{
    // A limit that is off, or a bucket never used, holds nothing worth remembering.
    if (capacity <= 0 || bucket.tokens < 0)
        return true;
    int ignored = 0;
    // The bucket was passed by value, so this refill leaves the remembered one unchanged.
    refill(bucket, capacity, periodMs, now, &ignored);
    return bucket.tokens >= capacity;
}

int AbuseLimits::admitRegistration(const QHostAddress& client)
{
    if (m_settings.registrationsPerMinute <= 0 && m_settings.registrationsPerDay <= 0)
        return 0;
    QMutexLocker lock(&m_mutex);
    // Read under the lock, so a waiting thread cannot bring an older time to a bucket.
    const qint64 now = m_clock();
    auto& [minute, day] = m_registrations.touch(clientKey(client));
    int wait = 0;
    const bool inMinute = refill(minute, m_settings.registrationsPerMinute, minuteMs, now, &wait);
    const bool inDay = refill(day, m_settings.registrationsPerDay, dayMs, now, &wait);
    // Tokens are spent only when both limits agree, so a refusal by one costs nothing in the
    // other.
    if (inMinute && inDay) {
        if (m_settings.registrationsPerMinute > 0)
            minute.tokens -= 1;
        if (m_settings.registrationsPerDay > 0)
            day.tokens -= 1;
    }
    const qsizetype soft = m_settings.rememberedClients;
    // Erasing may move hash entries, so minute and day must not be used after this.
    m_registrations.forget(soft, 2 * soft, [&](const std::pair<Bucket, Bucket>& buckets) {
        return isFull(buckets.first, m_settings.registrationsPerMinute, minuteMs, now)
            && isFull(buckets.second, m_settings.registrationsPerDay, dayMs, now);
    });
    return inMinute && inDay ? 0 : std::max(wait, 1);
}

int AbuseLimits::admitWrite(const QString& user)
{
    if (m_settings.writesPerMinute <= 0)
        return 0;
    QMutexLocker lock(&m_mutex);
    const qint64 now = m_clock();
    Bucket& bucket = m_writes.touch(user);
    int wait = 0;
    const bool admitted = refill(bucket, m_settings.writesPerMinute, minuteMs, now, &wait);
    if (admitted)
        bucket.tokens -= 1;
    const qsizetype soft = m_settings.rememberedClients;
    m_writes.forget(
        soft, 2 * soft, [&](const Bucket& b) { return isFull(b, m_settings.writesPerMinute, minuteMs, now); });
    // 0 means admitted, so a refusal reports at least 1.
    return admitted ? 0 : std::max(wait, 1);
}

qsizetype AbuseLimits::remembered()
{
    QMutexLocker lock(&m_mutex);
    return m_registrations.entries.size() + m_writes.entries.size();
}

#pragma once

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QString>

#include <functional>

//! How much one client may do; 0 turns a limit off.
struct AbuseLimitSettings {
    int registrationsPerMinute = 10; //!< per client address (IPv6: per /64 network)
    int registrationsPerDay = 1000; //!< per client address (IPv6: per /64 network)
    int writesPerMinute = 120; //!< saves per credential
};

//! Token buckets that keep one client address from registering devices without end and one credential from
//! writing without pause. One instance serves every serving thread of a process.
class AbuseLimits
{
public:
    //! Milliseconds on a steady clock; tests pass their own.
    using Clock = std::function<qint64()>;
    explicit AbuseLimits(const AbuseLimitSettings& settings = {}, Clock clock = {});

    [[nodiscard]] const AbuseLimitSettings& settings() const { return m_settings; }
    //! 0 when this registration may go ahead (it is counted); otherwise the seconds until one may.
    [[nodiscard]] int admitRegistration(const QHostAddress& client);
    //! 0 when this write may go ahead (it is counted); otherwise the seconds until one may.
    [[nodiscard]] int admitWrite(const QString& user);

private:
    struct Bucket {
        double tokens = -1; //!< below 0: never used, full
        qint64 at = 0;
    };
    //! Refills `bucket` to now; true when it holds a whole token.
    bool refill(Bucket& bucket, int capacity, qint64 periodMs, qint64 now, int* waitSeconds) const;
    void forgetFullBuckets(qint64 now);

    AbuseLimitSettings m_settings;
    Clock m_clock;
    QMutex m_mutex;
    QHash<QByteArray, std::pair<Bucket, Bucket>> m_registrations;
    QHash<QString, Bucket> m_writes;
};

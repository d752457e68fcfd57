#pragma once

#include <QHash>
#include <QHostAddress>
#include <QMutex>
#include <QString>

#include <functional>
#include <list>

//! How much one client may do; 0 turns a limit off.
struct AbuseLimitSettings
{
    int registrationsPerMinute = 10; //!< per client address (IPv6: per /64 network)
    int registrationsPerDay = 1000; //!< per client address (IPv6: per /64 network)
    int writesPerMinute = 120; //!< saves per credential
    //! Beyond this many clients (and as many credentials), the longest unseen whose buckets have filled up
    //! again are forgotten; beyond twice as many, the longest unseen are forgotten whatever their buckets hold.
    int rememberedClients = 100000;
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
    //! Client networks and credentials whose buckets are remembered now.
    [[nodiscard]] qsizetype remembered();

private:
    struct Bucket
    {
        double tokens = -1; //!< below 0: never used, full
        qint64 at = 0;
    };
    //! Entries by key, and their keys from the longest unseen to the last seen: finding, touching and
    //! forgetting the longest unseen each take constant time.
    template <typename Key, typename Value> struct Remembered
    {
        QHash<Key, std::pair<Value, typename std::list<Key>::iterator>> entries;
        std::list<Key> order;

        Value& touch(const Key& key)
        {
            auto it = entries.find(key);
            if (it != entries.end()) {
                order.splice(order.end(), order, it->second);
                return it->first;
            }
            order.push_back(key);
            return entries.insert(key, { Value {}, std::prev(order.end()) })->first;
        }
        //! Forgets a few of the longest unseen: while over `soft` those `full` says may go, over `hard` any.
        template <typename Full> void forget(qsizetype soft, qsizetype hard, Full full)
        {
            for (int i = 0; i < 4 && entries.size() > soft; ++i) {
                auto it = entries.find(order.front());
                if (entries.size() <= hard && !full(it->first))
                    return;
                entries.erase(it);
                order.pop_front();
            }
        }
    };
    //! Refills `bucket` to now; true when it holds a whole token.
    bool refill(Bucket& bucket, int capacity, qint64 periodMs, qint64 now, int* waitSeconds) const;
    //! Whether `bucket`, refilled to now, is as good as a new one.
    [[nodiscard]] bool isFull(Bucket bucket, int capacity, qint64 periodMs, qint64 now) const;

    AbuseLimitSettings m_settings;
    Clock m_clock;
    QMutex m_mutex;
    Remembered<QByteArray, std::pair<Bucket, Bucket>> m_registrations;
    Remembered<QString, Bucket> m_writes;
};

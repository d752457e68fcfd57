#include "abuselimits.h"

#include <QtTest>

#include <atomic>
#include <thread>
#include <vector>

class TstAbuseLimits : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void bucketsRefillAtTheirRate()
    {
        qint64 now = 0;
        AbuseLimits limits(AbuseLimitSettings { 2, 0, 0 }, [&now] { return now; });
        const QHostAddress client(QStringLiteral("192.0.2.7"));
        QCOMPARE(limits.admitRegistration(client), 0);
        QCOMPARE(limits.admitRegistration(client), 0);
        QCOMPARE(limits.admitRegistration(client), 30);
        // Another address has its own bucket; writes are not limited here.
        QCOMPARE(limits.admitRegistration(QHostAddress(QStringLiteral("192.0.2.8"))), 0);
        QCOMPARE(limits.admitWrite(QStringLiteral("_user")), 0);
        now += 29 * 1000;
        QCOMPARE(limits.admitRegistration(client), 1);
        now += 1000;
        QCOMPARE(limits.admitRegistration(client), 0);
        QCOMPARE(limits.admitRegistration(client), 30);
    }

    void anIPv6ClientIsItsNetwork()
    {
        AbuseLimits limits(AbuseLimitSettings { 1, 0, 0 }, [] { return qint64(0); });
        QCOMPARE(limits.admitRegistration(QHostAddress(QStringLiteral("2001:db8:1:2::1"))), 0);
        QVERIFY(limits.admitRegistration(QHostAddress(QStringLiteral("2001:db8:1:2:ffff::9"))) > 0);
        QCOMPARE(limits.admitRegistration(QHostAddress(QStringLiteral("2001:db8:1:3::1"))), 0);
        // An IPv4 client reached over a mapped address is the same client.
        QCOMPARE(limits.admitRegistration(QHostAddress(QStringLiteral("192.0.2.1"))), 0);
        QVERIFY(limits.admitRegistration(QHostAddress(QStringLiteral("::ffff:192.0.2.1"))) > 0);
    }

    void limitsHoldAcrossThreads()
    {
        AbuseLimits limits(AbuseLimitSettings { 100, 1000, 50 }, [] { return qint64(0); });
        std::atomic<int> registered = 0;
        std::atomic<int> written = 0;
        std::vector<std::thread> threads;
        for (int t = 0; t < 8; ++t) {
            threads.emplace_back([&] {
                for (int i = 0; i < 40; ++i) {
                    if (limits.admitRegistration(QHostAddress(QStringLiteral("198.51.100.1"))) == 0)
                        ++registered;
                    if (limits.admitWrite(QStringLiteral("_one")) == 0)
                        ++written;
                }
            });
        }
        for (std::thread& t : threads)
            t.join();
        QCOMPARE(registered.load(), 100);
        QCOMPARE(written.load(), 50);
    }
};

QTEST_GUILESS_MAIN(TstAbuseLimits)
#include "tst_abuselimits.moc"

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

    void theLongestUnseenFullBucketsAreForgotten()
    {
        qint64 now = 0;
        AbuseLimits limits(AbuseLimitSettings { 1, 0, 1, 3 }, [&now] { return now; });
        const auto address = [](int i) { return QHostAddress(QStringLiteral("192.0.2.%1").arg(i)); };
        QCOMPARE(limits.admitRegistration(address(1)), 0);
        QVERIFY(limits.admitRegistration(address(1)) > 0);
        // Within the minute the drained bucket is remembered while others come and go: past three clients only
        // full buckets are forgotten, and nothing here refilled yet.
        for (int i = 2; i <= 5; ++i)
            QCOMPARE(limits.admitRegistration(address(i)), 0);
        QVERIFY(limits.admitRegistration(address(1)) > 0);
        // A minute on, every bucket is full again: each new client pushes the longest unseen out.
        for (int i = 10; i < 1000; ++i) {
            now += 60 * 1000;
            QCOMPARE(limits.admitRegistration(address(i % 250 + 1)), 0);
            QVERIFY(limits.remembered() <= 3);
        }
        // Credentials the same way.
        for (int i = 0; i < 100; ++i) {
            now += 60 * 1000;
            QCOMPARE(limits.admitWrite(QStringLiteral("_user%1").arg(i)), 0);
        }
        QVERIFY(limits.remembered() <= 6);
    }

    void drainedBucketsAreBoundedToo()
    {
        // Clients that keep their buckets empty are remembered up to twice the number, then the longest
        // unseen are forgotten anyway: memory stays bounded whoever registers.
        AbuseLimits limits(AbuseLimitSettings { 1, 0, 0, 10 }, [] { return qint64(0); });
        for (int i = 0; i < 5000; ++i) {
            QCOMPARE(limits.admitRegistration(QHostAddress(quint32(0x0A000000 + i))), 0);
            QVERIFY(limits.admitRegistration(QHostAddress(quint32(0x0A000000 + i))) > 0);
        }
        QVERIFY(limits.remembered() <= 20);
    }

    void limitsHoldAcrossThreads()
    {
        AbuseLimits limits(AbuseLimitSettings { 100, 1000, 50 }, [] { return qint64(0); });
        std::atomic<int> registered = 0;
        std::atomic<int> written = 0;
        std::vector<std::thread> threads;
        threads.reserve(8);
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

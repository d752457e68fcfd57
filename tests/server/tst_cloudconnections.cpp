#include "cloudserver.h"
#include "testhttp.h"
#include "testserver.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/resource.h>

#include <memory>
#include <vector>

// How the service shares its connections among client networks: an IPv4 address or an IPv6 /64 is one
// client, and a few clients holding many connections leave room for the rest. Clients come from many
// addresses of 127.0.0.0/8, and from IPv6 addresses on the loopback device of a network namespace of the
// test's own (TAVIO_PRIVATE_NETWORK=1, set by the script that runs it).
class TstCloudConnections : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<CloudStorage> m_storage;
    AbuseLimits m_limits { AbuseLimitSettings { 0, 0, 0 } };
    std::vector<std::unique_ptr<QTcpSocket>> m_open;

    // Opens a connection from `from` and tells whether the service serves it (true) or closes it at once.
    bool served(const QHostAddress& from, const QHostAddress& to, quint16 port)
    {
        auto socket = std::make_unique<QTcpSocket>();
        if (!socket->bind(from))
            return false;
        socket->connectToHost(to, port);
        if (!socket->waitForConnected(5000))
            return false;
        const QByteArray body = R"({"recordName":"Creation-none"})";
        socket->write("POST /v1/records/fetch HTTP/1.1\r\nHost: x\r\nContent-Length: " + QByteArray::number(body.size())
            + "\r\n\r\n" + body);
        QByteArray got;
        QTest::qWaitFor(
            [&] {
                got += socket->readAll();
                return got.contains("\r\n\r\n") || socket->state() == QAbstractSocket::UnconnectedState;
            },
            5000);
        if (!got.startsWith("HTTP/1.1 404"))
            return false;
        m_open.push_back(std::move(socket));
        return true;
    }

    static QHostAddress loopback(int i) { return QHostAddress(quint32(0x7F000000 + i)); }

private Q_SLOTS:
    void initTestCase()
    {
        CloudStorageSettings s;
        s.driver = CloudStorageSettings::Driver::sqlite;
        s.sqliteFile = m_dir.filePath(QStringLiteral("cloud.sqlite"));
        m_storage = std::make_unique<CloudStorage>(s);
        QVERIFY(m_storage->migrate().hasValue());
    }

    void cleanup() { m_open.clear(); }

    void crowdedNetworksLeaveRoomForOthers()
    {
        CloudServerSettings settings;
        settings.maxConnections = 20;
        settings.maxConnectionsPerNetwork = 6;
        settings.crowdedShare = 2;
        auto server = startCloudServer(m_storage.get(), &m_limits, 2, settings);
        QVERIFY(server);
        const QHostAddress to(QHostAddress::LocalHost);
        // Two networks take their six each; a seventh from one of them is refused.
        for (int n : { 2, 3 }) {
            for (int i = 0; i < 6; ++i)
                QVERIFY(served(loopback(n), to, server->port()));
        }
        QVERIFY(!served(loopback(2), to, server->port()));
        // At 15 of 20 the service is crowded: a network holding two gets no more, and at 16 one holding one.
        for (int i = 0; i < 3; ++i)
            QVERIFY(served(loopback(4), to, server->port()));
        QVERIFY(!served(loopback(4), to, server->port()));
        QVERIFY(served(loopback(5), to, server->port()));
        QVERIFY(!served(loopback(5), to, server->port()));
        // Newcomers still get in, up to the overall cap.
        for (int n = 6; n < 10; ++n)
            QVERIFY(served(loopback(n), to, server->port()));
        QCOMPARE(m_open.size(), size_t(20));
        QVERIFY(!served(loopback(10), to, server->port()));
        // A closed connection frees its place.
        m_open.erase(m_open.begin());
        bool freed = false;
        for (int i = 0; i < 100 && !(freed = served(loopback(10), to, server->port())); ++i)
            QTest::qWait(20);
        QVERIFY(freed);
    }

    void anIPv6NetworkIsOneClient()
    {
        if (qEnvironmentVariableIntValue("TAVIO_PRIVATE_NETWORK") != 1)
            QSKIP("needs a network namespace of its own (root)");
        // Eight hosts of one /64 and one of another, on this namespace's loopback only.
        for (const QString& address : { QStringLiteral("2001:db8:1::1"), QStringLiteral("2001:db8:1::2"),
                 QStringLiteral("2001:db8:1::3"), QStringLiteral("2001:db8:1:0:ffff::4"),
                 QStringLiteral("2001:db8:1::5"), QStringLiteral("2001:db8:2::1") }) {
            QCOMPARE(QProcess::execute(QStringLiteral("ip"),
                         { QStringLiteral("-6"), QStringLiteral("addr"), QStringLiteral("add"),
                             address + QStringLiteral("/64"), QStringLiteral("dev"), QStringLiteral("lo"),
                             QStringLiteral("nodad") }),
                0);
        }
        CloudServerSettings settings;
        settings.address = QHostAddress(QStringLiteral("2001:db8:2::1"));
        settings.maxConnectionsPerNetwork = 4;
        auto server = startCloudServer(m_storage.get(), &m_limits, 2, settings);
        QVERIFY(server);
        const QHostAddress to = settings.address;
        for (const char* host : { "2001:db8:1::1", "2001:db8:1::2", "2001:db8:1::3", "2001:db8:1:0:ffff::4" })
            QVERIFY2(served(QHostAddress(QLatin1String(host)), to, server->port()), host);
        QVERIFY(!served(QHostAddress(QStringLiteral("2001:db8:1::5")), to, server->port()));
        QVERIFY(!served(QHostAddress(QStringLiteral("2001:db8:1::1")), to, server->port()));
        QVERIFY(served(QHostAddress(QStringLiteral("2001:db8:2::1")), to, server->port()));
    }

    void theProgramKeepsBelowItsDescriptorLimit()
    {
        // 256 descriptors and no way to raise them: the program caps its connections below that, so that a
        // few networks trying for many connections leave a newcomer answered rather than out of descriptors.
        QProcess service;
        service.setChildProcessModifier([] {
            const rlimit limit { 256, 256 };
            ::setrlimit(RLIMIT_NOFILE, &limit);
        });
        service.start(QStringLiteral(TAVIO_CLOUD_BINARY),
            { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--storage"), QStringLiteral("sqlite"),
                QStringLiteral("--sqlite-file"), m_dir.filePath(QStringLiteral("program.sqlite")),
                QStringLiteral("--log-requests"), QStringLiteral("off") });
        QVERIFY(service.waitForStarted(10000));
        service.setReadChannel(QProcess::StandardError);
        QByteArray line;
        int cap = 0;
        while (!line.contains("listening on") && (service.canReadLine() || service.waitForReadyRead(20000))) {
            line = service.readLine();
            if (line.startsWith("tavio-cloud: at most "))
                cap = line.mid(21).split(' ').value(0).toInt();
        }
        const quint16 port = quint16(line.mid(line.lastIndexOf(':') + 1).trimmed().toUInt());
        QVERIFY(port != 0);
        QVERIFY2(cap > 0 && cap < 256, line.constData());
        int served = 0;
        for (int n = 0; n < 20; ++n) {
            for (int i = 0; i < 64; ++i)
                served += this->served(loopback(0x100 + n), QHostAddress::LocalHost, port) ? 1 : 0;
        }
        QVERIFY(served <= cap);
        QVERIFY(served > cap / 2);
        QVERIFY(this->served(loopback(0x200), QHostAddress::LocalHost, port));
        QCOMPARE(service.state(), QProcess::Running);
        service.terminate();
        QVERIFY(service.waitForFinished(10000));
    }
};

QTEST_GUILESS_MAIN(TstCloudConnections)
#include "tst_cloudconnections.moc"

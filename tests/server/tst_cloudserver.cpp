#include "cloudserver.h"
#include "testhttp.h"
#include "testserver.h"

#include <QProcess>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

// How the service holds its connections, and how the program starts and stops. The deadlines are set short
// here; the service's own are 60 s idle, 10 s for headers and 30 s for a body.
class TstCloudServer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    std::unique_ptr<CloudStorage> m_storage;
    AbuseLimits m_limits { AbuseLimitSettings { 0, 0, 0 } };
    QNetworkAccessManager m_network;

    CloudStorageSettings sqlite(const QString& file) const
    {
        CloudStorageSettings s;
        s.driver = CloudStorageSettings::Driver::sqlite;
        s.sqliteFile = m_dir.filePath(file);
        return s;
    }

    static std::unique_ptr<QTcpSocket> connectTo(quint16 port)
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        return socket->waitForConnected(5000) ? std::move(socket) : nullptr;
    }

    // The server accepts on this thread: waiting runs its event loop.
    static bool closedWithin(QTcpSocket& socket, int ms)
    {
        return QTest::qWaitFor([&socket] { return socket.state() == QAbstractSocket::UnconnectedState; }, ms);
    }

    static bool answered(QTcpSocket& socket)
    {
        QByteArray got;
        QTest::qWaitFor([&] {
            got += socket.readAll();
            return got.contains("\r\n\r\n");
        }, 5000);
        return got.startsWith("HTTP/1.1 404");
    }

    static QByteArray fetchRequest(const QByteArray& connection = "keep-alive")
    {
        const QByteArray body = R"({"recordName":"Creation-none"})";
        return "POST /v1/records/fetch HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: " + connection + "\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_storage = std::make_unique<CloudStorage>(sqlite(QStringLiteral("cloud.sqlite")));
        QVERIFY(std::holds_alternative<bool>(m_storage->migrate()));
    }

    void slowRequestsAreClosed_data()
    {
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("half the headers") << QByteArray("POST /v1/records/fetch HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        QTest::newRow("a promised body") << QByteArray("POST /v1/records/fetch HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000000\r\n\r\n{");
    }

    void slowRequestsAreClosed()
    {
        QFETCH(QByteArray, sent);
        CloudServerSettings settings;
        settings.idleTimeoutMs = 400;
        settings.headerTimeoutMs = 300;
        settings.bodyTimeoutMs = 500;
        auto server = startCloudServer(m_storage.get(), &m_limits, 1, settings);
        QVERIFY(server);
        auto socket = connectTo(server->port());
        QVERIFY(socket);
        // A whole request is answered, and then the connection waits for the next one for a while.
        socket->write(fetchRequest());
        QVERIFY(answered(*socket));
        socket->write(sent);
        QElapsedTimer clock;
        clock.start();
        QVERIFY(closedWithin(*socket, 10000));
        QVERIFY(clock.elapsed() < 5000);
    }

    void connectionsPerAddressAreCapped()
    {
        CloudServerSettings settings;
        settings.maxConnectionsPerNetwork = 3;
        auto server = startCloudServer(m_storage.get(), &m_limits, 2, settings);
        QVERIFY(server);
        std::vector<std::unique_ptr<QTcpSocket>> open;
        for (int i = 0; i < 3; ++i) {
            open.push_back(connectTo(server->port()));
            QVERIFY(open.back());
            open.back()->write(fetchRequest());
            QVERIFY(answered(*open.back()));
        }
        auto refused = connectTo(server->port());
        QVERIFY(refused);
        QVERIFY(closedWithin(*refused, 5000));
        // A closed connection frees its place.
        open.front()->disconnectFromHost();
        open.erase(open.begin());
        QTRY_VERIFY_WITH_TIMEOUT(httpCall(m_network, "GET", QUrl(QStringLiteral("http://127.0.0.1:%1/v1/health").arg(server->port()))).status == 200, 5000);
    }

    void stopLetsRequestsInFlightFinish()
    {
        auto server = startCloudServer(m_storage.get(), &m_limits, 2);
        QVERIFY(server);
        auto idle = connectTo(server->port());
        auto busy = connectTo(server->port());
        QVERIFY(idle && busy);
        idle->write(fetchRequest());
        QVERIFY(answered(*idle));
        // Half a request when the stop comes: it may finish within the grace time, then everything closes.
        const QByteArray request = fetchRequest("close");
        busy->write(request.left(request.size() - 5));
        QVERIFY(busy->waitForBytesWritten(1000));
        QElapsedTimer clock;
        clock.start();
        server->stop(700);
        QVERIFY(clock.elapsed() < 3000);
        QVERIFY(closedWithin(*idle, 1000));
        QVERIFY(closedWithin(*busy, 1000));
        QCOMPARE(connectTo(server->port()), nullptr);
    }

    void theProgramStopsOnSignals_data()
    {
        QTest::addColumn<int>("signal");
        QTest::newRow("SIGTERM") << int(SIGTERM);
        QTest::newRow("SIGINT") << int(SIGINT);
    }

    void theProgramStopsOnSignals()
    {
        QFETCH(int, signal);
        QProcess service;
        service.start(QStringLiteral(TAVIO_CLOUD_BINARY), { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--storage"), QStringLiteral("sqlite"),
            QStringLiteral("--sqlite-file"), m_dir.filePath(QStringLiteral("program.sqlite")) });
        QVERIFY(service.waitForStarted(10000));
        service.setReadChannel(QProcess::StandardError);
        QByteArray line;
        while (!line.contains("listening on") && (service.canReadLine() || service.waitForReadyRead(20000)))
            line = service.readLine();
        QVERIFY2(line.startsWith("tavio-cloud: listening on http://127.0.0.1:"), line.constData());
        const quint16 port = quint16(line.mid(line.lastIndexOf(':') + 1).trimmed().toUInt());
        QCOMPARE(httpCall(m_network, "GET", QUrl(QStringLiteral("http://127.0.0.1:%1/v1/health").arg(port))).status, 200);
        ::kill(pid_t(service.processId()), signal);
        QVERIFY(service.waitForFinished(10000));
        QCOMPARE(service.exitStatus(), QProcess::NormalExit);
        QCOMPARE(service.exitCode(), 0);
    }

    void aSqliteFileThatCannotOpenEndsTheProgram()
    {
        QProcess service;
        service.start(QStringLiteral(TAVIO_CLOUD_BINARY), { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--storage"), QStringLiteral("sqlite"),
            QStringLiteral("--sqlite-file"), m_dir.filePath(QStringLiteral("no/such/folder/cloud.sqlite")) });
        QVERIFY(service.waitForFinished(20000));
        QCOMPARE(service.exitCode(), 1);
        QVERIFY(service.readAllStandardError().contains("cannot use the SQLite file"));
    }
};

QTEST_GUILESS_MAIN(TstCloudServer)
#include "tst_cloudserver.moc"

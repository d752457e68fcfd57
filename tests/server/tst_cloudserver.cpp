/*
 * Tests the service from two sides: started inside the test process with short deadlines or small
 * limits, and started as the real program in a child process. The in-process tests share one
 * migrated SQLite storage, while each test of the program names a file of its own. The child runs
 * on a port the system picks, so a test reads its standard error up to the listening line and
 * takes the port from there before sending requests. Raw sockets are used where a client has to
 * misbehave, and ordinary HTTP calls check that others are still served.
 */
#include "cloudserver.h"
#include "testhttp.h"
#include "testserver.h"

#include <QProcess>
#include <QStandardPaths>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QtTest>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

// How the service holds its connections, and how the program starts and stops. The deadlines are set short
// here; the service's own are 60 s idle, 10 s for headers and 30 s for a body.
class TstCloudServer : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Shared by the servers started inside this process. It is declared after m_dir, so it is
    // destroyed before the directory that holds its file is removed.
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

    // Returns null when no connection is made within 5 seconds. The kernel completes the handshake
    // for a listening socket, so a non-null result does not yet mean that the server has accepted
    // or kept the connection; that shows later, in answered() or closedWithin().
    static std::unique_ptr<QTcpSocket> connectTo(quint16 port)
    {
        auto socket = std::make_unique<QTcpSocket>();
        socket->connectToHost(QHostAddress::LocalHost, port);
        return socket->waitForConnected(5000) ? std::move(socket) : nullptr;
    }

    // The server accepts on this thread: waiting runs its event loop.
    static bool closedWithin(QTcpSocket& socket, int ms)
    {
        // qWaitFor() processes events between its checks, which lets both the server and this
        // socket make progress. A blocking wait on the socket alone would keep the server from
        // running.
        return QTest::qWaitFor([&socket] { return socket.state() == QAbstractSocket::UnconnectedState; }, ms);
    }

    // Collects bytes until the blank line that ends the headers, or for 5 seconds. The expected
    // status is 404 because fetchRequest() asks for a record that no test here saves; what matters
    // is that a whole request got a proper answer.
    static bool answered(QTcpSocket& socket)
    {
        QByteArray got;
        QTest::qWaitFor(
            [&] {
                got += socket.readAll();
                return got.contains("\r\n\r\n");
            },
            5000);
        return got.startsWith("HTTP/1.1 404");
    }

    static QByteArray fetchRequest(const QByteArray& connection = "keep-alive")
    {
        const QByteArray body = R"({"recordName":"Creation-none"})";
        // The length is taken from the body, here 30 bytes, so the request is complete as it
        // stands. With "keep-alive" the connection stays open after the answer; "close" asks the
        // service to end it.
        return "POST /v1/records/fetch HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: " + connection
            + "\r\nContent-Type: application/json\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n"
            + body;
    }

    // Starts the program on SQLite; its port, or 0.
    quint16 startProgram(QProcess& service, const QString& file, const QStringList& more = {})
    {
        // Port 0 lets the system choose a free port, so parallel runs do not collide. The real
        // number is known only from what the program prints.
        service.start(QStringLiteral(TAVIO_CLOUD_BINARY),
            QStringList { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--storage"),
                QStringLiteral("sqlite"), QStringLiteral("--sqlite-file"), m_dir.filePath(file) }
                + more);
        if (!service.waitForStarted(10000))
            return 0;
        // The listening line is written to standard error. canReadLine(), waitForReadyRead() and
        // readLine() work on the current read channel, so it has to be switched before the loop.
        service.setReadChannel(QProcess::StandardError);
        QByteArray line;
        // Skips other lines until the listening one. The loop also ends when the program exits or
        // stays silent for 20 seconds; the last line read then fails the prefix check and the
        // result is 0.
        while (!line.contains("listening on") && (service.canReadLine() || service.waitForReadyRead(20000)))
            line = service.readLine();
        if (!line.startsWith("tavio-cloud: listening on http://127.0.0.1:"))
            return 0;
        return quint16(line.mid(line.lastIndexOf(':') + 1).trimmed().toUInt());
    }

    // Writes `head`, then `piece` over and over until `total` bytes are sent or the service stops taking them.
    static qint64 flood(quint16 port, const QByteArray& head, const QByteArray& piece, qint64 total)
    {
        // A plain blocking socket needs no Qt event loop, and flood() runs on std::thread senders
        // that have none.
        const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in to {};
        to.sin_family = AF_INET;
        to.sin_port = htons(port);
        to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // A service that neither reads nor closes would block send() for good, and with it the
        // join in the test. After 20 seconds without progress send() fails instead.
        const timeval patience { 20, 0 };
        ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &patience, sizeof(patience));
        qint64 sent = 0;
        // MSG_NOSIGNAL matters because the service is expected to close the connection while bytes
        // are still being sent; without it SIGPIPE would end the test process. If the connection
        // or the head fails, the result is 0.
        if (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof(to)) == 0
            && ::send(fd, head.constData(), size_t(head.size()), MSG_NOSIGNAL) == head.size()) {
            while (sent < total) {
                const ssize_t n = ::send(fd, piece.constData(), size_t(piece.size()), MSG_NOSIGNAL);
                if (n <= 0)
                    break;
                // Counts bytes of the repeated piece that the kernel took, without the head. The
                // service need not have read them, so the result is an upper bound on what reached
                // it.
                sent += n;
            }
        }
        ::close(fd);
        return sent;
    }

    // Reads one size from the kernel's status file of a process, in bytes. A line such as "VmSize:
    // 123456 kB" yields 123456 * 1024 = 126418944. The result is -1 if the process is gone or the
    // name is not listed.
    static qint64 statusValue(qint64 pid, const QByteArray& name)
    {
        QFile status(QStringLiteral("/proc/%1/status").arg(pid));
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(name + ':'))
                return line.mid(name.size() + 1).trimmed().split(' ').value(0).toLongLong() * 1024;
        }
        return -1;
    }

private Q_SLOTS:
    void initTestCase()
    {
        m_storage = std::make_unique<CloudStorage>(sqlite(QStringLiteral("cloud.sqlite")));
        QVERIFY(m_storage->migrate().hasValue());
    }

    void slowRequestsAreClosed_data()
    {
        // These bytes follow a complete, answered request on the same connection, so the deadlines
        // are checked on a connection that has been kept alive and not on a fresh one.
        QTest::addColumn<QByteArray>("sent");
        QTest::newRow("nothing") << QByteArray();
        QTest::newRow("half the headers") << QByteArray("POST /v1/records/fetch HTTP/1.1\r\nHost: 127.0.0.1\r\n");
        QTest::newRow("a promised body") << QByteArray(
            "POST /v1/records/fetch HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Length: 100000000\r\n\r\n{");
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
        // 5 seconds is far above the deadlines set here but below the shortest of the service's
        // own, so the check fails if the settings passed in are ignored.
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
            // Waiting for each answer makes sure that the server has accepted this connection and
            // counts it before the next one arrives. All of them come from the loopback address
            // and so share one allowance.
            QVERIFY(answered(*open.back()));
        }
        // Connecting still succeeds, since the kernel does that on its own; the refusal shows as
        // the server closing the connection at once.
        auto refused = connectTo(server->port());
        QVERIFY(refused);
        QVERIFY(closedWithin(*refused, 5000));
        // A closed connection frees its place.
        open.front()->disconnectFromHost();
        open.erase(open.begin());
        // The server learns of the closed socket a little later, so the request is repeated until
        // it gets the free place. m_network has to open a new connection for it, as the sockets
        // above are separate.
        QTRY_VERIFY_WITH_TIMEOUT(
            httpCall(m_network, "GET", QUrl(QStringLiteral("http://127.0.0.1:%1/v1/health").arg(server->port()))).status
                == 200,
            5000);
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
        // Holds back the last 5 bytes of the body, so the service has the headers and knows that
        // more is to come. The test never sends the rest, so this request cannot complete and the
        // grace time has to run out.
        busy->write(request.left(request.size() - 5));
        // Pushes the bytes out before stop() is called; write() alone only queues them in the
        // socket.
        QVERIFY(busy->waitForBytesWritten(1000));
        QElapsedTimer clock;
        clock.start();
        server->stop(700);
        QVERIFY(clock.elapsed() < 3000);
        QVERIFY(closedWithin(*idle, 1000));
        QVERIFY(closedWithin(*busy, 1000));
        // The listening socket must be gone too: a new connection to the same port is refused,
        // which connectTo() reports as null.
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
        service.start(QStringLiteral(TAVIO_CLOUD_BINARY),
            { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--storage"), QStringLiteral("sqlite"),
                QStringLiteral("--sqlite-file"), m_dir.filePath(QStringLiteral("program.sqlite")) });
        QVERIFY(service.waitForStarted(10000));
        service.setReadChannel(QProcess::StandardError);
        QByteArray line;
        while (!line.contains("listening on") && (service.canReadLine() || service.waitForReadyRead(20000)))
            line = service.readLine();
        QVERIFY2(line.startsWith("tavio-cloud: listening on http://127.0.0.1:"), line.constData());
        const quint16 port = quint16(line.mid(line.lastIndexOf(':') + 1).trimmed().toUInt());
        QCOMPARE(
            httpCall(m_network, "GET", QUrl(QStringLiteral("http://127.0.0.1:%1/v1/health").arg(port))).status, 200);
        ::kill(pid_t(service.processId()), signal);
        QVERIFY(service.waitForFinished(10000));
        // A process killed by the default action of the signal would be reported as CrashExit.
        // NormalExit together with code 0 shows that the program handled the signal and returned
        // from its own shutdown.
        QCOMPARE(service.exitStatus(), QProcess::NormalExit);
        QCOMPARE(service.exitCode(), 0);
    }

    void floodsOfBytesLeaveItAnswering()
    {
        QProcess service;
        const quint16 port = startProgram(
            service, QStringLiteral("flood.sqlite"), { QStringLiteral("--log-requests"), QStringLiteral("off") });
        QVERIFY(port != 0);
        // Its address space may grow by 512 MiB from what it holds now (a sanitizer's reservations included):
        // one 700 MiB body read whole would not fit, let alone four.
        const qint64 size = statusValue(service.processId(), "VmSize");
        QVERIFY(size > 0);
        // Sets the soft and the hard limit to the same value. A program that holds 200 MiB now,
        // for example, may reach 712 MiB; beyond that its allocations fail.
        const rlimit limit { rlim_t(size + 512 * 1024 * 1024), rlim_t(size + 512 * 1024 * 1024) };
        QCOMPARE(::prlimit(pid_t(service.processId()), RLIMIT_AS, &limit, nullptr), 0);

        constexpr qint64 huge = 700LL * 1024 * 1024;
        const QByteArray zeros(64 * 1024, '0');
        // One chunk of 1 MiB, with its size in hexadecimal as the coding requires: 1048576 is
        // written as 100000. No chunk of size zero is ever sent, so the body has no end.
        const QByteArray chunk = QByteArray::number(1024 * 1024, 16) + "\r\n" + QByteArray(1024 * 1024, 'x') + "\r\n";
        const QByteArray save = "POST /v1/records/save HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        std::atomic<int> running { 0 };
        std::vector<std::thread> senders;
        // Sized before the first thread starts, so the elements stay in place while each sender
        // writes to its own index. The values are read only after the joins.
        std::vector<qint64> sent(6, 0);
        // Head and piece are copied into the thread because most callers pass temporaries that are
        // gone when this call returns. The counter goes up here, before the thread exists, so the
        // loop below cannot see zero while a sender has yet to begin.
        const auto send = [&](size_t i, const QByteArray& head, const QByteArray& piece) {
            ++running;
            senders.emplace_back([&, i, head, piece] {
                sent[i] = flood(port, head, piece, huge);
                --running;
            });
        };
        // Six endless clients follow: two with an announced length, two with chunks, one whose
        // header value never ends and one whose request line never ends. Each is a different place
        // where the service might collect bytes without bound.
        send(0, save + "Content-Length: " + QByteArray::number(huge) + "\r\n\r\n", zeros);
        send(1, save + "Content-Length: " + QByteArray::number(huge) + "\r\n\r\n", zeros);
        send(2, save + "Transfer-Encoding: chunked\r\n\r\n", chunk);
        send(3, save + "Transfer-Encoding: chunked\r\n\r\n", chunk);
        send(4, save + "X-Endless: ", QByteArray(64 * 1024, 'a'));
        send(5, "GET /", QByteArray(64 * 1024, 'a'));
        // Others are answered all the while.
        int answered = 0;
        // The senders work on their own threads while this one keeps asking for the health answer,
        // each time with a 5 second limit, until the last flood has ended.
        while (running > 0) {
            QCOMPARE(httpCall(m_network, "GET", QUrl(QStringLiteral("http://127.0.0.1:%1/v1/health").arg(port)), {}, {},
                         5000)
                         .status,
                200);
            ++answered;
        }
        for (std::thread& t : senders)
            t.join();
        QVERIFY(answered > 0);
        // Every flood was cut off long before its end.
        for (const qint64 n : sent)
            QVERIFY2(n < huge, qPrintable(QString::number(n)));
        QCOMPARE(service.state(), QProcess::Running);
        QCOMPARE(
            httpCall(m_network, "GET", QUrl(QStringLiteral("http://127.0.0.1:%1/v1/health").arg(port))).status, 200);
        ::kill(pid_t(service.processId()), SIGTERM);
        QVERIFY(service.waitForFinished(10000));
        QCOMPARE(service.exitCode(), 0);
    }

    void aFullDiskFailsTheHealthCheck()
    {
        if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("unshare")).isEmpty())
            QSKIP("needs root and unshare for a small disk of the test's own");
        // The program's file on a 4 MiB disk that only it sees, gone when it ends.
        QTemporaryDir disk;
        QProcess service;
        // With sh -c, the argument after the script becomes $0, so the second "sh" fills that
        // place, the directory is $1 and the binary is $2. unshare and exec both replace the
        // process instead of starting another, so processId() is the program's own and the SIGTERM
        // below reaches it.
        service.start(QStringLiteral("unshare"),
            { QStringLiteral("--mount"), QStringLiteral("--"), QStringLiteral("sh"), QStringLiteral("-c"),
                QStringLiteral("mount -t tmpfs -o size=4m tavio-test \"$1\" && exec \"$2\" --port 0 --storage sqlite "
                               "--sqlite-file \"$1/cloud.sqlite\" --log-requests off"),
                QStringLiteral("sh"), disk.path(), QStringLiteral(TAVIO_CLOUD_BINARY) });
        QVERIFY(service.waitForStarted(10000));
        service.setReadChannel(QProcess::StandardError);
        QByteArray line;
        while (!line.contains("listening on") && (service.canReadLine() || service.waitForReadyRead(20000)))
            line = service.readLine();
        // A failed start leaves an error message in the line, which does not end in a number, so
        // the port becomes 0. The line is kept to tell a missing mount namespace from a real
        // failure.
        const quint16 port = quint16(line.mid(line.lastIndexOf(':') + 1).trimmed().toUInt());
        // A root that is not a mount point of its own (a chroot) cannot be made private for the namespace.
        if (port == 0 && line.contains("propagation"))
            QSKIP("no private mount namespace here");
        QVERIFY2(port != 0, line.constData());
        const auto url = [port](const char* path) {
            return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path)));
        };
        QCOMPARE(httpCall(m_network, "GET", url("/v1/health")).status, 200);
        const HttpAnswer registered = httpCall(m_network, "POST", url("/v1/devices"), "{}");
        QCOMPARE(registered.status, 201);
        const QByteArray credential = QByteArray::fromStdString(registered.body["credential"].get<std::string>());
        int status = 200;
        // Each payload is 600 KiB, so seven of them (4200 KiB) no longer fit on the 4096 KiB disk.
        // Twenty tries leave ample room, and the loop stops at the first save that is not answered
        // with 200.
        for (int i = 0; i < 20 && status == 200; ++i) {
            const nlohmann::json record = { { "recordType", "Creation" },
                { "recordName", "Creation-" + std::to_string(i) },
                { "fields", { { "payload", { { "type", "string" }, { "value", std::string(600 * 1024, 'x') } } } } } };
            status = httpCall(m_network, "POST", url("/v1/records/save"),
                QByteArray::fromStdString(nlohmann::json { { "record", record } }.dump()), credential)
                         .status;
        }
        QCOMPARE(status, 503);
        // The health call answered 200 on the same running service before the disk filled, so this
        // 503 reflects the state of the storage and not just a live process.
        const HttpAnswer health = httpCall(m_network, "GET", url("/v1/health"));
        QCOMPARE(health.status, 503);
        QCOMPARE(health.body.value("reason", ""), "serviceUnavailable");
        ::kill(pid_t(service.processId()), SIGTERM);
        QVERIFY(service.waitForFinished(10000));
    }

    void aSqliteFileThatCannotOpenEndsTheProgram()
    {
        QProcess service;
        // SQLite creates a missing file but not missing folders, so this path cannot be opened.
        // The program has to give up by itself; no signal is sent.
        service.start(QStringLiteral(TAVIO_CLOUD_BINARY),
            { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--storage"), QStringLiteral("sqlite"),
                QStringLiteral("--sqlite-file"), m_dir.filePath(QStringLiteral("no/such/folder/cloud.sqlite")) });
        QVERIFY(service.waitForFinished(20000));
        QCOMPARE(service.exitCode(), 1);
        QVERIFY(service.readAllStandardError().contains("cannot use the SQLite file"));
    }

    // The file an installed service is started with: comments, the records' place, an option that the command
    // line overrides (the file's listen address alone would end the program).
    void theProgramReadsTheSettingsFileItIsGiven_data()
    {
        QTest::addColumn<bool>("byVariable");
        QTest::newRow("--config") << false;
        QTest::newRow("TAVIO_CLOUD_CONFIG") << true;
    }

    void theProgramReadsTheSettingsFileItIsGiven()
    {
        QFETCH(bool, byVariable);
        // The row's flag is part of both names, so the second row cannot pass thanks to a file
        // that the first one created.
        const QString records = m_dir.filePath(QStringLiteral("from-file-%1.sqlite").arg(byVariable));
        const QString configPath = m_dir.filePath(QStringLiteral("service-%1.conf").arg(byVariable));
        QFile config(configPath);
        QVERIFY(config.open(QIODevice::WriteOnly));
        config.write("# Settings of the service.\n; another "
                     "comment\nlisten=not-an-address\nport=0\nstorage=sqlite\n\n# records\nsqlite-file="
            + records.toUtf8() + "\n");
        // Closing writes out what QFile still buffers; the program started below must find the
        // whole file.
        config.close();

        QProcess service;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Points the user's configuration folder at a path that does not exist, so settings of
        // whoever runs the tests cannot mix with the file under test.
        environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.filePath(QStringLiteral("no-user-config")));
        QStringList arguments { QStringLiteral("--listen"), QStringLiteral("127.0.0.1") };
        if (byVariable)
            environment.insert(QStringLiteral("TAVIO_CLOUD_CONFIG"), configPath);
        else
            arguments << QStringLiteral("--config") << configPath;
        service.setProcessEnvironment(environment);
        service.start(QStringLiteral(TAVIO_CLOUD_BINARY), arguments);
        QVERIFY(service.waitForStarted(10000));
        service.setReadChannel(QProcess::StandardError);
        QByteArray line;
        while (!line.contains("listening on") && (service.canReadLine() || service.waitForReadyRead(20000)))
            line = service.readLine();
        QVERIFY2(line.startsWith("tavio-cloud: listening on http://127.0.0.1:"), line.constData());
        const quint16 port = quint16(line.mid(line.lastIndexOf(':') + 1).trimmed().toUInt());
        QVERIFY(port != 8470);
        QCOMPARE(
            httpCall(m_network, "GET", QUrl(QStringLiteral("http://127.0.0.1:%1/v1/health").arg(port))).status, 200);
        // The records' path appears only in the settings file, not on the command line, so the
        // existence of this file proves that the setting was read and used.
        QVERIFY(QFileInfo::exists(records));
        ::kill(pid_t(service.processId()), SIGTERM);
        QVERIFY(service.waitForFinished(10000));
        QCOMPARE(service.exitCode(), 0);
    }

    void aSettingsFileThatIsMissingEndsTheProgram()
    {
        QProcess service;
        // The other options are complete and valid, so the missing settings file is the only
        // reason for the program to end.
        service.start(QStringLiteral(TAVIO_CLOUD_BINARY),
            { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--storage"), QStringLiteral("sqlite"),
                QStringLiteral("--sqlite-file"), m_dir.filePath(QStringLiteral("unused.sqlite")),
                QStringLiteral("--config"), m_dir.filePath(QStringLiteral("absent.conf")) });
        QVERIFY(service.waitForFinished(20000));
        QCOMPARE(service.exitCode(), 1);
        QVERIFY(service.readAllStandardError().contains("absent.conf does not exist"));
        // The settings are checked before the storage is opened: a failed start leaves no new
        // SQLite file behind.
        QVERIFY(!QFileInfo::exists(m_dir.filePath(QStringLiteral("unused.sqlite"))));
    }
};

QTEST_GUILESS_MAIN(TstCloudServer)
#include "tst_cloudserver.moc"

// The gallery query at 50 concurrent clients: through a tavio-cloud process over HTTP, and the same SQL sent
// straight to the same PostgreSQL, in the same run. Targets: service p99 at most 3x the direct p99, service
// throughput at least 0.3x the direct throughput.
#include "benchmain.h"
#include "cloudstorage.h"
#include "cloudwire.h"
#include "testpostgres.h"

#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using json = nlohmann::json;

// Fixture starts PostgreSQL, seeds it, launches the service on the same database and prepares the
// request bytes; both sides then read it through the global `fixture`, so start() must succeed
// before a run. runConcurrently() is the common harness: it gives each thread its own HttpClient
// or DirectClient, opens a gate once all are ready, and turns the pooled latencies into Figures.
// Each benchmark round does directRun() and then serviceRun() and appends one result to each list
// of the fixture. summary() pairs those lists by index, so the two appends have to stay together.
constexpr int clients = 50;
constexpr int creations = 2000;
// Length of one side's measurement; a round has two of them, so it takes about 6 s.
constexpr auto window = std::chrono::seconds(3);

// Latencies in milliseconds and completed calls per second. The all-zero value marks a failed run,
// which the callers recognise by perSecond being 0.
struct Figures
{
    double p50 = 0, p99 = 0, perSecond = 0;
};

struct Fixture
{
    // Declared first, so it is destroyed last: the service process and its log go before the
    // database server they depend on.
    TestPostgres postgres;
    CloudStorageSettings settings;
    QProcess service;
    QTemporaryDir m_log;
    quint16 port = 0;
    // The limit of 80 is also the row count DirectClient::run() demands, so `creations` must not
    // drop below it.
    CloudQuery query { QStringLiteral("Creation"), std::nullopt,
        { { QStringLiteral("useCount"), false }, { QStringLiteral("createdAt"), false } }, 80 };
    QByteArray request;
    // Entry i of both lists comes from the same round.
    std::vector<Figures> serviceRuns, directRuns;

    bool start()
    {
        QString error;
        std::optional<CloudStorageSettings> fresh;
        // The order of the operands matters: a database is only asked for once the server has
        // started, and `fresh` is set whenever the test passes.
        if (!postgres.start(&error) || !(fresh = postgres.freshDatabase())) {
            std::fprintf(stderr, "bench_cloud: PostgreSQL: %s\n", qPrintable(error));
            return false;
        }
        // open() reads this member, so it has to be filled before the seeding connection below is
        // made.
        settings = *fresh;
        // Seed through the storage layer the service uses, then spread the counts directly.
        CloudStorage storage(settings);
        if (!storage.migrate().hasValue())
            return false;
        const CloudRegistration author = storage.registerDevice().value();
        // Gives each record some weight: the 80 records of one answer hold 80,000 characters of
        // payload between them.
        const QString payload = QString(1000, u'x');
        for (int i = 0; i < creations; ++i) {
            CloudRecord r(QStringLiteral("Creation"),
                QStringLiteral("Creation-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper());
            r.setValue(QStringLiteral("text"), QStringLiteral("sign %1").arg(i));
            r.setValue(QStringLiteral("author"), author.userRecordName);
            r.setValue(QStringLiteral("payload"), payload);
            // Each record is dated about one second before the previous one, which gives the
            // second sort key distinct values to work on.
            r.setValue(QStringLiteral("createdAt"), QDateTime::currentDateTimeUtc().addSecs(-i));
            r.setValue(QStringLiteral("useCount"), qint64(0));
            if (!storage.save(r, author.userRecordName).hasValue())
                return false;
        }
        {
            // The inner block ends the life of `db` and `q` before removeDatabase(); Qt requires
            // that no query or handle still uses a connection when it is removed.
            QSqlDatabase db = open(QStringLiteral("seed"));
            QSqlQuery q(db);
            // Leaves at most 37 different counts, 0 to 36, among 2000 records, so many of them
            // tie.
            q.exec(QStringLiteral("UPDATE records SET counter = seq % 37"));
            // Refreshes the planner's statistics after the bulk insert and update, so that neither
            // side is measured on plans made for an empty table.
            q.exec(QStringLiteral("ANALYZE"));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("seed"));

        // The service logs a line per request, as it would in service: into a file, read back for its port.
        service.setStandardErrorFile(m_log.filePath(QStringLiteral("service.log")));
        // Port 0 leaves the choice of a free port to the service. The worker count is 8 unless
        // TAVIO_BENCH_WORKERS holds a positive number; an unset or non-numeric variable reads as 0
        // and also gives 8.
        service.start(QStringLiteral(TAVIO_CLOUD_BINARY),
            { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--pg-host"), settings.host,
                QStringLiteral("--pg-port"), QString::number(settings.port), QStringLiteral("--pg-user"),
                settings.userName, QStringLiteral("--pg-database"), settings.databaseName, QStringLiteral("--workers"),
                QString::number(qEnvironmentVariableIntValue("TAVIO_BENCH_WORKERS") > 0
                        ? qEnvironmentVariableIntValue("TAVIO_BENCH_WORKERS")
                        : 8) });
        if (!service.waitForStarted())
            return false;
        // The service picks its port and says which.
        QByteArray line;
        // Polls the log for up to 300 x 50 ms = 15 s and stops at the first read that contains the
        // announcement.
        for (int i = 0; i < 300 && line.isEmpty(); ++i) {
            QThread::msleep(50);
            QFile log(m_log.filePath(QStringLiteral("service.log")));
            if (log.open(QIODevice::ReadOnly)) {
                for (const QByteArray& l : log.readAll().split('\n')) {
                    if (l.startsWith("tavio-cloud: listening on "))
                        line = l.trimmed();
                }
            }
        }
        // The port is what follows the last colon: a line ending in ":41234" gives 41234. Text
        // that is no number, or no line at all, gives 0, which the next check rejects.
        port = quint16(line.mid(line.lastIndexOf(':') + 1).toUInt());
        if (!line.startsWith("tavio-cloud: listening on ") || port == 0)
            return false;

        const QByteArray body = QByteArray::fromStdString(CloudWire::encodeQuery(query).dump());
        // Built once and sent unchanged by all clients, so encoding the query is not part of the
        // latency. HTTP/1.1 keeps the connection open by default, which lets HttpClient reuse its
        // socket.
        request
            = "POST /v1/records/query HTTP/1.1\r\nHost: 127.0.0.1\r\nContent-Type: application/json\r\nContent-Length: "
            + QByteArray::number(body.size()) + "\r\n\r\n" + body;
        return true;
    }

    // Each caller needs a name of its own, because addDatabase() replaces a connection of the same
    // name, and must use the connection on the thread that opened it. The caller also removes it.
    QSqlDatabase open(const QString& name) const
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QPSQL"), name);
        db.setHostName(settings.host);
        db.setPort(settings.port);
        db.setDatabaseName(settings.databaseName);
        db.setUserName(settings.userName);
        db.open();
        return db;
    }

    // Runs before the members are destroyed, so the service is asked to stop, and given up to 5 s
    // for it, while PostgreSQL is still there.
    ~Fixture()
    {
        service.terminate();
        service.waitForFinished(5000);
    }
};

std::unique_ptr<Fixture> fixture;

// One HTTP/1.1 keep-alive connection, the whole request in one write, the whole answer read.
class HttpClient
{
public:
    // Connects at once, so the handshake falls into the setup phase and not into the first
    // latency. A failed connection is remembered in m_ok and makes each exchange() answer -1.
    explicit HttpClient(quint16 port)
    {
        m_fd = ::socket(AF_INET, SOCK_STREAM, 0);
        // Without TCP_NODELAY the kernel may hold a small segment back until earlier data is
        // acknowledged, and that delay would show up as service latency.
        const int one = 1;
        ::setsockopt(m_fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_ok = ::connect(m_fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)) == 0;
    }
    ~HttpClient() { ::close(m_fd); }

    // Answers the body length, or -1.
    qint64 exchange(const QByteArray& request)
    {
        // A partial send counts as a failure; the rest is not retried.
        if (!m_ok || ::send(m_fd, request.constData(), size_t(request.size()), 0) != request.size())
            return -1;
        // Nothing is left over from the previous answer, since a new request goes out only after
        // the old answer was read to its end.
        m_buffer.clear();
        qsizetype headerEnd = -1;
        qint64 length = -1;
        char chunk[65536];
        while (true) {
            // The header is parsed once, when its blank line has arrived; until then the loop just
            // reads on.
            if (headerEnd < 0 && (headerEnd = m_buffer.indexOf("\r\n\r\n")) >= 0) {
                // Header names are case-insensitive, so the search runs on a lower-case copy.
                const QByteArray head = m_buffer.left(headerEnd).toLower();
                const qsizetype at = head.indexOf("content-length:");
                // Anything but status 200 is a failure, and so is an answer without a
                // Content-Length, because the end of the body is found by counting.
                if (!head.startsWith("http/1.1 200") || at < 0)
                    return -1;
                length = head.mid(at + 15, head.indexOf("\r\n", at) - at - 15).trimmed().toLongLong();
            }
            // With the blank line at offset 120 and a length of 500, the answer is complete at 120
            // + 4 + 500 = 624 bytes.
            if (headerEnd >= 0 && m_buffer.size() - headerEnd - 4 >= length)
                return length;
            // 0 means the peer closed the connection and a negative value is an error; either way
            // the answer is incomplete.
            const ssize_t n = ::recv(m_fd, chunk, sizeof(chunk), 0);
            if (n <= 0)
                return -1;
            m_buffer.append(chunk, n);
        }
    }

private:
    int m_fd = -1;
    bool m_ok = false;
    QByteArray m_buffer;
};

// Runs `work` on `clients` threads for the window and gathers every call's latency.
template <typename Setup> Figures runConcurrently(Setup setup)
{
    // One list per thread, so the threads record without a lock; the lists are read only after the
    // joins.
    std::vector<std::vector<double>> latencies(clients);
    std::atomic<int> ready = 0;
    std::atomic<bool> go = false;
    std::atomic<bool> failed = false;
    // A plain variable: it is written before `go` is set and read only after a thread has seen
    // `go`, and that atomic publishes it.
    Clock::time_point end;
    std::vector<std::thread> threads;
    threads.reserve(clients);
    for (int i = 0; i < clients; ++i) {
        threads.emplace_back([&, i] {
            // Setup runs on the worker itself, before the gate, because a Qt SQL connection
            // belongs to the thread that made it. `work` is destroyed there too.
            auto work = setup(i);
            ++ready;
            while (!go)
                std::this_thread::yield();
            // A call begun just before the end still runs to completion and is counted.
            while (Clock::now() < end) {
                const auto t0 = Clock::now();
                if (!work())
                    failed = true;
                latencies[i].push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
        });
    }
    while (ready < clients)
        std::this_thread::yield();
    const auto start = Clock::now();
    end = start + window;
    go = true;
    for (std::thread& t : threads)
        t.join();
    // Measured after the joins and not taken as 3 s, so calls that overrun the window are divided
    // by the time they really took.
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    std::vector<double> all;
    for (const auto& l : latencies)
        all.insert(all.end(), l.begin(), l.end());
    std::sort(all.begin(), all.end());
    // A single failed call discards the whole run.
    if (failed || all.empty())
        return {};
    // With 1050 sorted samples the median is entry 525 and the p99 entry 1039.
    return { all[all.size() / 2], all[std::min(all.size() - 1, size_t(all.size() * 0.99))], all.size() / seconds };
}

Figures serviceRun()
{
    // The returned lambda owns the client, so the socket closes when the thread's work ends. An
    // empty body counts as a failure, like -1.
    return runConcurrently([](int) {
        auto client = std::make_shared<HttpClient>(fixture->port);
        return [client] { return client->exchange(fixture->request) > 0; };
    });
}

// One PostgreSQL connection of one client thread, closed on that thread when the run ends.
class DirectClient
{
public:
    // The statement is prepared once per connection, so a measured call only binds, executes and
    // reads.
    DirectClient(const QString& name, const QString& sql)
        : m_name(name)
    {
        QSqlDatabase db = fixture->open(name);
        m_query = std::make_unique<QSqlQuery>(db);
        m_query->setForwardOnly(true);
        m_query->prepare(sql);
    }
    ~DirectClient()
    {
        // The query goes first, because removeDatabase() needs a connection nobody uses; `false`
        // keeps the lookup from opening it again.
        m_query.reset();
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }

    bool run()
    {
        // Values are bound by position, so this order must match the placeholders in the SQL from
        // querySql().
        m_query->bindValue(0, fixture->query.recordType);
        m_query->bindValue(1, fixture->query.resultLimit);
        if (!m_query->exec())
            return false;
        // Read every column of every row, as the service does.
        int rows = 0;
        while (m_query->next()) {
            for (int c = 0; c < 8; ++c)
                benchmark::DoNotOptimize(m_query->value(c));
            ++rows;
        }
        // A short result is a failure, so an empty or half-seeded table can't pass as a fast
        // query.
        return rows == 80;
    }

private:
    QString m_name;
    std::unique_ptr<QSqlQuery> m_query;
};

Figures directRun()
{
    const QString sql = CloudStorage::querySql(fixture->query, true).value();
    // The number of finished rounds keeps connection names distinct: direct-0-0 to direct-0-49,
    // then direct-1-0 and so on. Capturing `sql` by reference works because all threads are joined
    // before this returns.
    return runConcurrently([&sql](int i) {
        auto client = std::make_shared<DirectClient>(
            QStringLiteral("direct-%1-%2").arg(fixture->directRuns.size()).arg(i), sql);
        return [client] { return client->run(); };
    });
}

// Direct and through the service, one right after the other in each repetition, so that whatever else the
// machine does at the time weighs on both alike.
void BM_GalleryQueryDirectThenService(benchmark::State& state)
{
    for (auto _ : state) {
        const Figures direct = directRun();
        const Figures service = serviceRun();
        if (direct.perSecond == 0 || service.perSecond == 0)
            state.SkipWithError("a query failed");
        fixture->directRuns.push_back(direct);
        fixture->serviceRuns.push_back(service);
        // The time reported is the nominal 2 x 3 s; the findings are in the counters.
        state.SetIterationTime(2 * std::chrono::duration<double>(window).count());
        state.counters["direct_p99_ms"] = direct.p99;
        state.counters["service_p99_ms"] = service.p99;
        state.counters["direct_per_s"] = direct.perSecond;
        state.counters["service_per_s"] = service.perSecond;
    }
}

BENCHMARK(BM_GalleryQueryDirectThenService)
    ->Iterations(1)
    ->Repetitions(3)
    ->ReportAggregatesOnly(false)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

// The figures are read from the fixture: each round runs both sides, so the ratios pair the same round's runs.
void summary(const benchmain::Medians&, std::FILE* out)
{
    std::fprintf(out,
        "\n%d clients, gallery query of 80 from %d creations, direct then through tavio-cloud in each round\n", clients,
        creations);
    std::vector<double> latency, throughput;
    for (size_t i = 0; i < fixture->serviceRuns.size() && i < fixture->directRuns.size(); ++i) {
        const Figures& d = fixture->directRuns[i];
        const Figures& s = fixture->serviceRuns[i];
        // Skips rounds whose direct side failed, which would otherwise divide by zero.
        if (d.p99 <= 0 || d.perSecond <= 0)
            continue;
        // Direct 4 ms and service 10 ms give 2.5, within the target of 3.
        latency.push_back(s.p99 / d.p99);
        throughput.push_back(s.perSecond / d.perSecond);
        std::fprintf(out,
            "  round %zu: direct p99 %.3f ms, %.0f/s; service p99 %.3f ms, %.0f/s; p99 %.2fx %s, throughput %.2fx %s\n",
            i + 1, d.p99, d.perSecond, s.p99, s.perSecond, latency.back(), latency.back() <= 3 ? "met" : "MISSED",
            throughput.back(), throughput.back() >= 0.3 ? "met" : "MISSED");
    }
    if (!latency.empty()) {
        // Sorts a copy. The middle entry is index 1 for three rounds, and for two rounds the
        // larger one; `v` must not be empty, which the enclosing test ensures.
        const auto spread = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return std::array<double, 3> { v.front(), v[v.size() / 2], v.back() };
        };
        const auto l = spread(latency);
        const auto t = spread(throughput);
        // The verdict rests on the median, so one disturbed round of three doesn't decide it.
        std::fprintf(out, "  p99 ratio min/median/max %.2f/%.2f/%.2fx (target at most 3x) %s\n", l[0], l[1], l[2],
            l[1] <= 3 ? "met" : "MISSED");
        std::fprintf(out, "  throughput ratio min/median/max %.2f/%.2f/%.2fx (target at least 0.3x) %s\n", t[0], t[1],
            t[2], t[1] >= 0.3 ? "met" : "MISSED");
    }
}

} // namespace

const benchmain::Registration registration({
    .application = benchmain::Application::core,
    .setUp =
        [] {
            // Created here and reset in tearDown, so the server and service processes live between
            // the two hooks and not from static initialisation on.
            fixture = std::make_unique<Fixture>();
            return fixture->start();
        },
    .summary = summary,
    .tearDown = [] { fixture.reset(); },
});

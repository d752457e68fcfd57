/*
 * Puts concurrent simulated devices on real service processes, kills one of them midway and then
 * checks the database against what the clients were told. Each client is a coroutine whose HTTP
 * calls pass through the in-process proxy to an instance that is up. The clients, the proxy, the
 * process output and the timers share one event loop on one thread, so the tallies need no locks,
 * but a blocking call during the run would stall everything. Clients note what was acknowledged
 * and when calls failed; failures overlapping the outage are expected, others fail the test. The
 * closing queries compare stored creations, uses and counters with those notes.
 */
#include "backendmain.h"
#include "testpostgres.h"

#include <QCoro/QCoroTask>
#include <QCoroNetworkReply>
#include <QCoroTimer>

#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTimer>
#include <QUuid>
#include <QtTest>

#include <nlohmann/json.hpp>

#include <map>
#include <set>

using json = nlohmann::json;

namespace {

// An unset, non-numeric, zero or negative variable gives the fallback.
int envInt(const char* name, int fallback)
{
    bool ok = false;
    const int v = qEnvironmentVariableIntValue(name, &ok);
    return ok && v > 0 ? v : fallback;
}

json field(const char* type, const json& value)
{
    return { { "type", type }, { "value", value } };
}

QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODateWithMs);
}

// nlohmann reads a brace list of pairs that begin with a string as an object and other lists as an
// array, so the extra braces around the two sort keys make "sort" an array of two objects. Their
// order matters: use count first, creation time among equals.
json galleryQuery()
{
    return { { "recordType", "Creation" },
        { "sort",
            { { { "key", "useCount" }, { "ascending", false } }, { { "key", "createdAt" }, { "ascending", false } } } },
        { "resultLimit", 80 } };
}

// `author` is the creation's author and `viewer` the one using it. The final check counts distinct
// viewers for each creation.
json useRecord(const std::string& name, const QString& creation, const QString& author, const QString& viewer)
{
    return { { "recordType", "CreationUse" }, { "recordName", name },
        { "fields",
            { { "creationID", field("string", creation.toStdString()) },
                { "author", field("string", author.toStdString()) },
                { "viewer", field("string", viewer.toStdString()) },
                { "createdAt", field("date", nowText().toStdString()) } } } };
}

json creationRecord(const QString& name, const QString& author, const std::string& payload)
{
    return { { "recordType", "Creation" }, { "recordName", name.toStdString() },
        { "fields",
            { { "text", field("string", "load") }, { "author", field("string", author.toStdString()) },
                { "payload", field("string", payload) }, { "createdAt", field("date", nowText().toStdString()) },
                { "useCount", field("int64", 0) } } } };
}

// A TCP round-robin in front of the service instances, on a port this process binds: each new connection
// goes to the next instance that is up, and its bytes are copied both ways until either side closes.
class RoundRobin : public QTcpServer
{
public:
    //! Port 0: that instance is down and gets no new connections.
    std::vector<quint16> backends;

protected:
    // Takes the next port that is not 0, trying each entry at most once. With backends {0, 5001}
    // and m_next at 4, index 0 is skipped, index 1 gives 5001 and m_next ends at 6. When no
    // instance is up the client is dropped at once, which it sees as a failed call.
    void incomingConnection(qintptr descriptor) override
    {
        auto* client = new QTcpSocket(this);
        client->setSocketDescriptor(descriptor);
        quint16 port = 0;
        for (size_t tried = 0; tried < backends.size() && port == 0; ++tried)
            port = backends[m_next++ % backends.size()];
        if (port == 0) {
            client->abort();
            client->deleteLater();
            return;
        }
        // As a child of the client socket, the upstream socket is deleted along with it.
        auto* upstream = new QTcpSocket(client);
        upstream->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        client->setSocketOption(QAbstractSocket::LowDelayOption, 1);
        // Bytes that arrive before the upstream connection stands stay in the client socket's
        // buffer. The connected handler below sends them on; without it a request that came early
        // would wait there for more data.
        connect(client, &QIODevice::readyRead, upstream, [client, upstream] {
            if (upstream->state() == QAbstractSocket::ConnectedState)
                upstream->write(client->readAll());
        });
        connect(
            upstream, &QAbstractSocket::connected, client, [client, upstream] { upstream->write(client->readAll()); });
        connect(upstream, &QIODevice::readyRead, client, [client, upstream] { client->write(upstream->readAll()); });
        connect(upstream, &QAbstractSocket::disconnected, client, [client] { client->disconnectFromHost(); });
        connect(upstream, &QAbstractSocket::errorOccurred, client,
            [client](QAbstractSocket::SocketError) { client->abort(); });
        // Ends both halves: the upstream connection is aborted, and deleteLater puts off the
        // deletion because this runs inside a signal of the very socket to be deleted.
        connect(client, &QAbstractSocket::disconnected, client, [client, upstream] {
            upstream->abort();
            client->deleteLater();
        });
        upstream->connectToHost(QHostAddress::LocalHost, port);
    }

private:
    size_t m_next = 0;
};

} // namespace

// Many devices publishing, browsing and using creations at once against tavio-cloud behind a round-robin
// port: two instances on one PostgreSQL (one on SQLite), the first killed with SIGKILL and started again
// halfway through. TAVIO_LOAD_SECONDS sets the length (30 s by default).
class TstCloudLoad : public QObject
{
    Q_OBJECT
public:
    // The PostgreSQL fixture is borrowed and must outlive this object. It may not be null even for
    // SQLite, since initTestCase dereferences it for either backend.
    TstCloudLoad(const QString& backend, TestPostgres* postgres)
        : m_backend(backend)
        , m_postgres(postgres)
    { }

private:
    struct Answer
    {
        // 0 when no HTTP answer came, as after a refused or broken connection.
        int status = 0;
        json body;
    };

    QString m_backend;
    TestPostgres* m_postgres;
    QTemporaryDir m_dir;
    CloudStorageSettings m_settings;
    std::vector<std::unique_ptr<QProcess>> m_services;
    RoundRobin m_front;
    quint16 m_port = 0; //!< the round-robin's

    // Figures of the run; everything runs on the main thread.
    qint64 m_served = 0;
    std::map<int, qint64> m_statuses;
    // Calls that got no answer or a 5xx outside the outage; the test demands zero. The first five
    // are kept as samples for the message.
    qint64 m_unplannedFailures = 0;
    QStringList m_unplannedSamples;
    // Both ends are milliseconds on m_clock, with -1 for not yet. An outage that has begun but not
    // ended therefore has a start of 0 or more and an end of -1.
    qint64 m_outageStart = -1;
    qint64 m_outageEnd = -1;
    QElapsedTimer m_clock;
    std::vector<QString> m_published; //!< acknowledged creations
    // Lets a client skip its own creations and name the author in a use record. Filled together
    // with m_published, so a name found there has its author here.
    std::map<QString, QString> m_authors;
    std::set<std::pair<QString, QString>> m_usesAcknowledged; //!< (creation, viewer)

    //! Starts instance `i` on a port of its own choosing; the round-robin learns it from the instance's first line.
    bool startService(size_t i)
    {
        m_services[i] = std::make_unique<QProcess>();
        QProcess* service = m_services[i].get();
        QStringList args { QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--workers"),
            QStringLiteral("8"),
            // Fifty devices register from one address and write without pause: the abuse limits are off here.
            QStringLiteral("--register-per-minute"), QStringLiteral("0"), QStringLiteral("--register-per-day"),
            QStringLiteral("0"), QStringLiteral("--writes-per-minute"), QStringLiteral("0") };
        if (m_settings.driver == CloudStorageSettings::Driver::sqlite) {
            args << QStringLiteral("--storage") << QStringLiteral("sqlite") << QStringLiteral("--sqlite-file")
                 << m_settings.sqliteFile;
        } else {
            // Instances are started from the same m_settings, so they share one database, and a
            // restarted one finds the data of the one it replaces.
            args << QStringLiteral("--pg-host") << m_settings.host << QStringLiteral("--pg-port")
                 << QString::number(m_settings.port) << QStringLiteral("--pg-user") << m_settings.userName
                 << QStringLiteral("--pg-database") << m_settings.databaseName;
        }
        // The service's lines, one per request among them, come on standard error.
        service->setReadChannel(QProcess::StandardError);
        // canReadLine() leaves a half-arrived line in the buffer until the rest comes. The port is
        // what follows the last colon of the listening line. Writing it to the proxy brings the
        // instance into rotation, and the first such line after the kill also marks the end of the
        // outage.
        connect(service, &QProcess::readyReadStandardError, this, [this, service, i] {
            while (service->canReadLine()) {
                const QByteArray line = service->readLine().trimmed();
                if (!line.startsWith("tavio-cloud: listening on "))
                    continue;
                m_front.backends[i] = quint16(line.mid(line.lastIndexOf(':') + 1).toUInt());
                if (m_outageStart >= 0 && m_outageEnd < 0)
                    m_outageEnd = m_clock.elapsed();
            }
        });
        service->start(QStringLiteral(TAVIO_CLOUD_BINARY), args);
        return true;
    }

    void stopServices()
    {
        // A slot is empty between the kill and the restart, hence the null test. An instance gets
        // ten seconds to end by itself before it is killed.
        for (auto& service : m_services) {
            if (!service)
                continue;
            service->terminate();
            if (!service->waitForFinished(10000))
                service->kill();
            service->waitForFinished();
            service.reset();
        }
    }

    // A null body makes a GET, anything else a POST. Path, body and credential are taken by value
    // so that they live in the coroutine's frame across the wait; `network` is a reference and has
    // to outlive the call.
    QCoro::Task<Answer> call(QNetworkAccessManager& network, QByteArray path, json body, QByteArray credential = {})
    {
        QNetworkRequest request(
            QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(QString::fromLatin1(path))));
        request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
        request.setTransferTimeout(10000);
        if (!credential.isEmpty())
            request.setRawHeader("Authorization", "Bearer " + credential);
        const qint64 started = m_clock.elapsed();
        QNetworkReply* reply
            = body.is_null() ? network.get(request) : network.post(request, QByteArray::fromStdString(body.dump()));
        co_await reply;
        // Parsing without exceptions turns a body that is not JSON into a discarded value. Callers
        // therefore look at the status before they reach into the body.
        Answer a;
        a.status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        // Gallery pages are only counted, not read: the figures are about the service, not this client.
        if (path != "/v1/records/query")
            a.body = json::parse(reply->readAll().toStdString(), nullptr, false);
        const QString error = reply->errorString();
        reply->deleteLater();
        const qint64 ended = m_clock.elapsed();
        // Any HTTP answer counts as served, whatever its status, so an error status appears in the
        // figures as well as among the failures.
        if (a.status != 0) {
            ++m_served;
            ++m_statuses[a.status];
        }
        if (a.status == 0 || a.status >= 500) {
            // Planned: anything in flight while the killed instance was down.
            const bool planned
                = m_outageStart >= 0 && ended >= m_outageStart && (m_outageEnd < 0 || started <= m_outageEnd);
            if (!planned) {
                ++m_unplannedFailures;
                if (m_unplannedSamples.size() < 5)
                    m_unplannedSamples
                        << QStringLiteral("%1 %2 %3").arg(QString::fromLatin1(path)).arg(a.status).arg(error);
            }
        }
        co_return a;
    }

    // Waits without blocking: the coroutine is suspended and the event loop goes on serving the
    // other clients and the proxy. The timer lives in the coroutine's frame until it fires.
    static QCoro::Task<void> pause(int ms)
    {
        QTimer timer;
        timer.setSingleShot(true);
        timer.start(ms);
        co_await timer;
    }

    // Registration, then a random mix of publishing, listing and using until the deadline. Every write the
    // client starts is retried until acknowledged (the service makes the retries harmless), within a grace period.
    QCoro::Task<void> client(qint64 deadline, qint64 giveUp)
    {
        // One manager for each client gives it connections of its own, as separate devices would
        // have, and so the round-robin has many connections to spread.
        QNetworkAccessManager network;
        QRandomGenerator rng(QRandomGenerator::global()->generate());
        QByteArray credential;
        QString me;
        // giveUp lies after the deadline, so a client that leaves this loop without a credential
        // finds the main loop already over and writes nothing.
        while (credential.isEmpty() && m_clock.elapsed() < giveUp) {
            Answer a = co_await call(network, "/v1/devices", json::object());
            if (a.status == 201) {
                credential = QByteArray::fromStdString(a.body["credential"].get<std::string>());
                me = QString::fromStdString(a.body["userRecordName"].get<std::string>());
            } else {
                co_await pause(50);
            }
        }
        const std::string payload(900, 'x');
        while (m_clock.elapsed() < deadline) {
            // Of the ten values 0 and 1 publish, 2 to 5 list the gallery and 6 to 9 use a
            // creation: 20, 40 and 40 percent. While nothing is published yet, every draw
            // publishes, which also keeps the pick below from an empty list.
            const int action = int(rng.bounded(10));
            if (action < 2 || m_published.empty()) {
                const QString name
                    = QStringLiteral("Creation-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper();
                // Built once, outside the retry loop, so each retry carries the same name and
                // creation time. If the answer to a stored save was lost, the repeat is the same
                // record and not a second creation.
                const json record = creationRecord(name, me, payload);
                json body = json::object();
                body["record"] = record;
                while (m_clock.elapsed() < giveUp) {
                    Answer a = co_await call(network, "/v1/records/save", body, credential);
                    if (a.status == 200) {
                        // No co_await stands between these two lines, so no other client can see
                        // the name without its author.
                        m_published.push_back(name);
                        m_authors[name] = me;
                        break;
                    }
                    co_await pause(50);
                }
            } else if (action < 6) {
                const json gallery = galleryQuery();
                co_await call(network, "/v1/records/query", gallery);
            } else {
                // A copy, not a reference: other clients append to m_published while this one
                // waits, and the vector may move its elements.
                const QString creation = m_published[rng.bounded(quint32(m_published.size()))];
                if (m_authors[creation] == me)
                    continue;
                // Made of creation and viewer alone, so using the same creation again leads to the
                // same record and a viewer can be stored once for it.
                const std::string useName = ("use-" + creation + u'-' + me).toStdString();
                json fetchUse = json::object();
                fetchUse["recordName"] = useName;
                json fetchCreation = json::object();
                fetchCreation["recordName"] = creation.toStdString();
                json saveUse = json::object();
                saveUse["record"] = useRecord(useName, creation, m_authors[creation], me);
                // The use record first, then the raise, each until acknowledged.
                bool used = false;
                // 200 means the use is already stored, perhaps by a save whose answer was lost;
                // 404 means it must be saved; anything else is tried again. The raise below
                // follows in the first case too, because an earlier attempt may have stopped
                // between the two. The closing check, which wants counts equal to distinct
                // viewers, thus also covers repeated raises.
                while (!used && m_clock.elapsed() < giveUp) {
                    Answer f = co_await call(network, "/v1/records/fetch", fetchUse);
                    if (f.status == 200)
                        break;
                    if (f.status != 404) {
                        co_await pause(50);
                        continue;
                    }
                    Answer s = co_await call(network, "/v1/records/save", saveUse, credential);
                    used = s.status == 200;
                    if (used)
                        m_usesAcknowledged.insert({ creation, me });
                    else
                        co_await pause(50);
                }
                // Each attempt fetches the record afresh, since other viewers may have raised the
                // count meanwhile. A count read as 7 is sent back as 8; if that save is refused,
                // the next round starts from the newer value instead of repeating 8.
                while (m_clock.elapsed() < giveUp) {
                    Answer f = co_await call(network, "/v1/records/fetch", fetchCreation);
                    if (f.status != 200) {
                        co_await pause(50);
                        continue;
                    }
                    json raised = json::object();
                    raised["record"] = f.body["record"];
                    raised["record"]["fields"]["useCount"]
                        = field("int64", raised["record"]["fields"]["useCount"]["value"].get<qint64>() + 1);
                    Answer s = co_await call(network, "/v1/records/save", raised, credential);
                    if (s.status == 200)
                        break;
                    co_await pause(50);
                }
            }
        }
    }

    // QCoro tasks start running when they are created, so awaiting them in turn does not run them
    // in turn; it ends when the slowest is done. The vector is taken by value to keep the tasks
    // alive in this frame.
    QCoro::Task<void> all(std::vector<QCoro::Task<void>> tasks)
    {
        for (QCoro::Task<void>& t : tasks)
            co_await t;
    }

private Q_SLOTS:
    void initTestCase()
    {
        qInfo("storage: %s", qPrintable(m_backend));
        std::optional<CloudStorageSettings> settings = testStorageSettings(m_backend, m_dir.path(), *m_postgres);
        QVERIFY(settings);
        m_settings = *settings;
        QVERIFY(m_front.listen(QHostAddress::LocalHost, 0));
        m_port = m_front.serverPort();
        // Stateless instances scale out on PostgreSQL; a SQLite file has one.
        const size_t instances = m_settings.driver == CloudStorageSettings::Driver::sqlite ? 1 : 2;
        // Sized before any instance starts, because its output handler writes to backends[i]. The
        // zeros keep the proxy from using an instance that has not yet told its port.
        m_services.resize(instances);
        m_front.backends.assign(instances, 0);
    }

    void cleanupTestCase()
    {
        // Done while m_front still exists, since output from a running instance may still make its
        // handler write there. The "check" connection can be removed because the test's own
        // handles to it are gone by now.
        stopServices();
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
    }

    void concurrentClientsSurviveAKilledInstance()
    {
        const int seconds = envInt("TAVIO_LOAD_SECONDS", 30);
        const int clients = envInt("TAVIO_LOAD_CLIENTS", 50);
        for (size_t i = 0; i < m_services.size(); ++i)
            QVERIFY(startService(i));
        QTRY_VERIFY_WITH_TIMEOUT(std::count(m_front.backends.begin(), m_front.backends.end(), 0) == 0, 30000);
        QNetworkAccessManager probe;
        // call() reads this clock, so it has to run before the first probe. The null json makes
        // the probe a GET.
        m_clock.start();
        QTRY_VERIFY_WITH_TIMEOUT(QCoro::waitFor(call(probe, "/v1/health", json())).status == 200, 15000);
        // Failed probes during start-up would count as unplanned failures, so the figures begin
        // anew here. Restarting the clock puts the deadline and the outage on the same zero.
        m_served = 0;
        m_statuses.clear();
        m_unplannedFailures = 0;
        m_unplannedSamples.clear();
        m_clock.restart();

        // With the default 30 seconds the clients begin no new action after 30000 ms, the kill
        // comes at 15000 ms and retries stop at 50000 ms. The margin matters: a use left without
        // its raise would show up below as a wrong count.
        const qint64 deadline = seconds * 1000;
        const qint64 giveUp = deadline + 20000;
        // Halfway: SIGKILL to the first instance, then a new one on the same database; the round-robin sends new
        // connections elsewhere meanwhile. Nothing here waits: the restart follows the process's end.
        QTimer::singleShot(int(deadline / 2), this, [this] {
            // The start is noted and the port withdrawn before the kill, so failures it causes
            // fall inside the outage and new connections already go elsewhere.
            m_outageStart = m_clock.elapsed();
            m_front.backends[0] = 0;
            // Released from its slot because startService(0) fills that slot from within this
            // process's finished signal; still owned there, the QProcess would be deleted while it
            // is emitting.
            QProcess* killed = m_services[0].release();
            connect(killed, &QProcess::finished, this, [this, killed] {
                killed->deleteLater();
                startService(0);
            });
            killed->kill();
        });

        std::vector<QCoro::Task<void>> tasks;
        tasks.reserve(clients);
        for (int i = 0; i < clients; ++i)
            tasks.push_back(client(deadline, giveUp));
        // Runs the event loop until the last client is done; the kill timer, the restart and the
        // proxy work inside this wait.
        QCoro::waitFor(all(std::move(tasks)));
        const qint64 elapsed = m_clock.elapsed();

        QString statuses;
        for (const auto& [status, count] : m_statuses)
            statuses += QStringLiteral(" %1:%2").arg(status).arg(count);
        qInfo("%zu instances, %d clients, %.1f s: %lld requests served (%.0f/s); statuses%s", m_services.size(),
            clients, elapsed / 1000.0, m_served, m_served * 1000.0 / elapsed, qPrintable(statuses));
        qInfo("outage after SIGKILL: %lld ms; failures outside it: %lld; creations acknowledged: %zu; uses "
              "acknowledged: %zu",
            m_outageEnd - m_outageStart, m_unplannedFailures, m_published.size(), m_usesAcknowledged.size());
        // An instance that never came back leaves the end at -1, which fails here too.
        QVERIFY2(m_outageEnd > m_outageStart, "the killed instance did not come back");
        QVERIFY2(m_unplannedFailures == 0, qPrintable(m_unplannedSamples.join(QStringLiteral("; "))));
        // Registration alone brings one answer for each client, so the total has to go beyond
        // that.
        QVERIFY(m_served > clients);

        // Everything acknowledged is stored, and every count equals its distinct viewers.
        QSqlDatabase db = QSqlDatabase::addDatabase(m_settings.driver == CloudStorageSettings::Driver::sqlite
                ? QStringLiteral("QSQLITE")
                : QStringLiteral("QPSQL"),
            QStringLiteral("check"));
        db.setDatabaseName(m_settings.driver == CloudStorageSettings::Driver::sqlite ? m_settings.sqliteFile
                                                                                     : m_settings.databaseName);
        // SQLite needs only the file name set above; its driver ignores host, port and user.
        db.setHostName(m_settings.host);
        db.setPort(m_settings.port);
        db.setUserName(m_settings.userName);
        QVERIFY(db.open());
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT record_name, counter FROM records WHERE record_type = 'Creation'")));
        // May hold more creations than m_published, as a save can be stored and its answer lost.
        // Those are not missed by anyone, but their counts are checked all the same.
        std::map<QString, qint64> counts;
        while (q.next())
            counts[q.value(0).toString()] = q.value(1).toLongLong();
        QVERIFY(q.exec(QStringLiteral("SELECT ref, fields FROM records WHERE record_type = 'CreationUse'")));
        std::map<QString, std::set<QString>> viewers;
        while (q.next()) {
            const json fields = json::parse(q.value(1).toString().toStdString());
            viewers[q.value(0).toString()].insert(QString::fromStdString(fields["viewer"]["value"].get<std::string>()));
        }
        for (const QString& name : m_published)
            QVERIFY2(counts.count(name), qPrintable(name + QStringLiteral(" was acknowledged and lost")));
        for (const auto& [creation, viewer] : m_usesAcknowledged)
            QVERIFY2(
                viewers[creation].count(viewer), qPrintable(creation + QStringLiteral(" lost the use by ") + viewer));
        // Three distinct viewers require a count of 3: a 2 means a lost raise, a 4 one counted
        // twice. Looking up a creation nobody used yields an empty set, so its count must be 0.
        qint64 mismatches = 0;
        QStringList samples;
        for (const auto& [name, count] : counts) {
            if (count != qint64(viewers[name].size())) {
                ++mismatches;
                if (samples.size() < 5)
                    samples << QStringLiteral("%1 count %2, viewers %3").arg(name).arg(count).arg(viewers[name].size());
            }
        }
        QVERIFY2(mismatches == 0,
            qPrintable(
                QString::number(mismatches) + QStringLiteral(" counts differ: ") + samples.join(QStringLiteral("; "))));
    }
};

int main(int argc, char* argv[])
{
    return runOnEveryBackend<TstCloudLoad>(argc, argv);
}

#include "tst_cloudload.moc"

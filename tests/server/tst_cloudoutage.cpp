/*
 * Runs the HTTP service inside the test process against a PostgreSQL server that the tests stop
 * and restart, and checks that requests get 503 while it is down and work again through the same
 * storage and service objects. One server object is shared by both tests: it is started once, and
 * each test asks it for a fresh database while it is up and has to bring it back before returning.
 * In each test the storage and the limits are declared before the service, which is given their
 * addresses, so the service is destroyed first.
 */
#include "cloudserver.h"
#include "cloudstorage.h"
#include "testhttp.h"
#include "testpostgres.h"
#include "testserver.h"

#include <QtTest>

using json = nlohmann::json;

// PostgreSQL going away and coming back while the service keeps running (SQLite has no server to lose).
class TstCloudOutage : public QObject
{
    Q_OBJECT

    QUrl url(quint16 port, const char* path) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(port).arg(QLatin1String(path)));
    }

    TestPostgres m_postgres;
    QNetworkAccessManager m_network;

private Q_SLOTS:
    void initTestCase()
    {
        QString error;
        QVERIFY2(m_postgres.start(&error), qPrintable(error));
    }

    void requestsFailWith503AndRecoverWithoutRestart()
    {
        std::optional<CloudStorageSettings> settings = m_postgres.freshDatabase();
        QVERIFY(settings);
        CloudStorage storage(*settings);
        AbuseLimits limits({ 0, 0, 0 });
        auto service = startCloudServer(&storage, &limits, 4);
        const quint16 port = service->port();
        QVERIFY(port);

        // The device and the record are stored before the outage, so the credential can be used
        // again after the restart and the later fetch proves that the data is still there.
        HttpAnswer a = httpCall(m_network, "POST", url(port, "/v1/devices"), "{}");
        QCOMPARE(a.status, 201);
        const QByteArray credential = QByteArray::fromStdString(a.body["credential"].get<std::string>());
        const QByteArray record
            = R"({"record":{"recordType":"Creation","recordName":"Creation-before","fields":{"useCount":{"type":"int64","value":0}}}})";
        QCOMPARE(httpCall(m_network, "POST", url(port, "/v1/records/save"), record, credential).status, 200);

        QVERIFY(m_postgres.stop());
        const std::pair<const char*, QByteArray> calls[] = {
            { "/v1/health", QByteArray() },
            { "/v1/devices", "{}" },
            { "/v1/account/status", QByteArray() },
            { "/v1/records/fetch", R"({"recordName":"Creation-before"})" },
            { "/v1/records/query", R"({"recordType":"Creation"})" },
            { "/v1/records/save", R"({"record":{"recordType":"Creation","recordName":"Creation-during"}})" },
        };
        for (const auto& [path, body] : calls) {
            // A null QByteArray marks the calls to send as GET. QByteArray() is null but "{}" is
            // not, so /v1/devices goes out as a POST.
            a = httpCall(m_network, body.isNull() ? "GET" : "POST", url(port, path), body, credential);
            QCOMPARE(a.status, 503);
            QCOMPARE(a.body["reason"], "serviceUnavailable");
            QVERIFY2(!a.raw.contains("SQL") && !a.raw.contains("server closed") && !a.raw.contains("socket"),
                a.raw.constData());
        }

        QVERIFY(m_postgres.restart());
        // The macro evaluates its expression again on each poll, so a new health request is sent
        // until one returns 200 or 15 seconds pass. The calls after it are made once, without
        // retries.
        QTRY_COMPARE_WITH_TIMEOUT(httpCall(m_network, "GET", url(port, "/v1/health")).status, 200, 15000);
        a = httpCall(m_network, "POST", url(port, "/v1/records/fetch"), R"({"recordName":"Creation-before"})");
        QCOMPARE(a.status, 200);
        const QByteArray after = R"({"record":{"recordType":"Creation","recordName":"Creation-after"}})";
        QCOMPARE(httpCall(m_network, "POST", url(port, "/v1/records/save"), after, credential).status, 200);
        // The save answered with 503 must not take effect later: a 404 here shows it was neither
        // kept for a retry nor committed.
        QCOMPARE(
            httpCall(m_network, "POST", url(port, "/v1/records/fetch"), R"({"recordName":"Creation-during"})").status,
            404);
    }

    void aServiceStartedBeforeItsDatabaseCatchesUp()
    {
        std::optional<CloudStorageSettings> settings = m_postgres.freshDatabase();
        QVERIFY(settings);
        // The database has to be created before the stop, because freshDatabase() needs the
        // running server.
        QVERIFY(m_postgres.stop());
        CloudStorage storage(*settings);
        const CloudResult<Done> migrated = storage.migrate();
        // The failure comes back as a value and the storage object stays usable. The service below
        // is given this same object, and the test does not call migrate() on it again.
        QVERIFY(!migrated);
        QCOMPARE(migrated.error().kind, CloudError::Kind::serviceUnavailable);
        AbuseLimits limits({ 0, 0, 0 });
        auto service = startCloudServer(&storage, &limits, 2);
        const quint16 port = service->port();
        QCOMPARE(httpCall(m_network, "POST", url(port, "/v1/devices"), "{}").status, 503);

        QVERIFY(m_postgres.restart());
        // The schema is made by the first request that reaches the database.
        QTRY_COMPARE_WITH_TIMEOUT(httpCall(m_network, "POST", url(port, "/v1/devices"), "{}").status, 201, 15000);
        QCOMPARE(
            httpCall(m_network, "POST", url(port, "/v1/records/query"), R"({"recordType":"Creation"})").status, 200);
    }
};

QTEST_GUILESS_MAIN(TstCloudOutage)
#include "tst_cloudoutage.moc"

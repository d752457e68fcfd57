#include "cloudservice.h"
#include "cloudstorage.h"
#include "remoteclouddatabase.h"
#include "testhttp.h"
#include "backendmain.h"
#include "testpostgres.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

using json = nlohmann::json;

namespace {

json field(const char* type, const json& value)
{
    return { { "type", type }, { "value", value } };
}

json creation(const std::string& name, const std::string& author, qint64 useCount, const std::string& createdAt)
{
    return { { "recordType", "Creation" }, { "recordName", name },
        { "fields", { { "text", field("string", "Hello") }, { "author", field("string", author) }, { "payload", field("string", "{}") },
                        { "createdAt", field("date", createdAt) }, { "useCount", field("int64", useCount) } } } };
}

QByteArray wrap(const json& record)
{
    return QByteArray::fromStdString(json { { "record", record } }.dump());
}

} // namespace

class TstCloudService : public QObject
{
    Q_OBJECT
public:
    TstCloudService(const QString& backend, TestPostgres* postgres)
        : m_backend(backend)
        , m_postgres(postgres)
    {
    }

private:
    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)); }
    HttpAnswer call(const QByteArray& method, const QString& path, const QByteArray& body = {}, const QByteArray& credential = {})
    {
        return httpCall(m_network, method, url(path), body, credential);
    }
    QByteArray registerDevice(QString* user = nullptr)
    {
        const HttpAnswer a = call("POST", QStringLiteral("/v1/devices"), "{}");
        if (a.status != 201)
            return {};
        if (user)
            *user = QString::fromStdString(a.body["userRecordName"].get<std::string>());
        return QByteArray::fromStdString(a.body["credential"].get<std::string>());
    }
    json fetch(const std::string& name)
    {
        const HttpAnswer a = call("POST", QStringLiteral("/v1/records/fetch"), QByteArray::fromStdString(json { { "recordName", name } }.dump()));
        return a.status == 200 ? a.body["record"] : json();
    }
    QSqlDatabase directConnection()
    {
        const CloudStorageSettings& s = m_storage->settings();
        QSqlDatabase db = QSqlDatabase::addDatabase(s.driver == CloudStorageSettings::Driver::sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"),
            QStringLiteral("direct"));
        db.setDatabaseName(s.driver == CloudStorageSettings::Driver::sqlite ? s.sqliteFile : s.databaseName);
        db.setHostName(s.host);
        db.setPort(s.port);
        db.setUserName(s.userName);
        db.open();
        return db;
    }

    QString m_backend;
    TestPostgres* m_postgres;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CloudStorage> m_storage;
    std::unique_ptr<CloudService> m_service;
    quint16 m_port = 0;
    QNetworkAccessManager m_network;

private Q_SLOTS:
    void initTestCase()
    {
        qInfo("storage: %s", qPrintable(m_backend));
    }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        std::optional<CloudStorageSettings> settings = testStorageSettings(m_backend, m_dir->path(), *m_postgres);
        QVERIFY(settings);
        m_storage = std::make_unique<CloudStorage>(*settings);
        QVERIFY(std::holds_alternative<bool>(m_storage->migrate()));
        m_service = std::make_unique<CloudService>(m_storage.get(), 4);
        m_port = m_service->listen(QHostAddress::LocalHost, 0);
        QVERIFY(m_port != 0);
        m_network.clearConnectionCache();
    }

    void cleanup()
    {
        m_service.reset();
        m_storage.reset();
        QSqlDatabase::removeDatabase(QStringLiteral("direct"));
    }

    void apiTable_data()
    {
        QTest::addColumn<QByteArray>("method");
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<QString>("credential"); // "none", "valid" or "forged"
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("expected"); // members the answer must have, as JSON

        const QByteArray good = wrap(creation("Creation-A", "x", 0, "2026-01-01T00:00:00.000Z"));
        QTest::newRow("health") << QByteArray("GET") << "/v1/health" << QByteArray() << "none" << 200 << QByteArray(R"({"status":"ok"})");
        QTest::newRow("status signed out") << QByteArray("GET") << "/v1/account/status" << QByteArray() << "none" << 200 << QByteArray(R"({"status":"noAccount"})");
        QTest::newRow("status forged") << QByteArray("GET") << "/v1/account/status" << QByteArray() << "forged" << 200 << QByteArray(R"({"status":"noAccount"})");
        QTest::newRow("status registered") << QByteArray("GET") << "/v1/account/status" << QByteArray() << "valid" << 200 << QByteArray(R"({"status":"available"})");
        QTest::newRow("user signed out") << QByteArray("GET") << "/v1/account/user" << QByteArray() << "none" << 401 << QByteArray(R"({"reason":"notAuthenticated"})");
        QTest::newRow("user forged") << QByteArray("GET") << "/v1/account/user" << QByteArray() << "forged" << 401 << QByteArray(R"({"reason":"notAuthenticated"})");
        QTest::newRow("save") << QByteArray("POST") << "/v1/records/save" << good << "valid" << 200 << QByteArray(R"({"record":{"recordName":"Creation-A"}})");
        QTest::newRow("save signed out") << QByteArray("POST") << "/v1/records/save" << good << "none" << 401 << QByteArray(R"({"reason":"notAuthenticated"})");
        QTest::newRow("save forged") << QByteArray("POST") << "/v1/records/save" << good << "forged" << 401 << QByteArray(R"({"reason":"notAuthenticated"})");
        QTest::newRow("save unknown type") << QByteArray("POST") << "/v1/records/save" << wrap({ { "recordType", "Users" }, { "recordName", "u1" } }) << "valid" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("save control character in name") << QByteArray("POST") << "/v1/records/save" << wrap({ { "recordType", "Creation" }, { "recordName", "a\u0001b" } }) << "valid" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("save name too long") << QByteArray("POST") << "/v1/records/save" << wrap({ { "recordType", "Creation" }, { "recordName", std::string(256, 'a') } }) << "valid" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("save bad field name") << QByteArray("POST") << "/v1/records/save" << wrap({ { "recordType", "Creation" }, { "recordName", "c" }, { "fields", { { "1; DROP TABLE records", field("string", "x") } } } }) << "valid" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("save count as text") << QByteArray("POST") << "/v1/records/save" << wrap({ { "recordType", "Creation" }, { "recordName", "c" }, { "fields", { { "useCount", field("string", "7") } } } }) << "valid" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("save unknown value type") << QByteArray("POST") << "/v1/records/save" << wrap({ { "recordType", "Creation" }, { "recordName", "c" }, { "fields", { { "x", field("blob", "7") } } } }) << "valid" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("save without record") << QByteArray("POST") << "/v1/records/save" << QByteArray("{}") << "valid" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("save array body") << QByteArray("POST") << "/v1/records/save" << QByteArray("[1]") << "valid" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("save malformed json") << QByteArray("POST") << "/v1/records/save" << QByteArray("{\"record\":") << "valid" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("save over 1 MiB") << QByteArray("POST") << "/v1/records/save" << QByteArray(1024 * 1024 + 1, ' ') << "valid" << 413 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("fetch missing") << QByteArray("POST") << "/v1/records/fetch" << QByteArray(R"({"recordName":"Creation-none"})") << "none" << 404 << QByteArray(R"({"reason":"notFound"})");
        QTest::newRow("fetch name not text") << QByteArray("POST") << "/v1/records/fetch" << QByteArray(R"({"recordName":5})") << "none" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("fetch quote in name") << QByteArray("POST") << "/v1/records/fetch" << QByteArray("{\"recordName\":\"x'OR'1'='1\"}") << "none" << 404 << QByteArray(R"({"reason":"notFound"})");
        QTest::newRow("query empty") << QByteArray("POST") << "/v1/records/query" << QByteArray(R"({"recordType":"TemplateRank","resultLimit":200})") << "none" << 200 << QByteArray(R"({"records":[]})");
        QTest::newRow("query unknown type") << QByteArray("POST") << "/v1/records/query" << QByteArray(R"({"recordType":"records"})") << "none" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("query limit 0") << QByteArray("POST") << "/v1/records/query" << QByteArray(R"({"recordType":"Creation","resultLimit":0})") << "none" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("query unsortable") << QByteArray("POST") << "/v1/records/query" << QByteArray(R"({"recordType":"Creation","sort":[{"key":"payload","ascending":true}]})") << "none" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("query injected sort") << QByteArray("POST") << "/v1/records/query" << QByteArray(R"({"recordType":"Creation","sort":[{"key":"seq; DELETE FROM records","ascending":true}]})") << "none" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("query unqueryable") << QByteArray("POST") << "/v1/records/query" << QByteArray(R"({"recordType":"CreationUse","predicate":{"field":"viewer","value":"v"}})") << "none" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("wrong method") << QByteArray("GET") << "/v1/records/save" << QByteArray() << "valid" << 405 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("unknown route") << QByteArray("GET") << "/v1/records" << QByteArray() << "none" << 404 << QByteArray(R"({"reason":"notFound"})");
        QTest::newRow("root") << QByteArray("GET") << "/" << QByteArray() << "none" << 404 << QByteArray(R"({"reason":"notFound"})");
    }

    void apiTable()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, credential);
        QFETCH(int, status);
        QFETCH(QByteArray, expected);

        QByteArray secret;
        if (credential == QLatin1String("valid"))
            secret = registerDevice();
        else if (credential == QLatin1String("forged"))
            secret = QByteArray(43, 'A');
        const HttpAnswer answer = call(method, path, body, secret);
        QCOMPARE(answer.status, status);
        QVERIFY2(answer.body.is_object(), answer.raw.constData());

        const std::function<bool(const json&, const json&)> contains = [&contains](const json& have, const json& want) {
            if (want.is_object()) {
                for (auto it = want.begin(); it != want.end(); ++it) {
                    if (!have.is_object() || !have.contains(it.key()) || !contains(have[it.key()], it.value()))
                        return false;
                }
                return true;
            }
            return have == want;
        };
        QVERIFY2(contains(answer.body, json::parse(expected.toStdString())), answer.raw.constData());
        if (status >= 400) {
            // One line for people; nothing about the storage behind it.
            QVERIFY(answer.body["error"].is_string());
            const QString message = QString::fromStdString(answer.body["error"].get<std::string>());
            QVERIFY(!message.isEmpty());
            QVERIFY(!message.contains(u'\n'));
            for (const char* leak : { "SELECT", "INSERT", "sql", "SQL", "QPSQL", "QSQLITE", "records_" })
                QVERIFY2(!answer.raw.contains(leak), answer.raw.constData());
        }
    }

    void credentialsAreRandomAndStoredHashed()
    {
        QString firstUser, secondUser;
        const QByteArray first = registerDevice(&firstUser);
        const QByteArray second = registerDevice(&secondUser);
        QCOMPARE(QByteArray::fromBase64(first, QByteArray::Base64UrlEncoding).size(), 32);
        QVERIFY(first != second);
        QVERIFY(firstUser != secondUser);
        QVERIFY(firstUser.startsWith(u'_'));

        QSqlDatabase db = directConnection();
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT user_name, secret_hash FROM users")));
        int rows = 0;
        while (q.next()) {
            ++rows;
            const QByteArray stored = q.value(1).toByteArray();
            QVERIFY(!stored.contains(first) && !stored.contains(second));
            if (q.value(0).toString() == firstUser)
                QCOMPARE(stored, QCryptographicHash::hash(first, QCryptographicHash::Sha256).toHex());
        }
        QCOMPARE(rows, 2);
    }

    void typedFieldsKeepTheirValues()
    {
        const QByteArray me = registerDevice();
        const json fields = {
            { "text", field("string", "Grüße 👋 \"quoted\" \\ 'x' \n line") },
            { "big", field("int64", std::numeric_limits<qint64>::max()) },
            { "small", field("int64", std::numeric_limits<qint64>::min()) },
            { "tenth", field("double", 0.1) },
            { "huge", field("double", 1.7976931348623157e308) },
            { "whole", field("double", 3.0) },
            { "when", field("date", "1999-12-31T23:59:59.999Z") },
            { "createdAt", field("date", "2026-07-01T10:20:30.456Z") },
            { "useCount", field("int64", 0) },
        };
        const json record = { { "recordType", "Creation" }, { "recordName", "Creation-typed" }, { "fields", fields } };
        const HttpAnswer saved = call("POST", QStringLiteral("/v1/records/save"), wrap(record), me);
        QCOMPARE(saved.status, 200);
        QCOMPARE(saved.body["record"]["fields"], fields);
        QVERIFY(saved.body["record"]["changeTag"].is_string());
        QCOMPARE(fetch("Creation-typed")["fields"], fields);
        const HttpAnswer listed = call("POST", QStringLiteral("/v1/records/query"), R"({"recordType":"Creation"})");
        QCOMPARE(listed.body["records"][0]["fields"], fields);
        QVERIFY(fetch("Creation-typed")["fields"]["whole"]["value"].is_number_float());
    }

    void queriesFilterSortAndLimit()
    {
        const QByteArray me = registerDevice();
        // Saved out of order; "Creation-none" has neither count nor date and must sort last.
        const std::tuple<const char*, int, const char*> rows[] = {
            { "Creation-b", 2, "2026-01-02T00:00:00.000Z" },
            { "Creation-a", 5, "2026-01-01T00:00:00.000Z" },
            { "Creation-c", 2, "2026-01-03T00:00:00.000Z" },
            { "Creation-d", 0, "2026-01-04T00:00:00.000Z" },
        };
        for (const auto& [name, count, date] : rows) {
            QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(creation(name, "me", 0, date)), me).status, 200);
            // Counts come from uses only: one new viewer per use.
            for (int i = 0; i < count; ++i) {
                json used = fetch(name);
                used["fields"]["useCount"] = field("int64", i + 1);
                QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(used), registerDevice()).status, 200);
            }
        }
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap({ { "recordType", "Creation" }, { "recordName", "Creation-none" } }), me).status, 200);
        for (const char* use : { "use-Creation-a-v1", "use-Creation-b-v1", "use-Creation-a-v2" }) {
            const std::string creationID = std::string(use).substr(4, 10);
            const json r = { { "recordType", "CreationUse" }, { "recordName", use }, { "fields", { { "creationID", field("string", creationID) } } } };
            QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(r), me).status, 200);
        }

        const auto names = [this](const char* query) {
            QStringList out;
            const HttpAnswer a = call("POST", QStringLiteral("/v1/records/query"), query);
            for (const json& r : a.body["records"])
                out << QString::fromStdString(r["recordName"].get<std::string>());
            return out;
        };
        QCOMPARE(names(R"({"recordType":"Creation","sort":[{"key":"useCount","ascending":false},{"key":"createdAt","ascending":false}],"resultLimit":80})"),
            (QStringList { "Creation-a", "Creation-c", "Creation-b", "Creation-d", "Creation-none" }));
        QCOMPARE(names(R"({"recordType":"Creation","sort":[{"key":"createdAt","ascending":false}],"resultLimit":2})"),
            (QStringList { "Creation-d", "Creation-c" }));
        QCOMPARE(names(R"({"recordType":"Creation","sort":[{"key":"createdAt","ascending":true}],"resultLimit":2})"),
            (QStringList { "Creation-none", "Creation-a" }));
        QCOMPARE(names(R"({"recordType":"CreationUse","predicate":{"field":"creationID","value":"Creation-a"},"resultLimit":500})"),
            (QStringList { "use-Creation-a-v1", "use-Creation-a-v2" }));
        QCOMPARE(names("{\"recordType\":\"CreationUse\",\"predicate\":{\"field\":\"creationID\",\"value\":\"Creation-a' OR '1'='1\"}}"), QStringList {});
        // Without sort keys the order is the order of saving.
        QCOMPARE(names(R"({"recordType":"Creation"})"), (QStringList { "Creation-b", "Creation-a", "Creation-c", "Creation-d", "Creation-none" }));
    }

    void onlyTheCreatorChangesARecord()
    {
        const QByteArray author = registerDevice();
        const QByteArray other = registerDevice();
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(creation("Creation-own", "author", 0, "2026-01-01T00:00:00.000Z")), author).status, 200);
        json stored = fetch("Creation-own");

        json changed = stored;
        changed["fields"]["text"] = field("string", "defaced");
        HttpAnswer a = call("POST", QStringLiteral("/v1/records/save"), wrap(changed), other);
        QCOMPARE(a.status, 403);
        QCOMPARE(a.body["reason"], "permissionFailure");
        // A raise smuggled in with other changes is refused as a whole.
        changed["fields"]["useCount"] = field("int64", 1);
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(changed), other).status, 403);
        QCOMPARE(fetch("Creation-own"), stored);

        json fresh = creation("Creation-own", "other", 0, "2026-01-01T00:00:00.000Z");
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(fresh), other).status, 403);
        a = call("POST", QStringLiteral("/v1/records/save"), wrap(json { { "recordType", "CreationUse" }, { "recordName", "Creation-own" } }), author);
        QCOMPARE(a.status, 403);

        // The creator may change it, based on the current version only.
        json edit = stored;
        edit["fields"]["text"] = field("string", "edited");
        a = call("POST", QStringLiteral("/v1/records/save"), wrap(edit), author);
        QCOMPARE(a.status, 200);
        QCOMPARE(a.body["record"]["fields"]["text"]["value"], "edited");
        QVERIFY(a.body["record"]["changeTag"] != stored["changeTag"]);
        edit["fields"]["text"] = field("string", "stale");
        a = call("POST", QStringLiteral("/v1/records/save"), wrap(edit), author);
        QCOMPARE(a.status, 409);
        QCOMPARE(a.body["reason"], "serverRecordChanged");
        json noTag = edit;
        noTag.erase("changeTag");
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(noTag), author).status, 409);
        QCOMPARE(fetch("Creation-own")["fields"]["text"]["value"], "edited");

        // Use records are the viewer's own: nobody else rewrites them.
        const json use = { { "recordType", "CreationUse" }, { "recordName", "use-x-v" }, { "fields", { { "creationID", field("string", "x") } } } };
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(use), other).status, 200);
        json hijack = fetch("use-x-v");
        hijack["fields"]["creationID"] = field("string", "y");
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(hijack), author).status, 403);
    }

    void countersRiseByOnePerUse_data()
    {
        QTest::addColumn<QString>("recordType");
        QTest::newRow("Creation") << "Creation";
        QTest::newRow("TemplateRank") << "TemplateRank";
    }

    void countersRiseByOnePerUse()
    {
        QFETCH(QString, recordType);
        const QByteArray owner = registerDevice();
        const json base = { { "recordType", recordType.toStdString() }, { "recordName", "counted" },
            { "fields", { { "useCount", field("int64", recordType == QLatin1String("Creation") ? 0 : 1) }, { "templateID", field("string", "t") } } } };
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(base), owner).status, 200);
        const json stored = fetch("counted");
        const qint64 start = stored["fields"]["useCount"]["value"].get<qint64>();
        const auto count = [this] { return fetch("counted")["fields"]["useCount"]["value"].get<qint64>(); };

        // Whatever number a viewer sends, the count rises by exactly one, once per viewer.
        const QByteArray viewer = registerDevice();
        json raise = stored;
        raise["fields"]["useCount"] = field("int64", 1000000);
        HttpAnswer a = call("POST", QStringLiteral("/v1/records/save"), wrap(raise), viewer);
        QCOMPARE(a.status, 200);
        QCOMPARE(a.body["record"]["fields"]["useCount"]["value"].get<qint64>(), start + 1);
        raise["fields"]["useCount"] = field("int64", -50);
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(raise), viewer).status, 200);
        QCOMPARE(count(), start + 1);
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(raise), registerDevice()).status, 200);
        QCOMPARE(count(), start + 2);
        // The creator's own use is the one a new rank starts with.
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(raise), owner).status, 200);
        QCOMPARE(count(), start + 2 + (recordType == QLatin1String("Creation") ? 1 : 0));
        const qint64 before = count();

        // Saving the current version unchanged is not a use.
        json same = fetch("counted");
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(same), registerDevice()).status, 200);
        QCOMPARE(count(), before);

        // Without a credential nothing is counted.
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(raise)).status, 401);

        // Viewers that all read the same version raise it concurrently: no use is lost, and repeats
        // (a retry after a lost answer) add nothing.
        constexpr int viewers = 24;
        QList<QByteArray> credentials;
        for (int i = 0; i < viewers; ++i)
            credentials << registerDevice();
        json stale = fetch("counted");
        stale["fields"]["useCount"] = field("int64", stale["fields"]["useCount"]["value"].get<qint64>() + 1);
        QList<QNetworkReply*> replies;
        for (int round = 0; round < 2; ++round) {
            for (const QByteArray& c : credentials) {
                QNetworkRequest request(url(QStringLiteral("/v1/records/save")));
                request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
                request.setRawHeader("Authorization", "Bearer " + c);
                replies << m_network.post(request, wrap(stale));
            }
        }
        for (QNetworkReply* r : replies) {
            QTRY_VERIFY_WITH_TIMEOUT(r->isFinished(), 20000);
            QCOMPARE(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            r->deleteLater();
        }
        QCOMPARE(count(), before + viewers);
    }

    void newCountersStartAtTheCreatorsOwnUse()
    {
        const QByteArray first = registerDevice();
        const QByteArray second = registerDevice();
        const json inflated = { { "recordType", "TemplateRank" }, { "recordName", "rank-neon" },
            { "fields", { { "templateID", field("string", "neon") }, { "useCount", field("int64", 999) }, { "updatedAt", field("date", "2026-01-01T00:00:00.000Z") } } } };
        HttpAnswer a = call("POST", QStringLiteral("/v1/records/save"), wrap(inflated), first);
        QCOMPARE(a.status, 200);
        QCOMPARE(a.body["record"]["fields"]["useCount"]["value"], 1);
        // A second first user, who also found no rank, creates it again: that is one more use, and its
        // own "updatedAt" does not replace the first one.
        json late = inflated;
        late["fields"]["useCount"] = field("int64", 1);
        late["fields"]["updatedAt"] = field("date", "2026-02-01T00:00:00.000Z");
        a = call("POST", QStringLiteral("/v1/records/save"), wrap(late), second);
        QCOMPARE(a.status, 200);
        QCOMPARE(a.body["record"]["fields"]["useCount"]["value"], 2);
        QCOMPARE(a.body["record"]["fields"]["updatedAt"]["value"], "2026-01-01T00:00:00.000Z");
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(late), first).status, 200);
        QCOMPARE(fetch("rank-neon")["fields"]["useCount"]["value"], 2);
        // A new creation starts with no uses, and publishing it again (a retry after a lost answer) is no use either.
        const QByteArray published = wrap(creation("Creation-new", "me", -7, "2026-01-01T00:00:00.000Z"));
        a = call("POST", QStringLiteral("/v1/records/save"), published, first);
        QCOMPARE(a.body["record"]["fields"]["useCount"]["value"], 0);
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), published, first).status, 200);
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(creation("Creation-new", "me", 0, "2026-01-01T00:00:00.000Z")), first).status, 200);
        QCOMPARE(fetch("Creation-new")["fields"]["useCount"]["value"], 0);
    }

    void indexesServeTheGalleryQueries_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("gallery") << QByteArray(R"({"recordType":"Creation","sort":[{"key":"useCount","ascending":false},{"key":"createdAt","ascending":false}],"resultLimit":80})");
        QTest::newRow("gallery by date") << QByteArray(R"({"recordType":"Creation","sort":[{"key":"createdAt","ascending":false}],"resultLimit":80})");
        QTest::newRow("uses of one creation") << QByteArray(R"({"recordType":"CreationUse","predicate":{"field":"creationID","value":"Creation-x"},"resultLimit":500})");
        QTest::newRow("template ranks") << QByteArray(R"({"recordType":"TemplateRank","resultLimit":200})");
    }

    void indexesServeTheGalleryQueries()
    {
        QFETCH(QByteArray, query);
        QString error;
        const std::optional<CloudQuery> parsed = RemoteCloudDatabase::decodeQuery(json::parse(query.toStdString()), &error);
        QVERIFY(parsed);
        const bool pg = m_backend == QLatin1String("postgresql");
        CloudError bad;
        const std::optional<QString> sql = CloudStorage::querySql(*parsed, pg, &bad);
        QVERIFY(sql);

        QSqlDatabase db = directConnection();
        QSqlQuery q(db);
        // With sequential scans priced out, the planner scans the table only when no index fits.
        if (pg)
            QVERIFY(q.exec(QStringLiteral("SET enable_seqscan = off")));
        // The planner is asked about the statement itself; its parameters become the fixed literals of this table.
        QString statement = *sql;
        QStringList values { parsed->recordType };
        if (parsed->predicate)
            values << parsed->predicate->value;
        for (const QString& v : values)
            statement.replace(statement.indexOf(u'?'), 1, u'\'' + v + u'\'');
        statement.replace(statement.indexOf(u'?'), 1, QString::number(parsed->resultLimit));
        QVERIFY(q.exec((pg ? QStringLiteral("EXPLAIN ") : QStringLiteral("EXPLAIN QUERY PLAN ")) + statement));
        QString plan;
        while (q.next())
            plan += q.value(q.record().count() - 1).toString() + u'\n';
        QVERIFY2(plan.contains(QLatin1String("records_by_")), qPrintable(plan));
        QVERIFY2(!plan.contains(QLatin1String("Seq Scan")) && !plan.contains(QLatin1String("SCAN records")) && !plan.contains(QLatin1String("TEMP B-TREE")),
            qPrintable(plan));
    }

    void upgradesAFirstVersionDatabase()
    {
        // A database as the first schema version left it: a rank raised to 3, no record of who raised it.
        m_service.reset();
        m_storage.reset();
        QTemporaryDir dir;
        std::optional<CloudStorageSettings> settings = testStorageSettings(m_backend, dir.path(), *m_postgres);
        QVERIFY(settings);
        m_storage = std::make_unique<CloudStorage>(*settings);
        QSqlDatabase db = directConnection();
        QSqlQuery q(db);
        const bool pg = m_backend == QLatin1String("postgresql");
        for (const QString& statement : {
                 QStringLiteral("CREATE TABLE tavio_schema (version INTEGER NOT NULL)"),
                 QStringLiteral("INSERT INTO tavio_schema (version) VALUES (1)"),
                 QStringLiteral("CREATE TABLE users (user_name TEXT PRIMARY KEY, secret_hash TEXT NOT NULL UNIQUE, created_ms BIGINT NOT NULL)"),
                 QStringLiteral("CREATE TABLE records (seq %1, record_name TEXT NOT NULL UNIQUE, record_type TEXT NOT NULL,"
                                " owner TEXT NOT NULL REFERENCES users(user_name), change_tag TEXT NOT NULL, fields TEXT NOT NULL,"
                                " counter BIGINT, moment BIGINT, ref TEXT, created_ms BIGINT NOT NULL, modified_ms BIGINT NOT NULL)")
                     .arg(pg ? QStringLiteral("BIGSERIAL PRIMARY KEY") : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")),
                 QStringLiteral("INSERT INTO users VALUES ('_first', '%1', 0)").arg(QString::fromLatin1(QCryptographicHash::hash(QByteArray(43, 'F'), QCryptographicHash::Sha256).toHex())),
                 QStringLiteral("INSERT INTO records (record_name, record_type, owner, change_tag, fields, counter, moment, ref, created_ms, modified_ms)"
                                " VALUES ('rank-neon', 'TemplateRank', '_first', 't1', '{}', 3, 0, 'neon', 0, 0)") })
            QVERIFY2(q.exec(statement), qPrintable(statement));

        QVERIFY(std::holds_alternative<bool>(m_storage->migrate()));
        QVERIFY(q.exec(QStringLiteral("SELECT version FROM tavio_schema")) && q.next());
        QCOMPARE(q.value(0).toInt(), CloudStorage::schemaVersion);
        m_service = std::make_unique<CloudService>(m_storage.get(), 2);
        m_port = m_service->listen(QHostAddress::LocalHost, 0);
        json rank = fetch("rank-neon");
        QCOMPARE(rank["fields"]["useCount"]["value"], 3);
        // The rank's creator already counted once; somebody new counts once more.
        rank["fields"]["useCount"] = field("int64", 4);
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(rank), QByteArray(43, 'F')).status, 200);
        QCOMPARE(fetch("rank-neon")["fields"]["useCount"]["value"], 3);
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(rank), registerDevice()).status, 200);
        QCOMPARE(fetch("rank-neon")["fields"]["useCount"]["value"], 4);
    }

    void migrationIsIdempotentAndRefusesANewerSchema()
    {
        QVERIFY(std::holds_alternative<bool>(m_storage->migrate()));
        QSqlDatabase db = directConnection();
        QSqlQuery q(db);
        QVERIFY(q.exec(QStringLiteral("SELECT version FROM tavio_schema")));
        QVERIFY(q.next());
        QCOMPARE(q.value(0).toInt(), CloudStorage::schemaVersion);
        QVERIFY(!q.next());
        QVERIFY(q.exec(QStringLiteral("UPDATE tavio_schema SET version = 99")));
        CloudStorage newer(m_storage->settings());
        CloudResult<bool> result = newer.migrate();
        QVERIFY(std::holds_alternative<CloudError>(result));
        QCOMPARE(std::get<CloudError>(result).kind, CloudError::Kind::other);
    }
};

int main(int argc, char* argv[])
{
    return runOnEveryBackend<TstCloudService>(argc, argv);
}

#include "tst_cloudservice.moc"

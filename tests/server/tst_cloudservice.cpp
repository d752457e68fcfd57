/*
 * Runs the whole HTTP API against each storage backend and checks answers, permissions, counters,
 * limits, query plans and schema upgrades. Each test gets a new database, a migrated storage and a
 * running service, and the service is taken down before the storage it uses. Requests go over real
 * connections to a port on this machine; a second, direct database connection looks at or prepares
 * what the API does not show. The same expectations hold for both backends, and the code branches
 * on the backend's name just where SQL or schema details differ. Helpers build records in the wire
 * form, in which each field carries its type and its value.
 */
#include "backendmain.h"
#include "cloudschema.h"
#include "cloudserver.h"
#include "cloudstorage.h"
#include "cloudwire.h"
#include "testhttp.h"
#include "testpostgres.h"
#include "testserver.h"

#include <QCryptographicHash>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QtTest>

using json = nlohmann::json;

namespace {

// The wire form of one field: field("int64", 3) gives {"type":"int64","value":3}. The type is sent
// as a name so that tests can also send wrong or unknown ones.
json field(const char* type, const json& value)
{
    return { { "type", type }, { "value", value } };
}

// A Creation; without an author the service sets the caller's own.
json creation(const std::string& name, const std::string& author, qint64 useCount, const std::string& createdAt)
{
    // Built without a changeTag, so saving it is a request to create the record, not to change a
    // known version. The tests rely on this when they publish the same name twice.
    json record = { { "recordType", "Creation" }, { "recordName", name },
        { "fields",
            { { "text", field("string", "Hello") }, { "payload", field("string", "{}") },
                { "createdAt", field("date", createdAt) }, { "useCount", field("int64", useCount) } } } };
    if (!author.empty())
        record["fields"]["author"] = field("string", author);
    return record;
}

json withText(json record, const std::string& text)
{
    record["fields"]["text"] = field("string", text);
    return record;
}

// Gives the value as JSON source, quotes and escapes included, so it can be pasted into a larger
// JSON text, as the predicate rows do.
QByteArray quoted(const json& value)
{
    return QByteArray::fromStdString(value.dump());
}

// Puts the record into the envelope that /v1/records/save expects: {"record": ...}.
QByteArray wrap(const json& record)
{
    return QByteArray::fromStdString(json { { "record", record } }.dump());
}

} // namespace

class TstCloudService : public QObject
{
    Q_OBJECT
public:
    // Stores the backend's name and a pointer it does not own. init() dereferences the pointer for
    // either backend, so it must not be null and must outlive the tests.
    TstCloudService(const QString& backend, TestPostgres* postgres)
        : m_backend(backend)
        , m_postgres(postgres)
    { }

private:
    // Where each backend records the schema version: PostgreSQL in a table, SQLite in its user_version.
    int recordedVersion(QSqlDatabase& db)
    {
        // Returns -1 when the query fails or finds no row, which no expected version equals, so a
        // missing version shows as a failed comparison.
        QSqlQuery q(db);
        const bool pg = m_backend == QLatin1String("postgresql");
        if (!q.exec(pg ? QStringLiteral("SELECT version FROM tavio_schema") : QStringLiteral("PRAGMA user_version"))
            || !q.next())
            return -1;
        return q.value(0).toInt();
    }

    QUrl url(const QString& path) const { return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(m_port).arg(path)); }
    HttpAnswer call(const QByteArray& method, const QString& path, const QByteArray& body = {},
        const QByteArray& credential = {}, const QByteArray& scheme = "Bearer")
    {
        return httpCall(m_network, method, url(path), body, credential, 10000, scheme);
    }
    // Each call creates a new user, so tests write registerDevice() in place of a credential
    // wherever they need somebody who has not used a record before. On failure the result is
    // empty, and the request that uses it then fails its own status check.
    QByteArray registerDevice(QString* user = nullptr)
    {
        const HttpAnswer a = call("POST", QStringLiteral("/v1/devices"), "{}");
        if (a.status != 201)
            return {};
        if (user)
            *user = QString::fromStdString(a.body["userRecordName"].get<std::string>());
        return QByteArray::fromStdString(a.body["credential"].get<std::string>());
    }
    // Reads without a credential, since fetching is open to anybody. Anything but 200 gives a null
    // value, so a comparison with the expected fields fails rather than passing on an error body.
    json fetch(const std::string& name)
    {
        const HttpAnswer a = call("POST", QStringLiteral("/v1/records/fetch"),
            QByteArray::fromStdString(json { { "recordName", name } }.dump()));
        return a.status == 200 ? a.body["record"] : json();
    }
    QSqlDatabase directConnection()
    {
        // Opens the database that m_storage is set up for, going around the service. The settings
        // must therefore exist, but migrate() need not have run; the upgrade test uses this to
        // build an old schema by hand. For SQLite the host, port and user have no effect.
        const CloudStorageSettings& s = m_storage->settings();
        QSqlDatabase db = QSqlDatabase::addDatabase(
            s.driver == CloudStorageSettings::Driver::sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"),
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
    // Holds the SQLite file of the current test. init() replaces it, and by then cleanup() has
    // dropped the storage that used the old folder.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CloudStorage> m_storage;
    // With zeros no limit may get in the way: several tests register dozens of devices from one
    // address and expect each of them to succeed. The test of the limits builds its own object.
    AbuseLimits m_limits { AbuseLimitSettings { 0, 0, 0 } };
    // Declared after the storage and the limits it was given pointers to, so it is also destroyed
    // before them. Keep this order when adding members.
    std::unique_ptr<CloudServer> m_service;
    quint16 m_port = 0;
    QNetworkAccessManager m_network;

private Q_SLOTS:
    void initTestCase() { qInfo("storage: %s", qPrintable(m_backend)); }

    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        // The order below matters: the settings need the folder, the storage needs the settings,
        // and the service is started on a storage whose schema is already in place.
        std::optional<CloudStorageSettings> settings = testStorageSettings(m_backend, m_dir->path(), *m_postgres);
        QVERIFY(settings);
        m_storage = std::make_unique<CloudStorage>(*settings);
        QVERIFY(m_storage->migrate().hasValue());
        m_service = startCloudServer(m_storage.get(), &m_limits, 4);
        m_port = m_service->port();
        QVERIFY(m_port != 0);
        // Drops connections kept alive to the previous test's service. The system may hand out the
        // same port again, and a request must not go out on a dead connection.
        m_network.clearConnectionCache();
    }

    void cleanup()
    {
        // The service goes first because its serving threads use the storage.
        m_service.reset();
        m_storage.reset();
        // Qt wants no QSqlDatabase or QSqlQuery left on a connection when it is removed. The tests
        // keep theirs in local variables, which are gone by the time cleanup() runs. Without the
        // removal, the next test would add a connection under a name still in use.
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

        const QByteArray good = wrap(creation("Creation-A", "", 0, "2026-01-01T00:00:00.000Z"));
        const QByteArray numberOverflow = R"({"recordName":"x","recordType":"Creation","n":1e400})";
        const auto savedText = [](const char* text) {
            return QByteArray(
                       R"({"record":{"recordType":"Creation","recordName":"Creation-T","fields":{"text":{"type":"string","value":")")
                + text + "\"}}}}";
        };
        // Takes the value as JSON source, including its quotes, for the same reason.
        const auto predicate = [](const QByteArray& value) {
            return QByteArray(R"({"recordType":"CreationUse","predicate":{"field":"creationID","value":)") + value
                + "}}";
        };
        // Builds a use or rank record whose reference field is named by the caller. An empty
        // viewer leaves that field out, so the service has to fill in the caller; a given one
        // tests whether somebody may claim to be another user.
        const auto use = [](const char* type, const char* name, const char* key, const char* id, const char* viewer) {
            json r = { { "recordType", type }, { "recordName", name }, { "fields", { { key, field("string", id) } } } };
            if (*viewer)
                r["fields"]["viewer"] = field("string", viewer);
            return wrap(r);
        };
        QTest::newRow("health") << QByteArray("GET") << "/v1/health" << QByteArray() << "none" << 200
                                << QByteArray(R"({"status":"ok"})");
        QTest::newRow("status signed out") << QByteArray("GET") << "/v1/account/status" << QByteArray() << "none" << 200
                                           << QByteArray(R"({"status":"noAccount"})");
        // The status route treats a forged credential like none: it answers 200 with noAccount.
        // The user route below refuses both with 401, because it has no user to name.
        QTest::newRow("status forged") << QByteArray("GET") << "/v1/account/status" << QByteArray() << "forged" << 200
                                       << QByteArray(R"({"status":"noAccount"})");
        QTest::newRow("status registered") << QByteArray("GET") << "/v1/account/status" << QByteArray() << "valid"
                                           << 200 << QByteArray(R"({"status":"available"})");
        QTest::newRow("user signed out") << QByteArray("GET") << "/v1/account/user" << QByteArray() << "none" << 401
                                         << QByteArray(R"({"reason":"notAuthenticated"})");
        QTest::newRow("user forged") << QByteArray("GET") << "/v1/account/user" << QByteArray() << "forged" << 401
                                     << QByteArray(R"({"reason":"notAuthenticated"})");
        QTest::newRow("save") << QByteArray("POST") << "/v1/records/save" << good << "valid" << 200
                              << QByteArray(R"({"record":{"recordName":"Creation-A"}})");
        QTest::newRow("save signed out") << QByteArray("POST") << "/v1/records/save" << good << "none" << 401
                                         << QByteArray(R"({"reason":"notAuthenticated"})");
        QTest::newRow("save forged") << QByteArray("POST") << "/v1/records/save" << good << "forged" << 401
                                     << QByteArray(R"({"reason":"notAuthenticated"})");
        QTest::newRow("save unknown type")
            << QByteArray("POST") << "/v1/records/save" << wrap({ { "recordType", "Users" }, { "recordName", "u1" } })
            << "valid" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("save control character in name")
            << QByteArray("POST") << "/v1/records/save"
            << wrap({ { "recordType", "Creation" }, { "recordName", "a\u0001b" } }) << "valid" << 400
            << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("save name too long")
            << QByteArray("POST") << "/v1/records/save"
            << wrap({ { "recordType", "Creation" }, { "recordName", std::string(256, 'a') } }) << "valid" << 400
            << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("save bad field name")
            << QByteArray("POST") << "/v1/records/save"
            << wrap({ { "recordType", "Creation" }, { "recordName", "c" },
                   { "fields", { { "1; DROP TABLE records", field("string", "x") } } } })
            << "valid" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("save count as text") << QByteArray("POST") << "/v1/records/save"
                                            << wrap({ { "recordType", "Creation" }, { "recordName", "c" },
                                                   { "fields", { { "useCount", field("string", "7") } } } })
                                            << "valid" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("save unknown value type") << QByteArray("POST") << "/v1/records/save"
                                                 << wrap({ { "recordType", "Creation" }, { "recordName", "c" },
                                                        { "fields", { { "x", field("blob", "7") } } } })
                                                 << "valid" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("save without record") << QByteArray("POST") << "/v1/records/save" << QByteArray("{}") << "valid"
                                             << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("save array body") << QByteArray("POST") << "/v1/records/save" << QByteArray("[1]") << "valid"
                                         << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("save malformed json") << QByteArray("POST") << "/v1/records/save" << QByteArray("{\"record\":")
                                             << "valid" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        // 1048577 blanks, one byte over the limit. Blanks alone are not JSON either, which would
        // be a 400, so the 413 shows that the size is checked before the body is parsed.
        QTest::newRow("save over 1 MiB") << QByteArray("POST") << "/v1/records/save" << QByteArray(1024 * 1024 + 1, ' ')
                                         << "valid" << 413 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("fetch missing") << QByteArray("POST") << "/v1/records/fetch"
                                       << QByteArray(R"({"recordName":"Creation-none"})") << "none" << 404
                                       << QByteArray(R"({"reason":"notFound"})");
        QTest::newRow("fetch name not text")
            << QByteArray("POST") << "/v1/records/fetch" << QByteArray(R"({"recordName":5})") << "none" << 400
            << QByteArray(R"({"reason":"invalidArguments"})");
        // The quotes must be treated as part of the name. The answer is an ordinary 404; a name
        // spliced into the SQL would cause an error or match a record.
        QTest::newRow("fetch quote in name")
            << QByteArray("POST") << "/v1/records/fetch" << QByteArray("{\"recordName\":\"x'OR'1'='1\"}") << "none"
            << 404 << QByteArray(R"({"reason":"notFound"})");
        QTest::newRow("query empty") << QByteArray("POST") << "/v1/records/query"
                                     << QByteArray(R"({"recordType":"TemplateRank","resultLimit":200})") << "none"
                                     << 200 << QByteArray(R"({"records":[]})");
        QTest::newRow("query unknown type")
            << QByteArray("POST") << "/v1/records/query" << QByteArray(R"({"recordType":"records"})") << "none" << 400
            << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("query limit 0") << QByteArray("POST") << "/v1/records/query"
                                       << QByteArray(R"({"recordType":"Creation","resultLimit":0})") << "none" << 400
                                       << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("query unsortable")
            << QByteArray("POST") << "/v1/records/query"
            << QByteArray(R"({"recordType":"Creation","sort":[{"key":"payload","ascending":true}]})") << "none" << 400
            << QByteArray(R"({"reason":"invalidArguments"})");
        // Sort keys cannot be bound as SQL parameters, so the service has to compare them with the
        // names it knows. An unknown key is refused before a statement is made from it.
        QTest::newRow("query injected sort")
            << QByteArray("POST") << "/v1/records/query"
            << QByteArray(R"({"recordType":"Creation","sort":[{"key":"seq; DELETE FROM records","ascending":true}]})")
            << "none" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("query unqueryable")
            << QByteArray("POST") << "/v1/records/query"
            << QByteArray(R"({"recordType":"CreationUse","predicate":{"field":"viewer","value":"v"}})") << "none" << 400
            << QByteArray(R"({"reason":"invalidArguments"})");
        // Numbers beyond the double range, anywhere, are malformed input like any other.
        QTest::newRow("devices number overflow") << QByteArray("POST") << "/v1/devices" << QByteArray(R"({"n":1e400})")
                                                 << "none" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("fetch number overflow") << QByteArray("POST") << "/v1/records/fetch" << numberOverflow << "none"
                                               << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("query number overflow") << QByteArray("POST") << "/v1/records/query"
                                               << QByteArray(R"({"recordType":"Creation","resultLimit":-1e999})")
                                               << "none" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("save number overflow")
            << QByteArray("POST") << "/v1/records/save"
            << QByteArray(
                   R"({"record":{"recordType":"Creation","recordName":"c","fields":{"d":{"type":"double","value":1e400}}}})")
            << "valid" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        // Text either backend would cut or alter is refused, the same on both.
        QTest::newRow("save NUL") << QByteArray("POST") << "/v1/records/save" << savedText("a\\u0000b") << "valid"
                                  << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("save U+FFFF") << QByteArray("POST") << "/v1/records/save" << savedText("a\\uffffb") << "valid"
                                     << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        // The three bytes are U+FFFE in plain UTF-8, while the rows around it use JSON escapes.
        // Both spellings must be refused, so the check has to look at the decoded text.
        QTest::newRow("save U+FFFE") << QByteArray("POST") << "/v1/records/save" << savedText("\xef\xbf\xbe") << "valid"
                                     << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("save U+FDD0") << QByteArray("POST") << "/v1/records/save" << savedText("\\ufdd0") << "valid"
                                     << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        // A Creation name and a template id leave room for the viewer in their use records' names.
        QTest::newRow("save longest usable creation name")
            << QByteArray("POST") << "/v1/records/save"
            << wrap(creation("C" + std::string(216, 'n'), "", 0, "2026-01-01T00:00:00.000Z")) << "valid" << 200
            << QByteArray(R"({})");
        // One more than the 217 characters accepted above. A use record's name is "use-", the
        // creation's name, "-" and the viewer's name of 33 characters: 4 + 217 + 1 + 33 = 255.
        // With 218 it would be 256, the length that the row for an overlong name refuses.
        QTest::newRow("save creation name of 218")
            << QByteArray("POST") << "/v1/records/save"
            << wrap(creation("C" + std::string(217, 'n'), "", 0, "2026-01-01T00:00:00.000Z")) << "valid" << 400
            << QByteArray(R"({"reason":"invalidArguments"})");
        // The same sum holds for templates, since "tpl-" is as long as "use-". The record's own
        // name is short here, so it is the templateID field that is refused.
        QTest::newRow("save template use id of 218")
            << QByteArray("POST") << "/v1/records/save"
            << use("TemplateUse", "tpl-x", "templateID", std::string(218, 'x').c_str(), "") << "valid" << 400
            << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("save long author")
            << QByteArray("POST") << "/v1/records/save"
            << wrap(creation("Creation-L", std::string(10000, 'a'), 0, "2026-01-01T00:00:00.000Z")) << "valid" << 400
            << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("save long template id")
            << QByteArray("POST") << "/v1/records/save"
            << use("TemplateRank", "rank-x", "templateID", std::string(257, 'x').c_str(), "") << "valid" << 400
            << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("query NUL") << QByteArray("POST") << "/v1/records/query" << predicate(R"("a\u0000b")") << "none"
                                   << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("query long value")
            << QByteArray("POST") << "/v1/records/query" << predicate(quoted(json(std::string(10000, 'v')))) << "none"
            << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        // Messages stay one line whatever the names sent.
        QTest::newRow("save newline in field name") << QByteArray("POST") << "/v1/records/save"
                                                    << wrap({ { "recordType", "Creation" }, { "recordName", "c" },
                                                           { "fields", { { "a\nb", field("string", "x") } } } })
                                                    << "valid" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("save newline in type") << QByteArray("POST") << "/v1/records/save"
                                              << wrap({ { "recordType", "Creation" }, { "recordName", "c" },
                                                     { "fields", { { "v", field("blob\nx", "7") } } } })
                                              << "valid" << 400 << QByteArray(R"({"reason":"invalidArguments"})");
        // The authentication scheme is case-insensitive.
        QTest::newRow("user lower-case scheme")
            << QByteArray("GET") << "/v1/account/user" << QByteArray() << "bearer" << 200 << QByteArray(R"({})");
        QTest::newRow("user upper-case scheme")
            << QByteArray("GET") << "/v1/account/user" << QByteArray() << "BEARER" << 200 << QByteArray(R"({})");
        QTest::newRow("user other scheme") << QByteArray("GET") << "/v1/account/user" << QByteArray() << "Basic" << 401
                                           << QByteArray(R"({"reason":"notAuthenticated"})");
        // Nobody writes in another user's name, or takes a name another user's use or a template's rank needs.
        QTest::newRow("save another author")
            << QByteArray("POST") << "/v1/records/save"
            << wrap(creation("Creation-B", "_4be0643f1d98473292d5a1f0d4c3a8e1", 0, "2026-01-01T00:00:00.000Z"))
            << "valid" << 403 << QByteArray(R"({"reason":"permissionFailure"})");
        QTest::newRow("save another viewer") << QByteArray("POST") << "/v1/records/save"
                                             << use("CreationUse", "use-Creation-A-_4be0643f1d98473292d5a1f0d4c3a8e1",
                                                    "creationID", "Creation-A", "_4be0643f1d98473292d5a1f0d4c3a8e1")
                                             << "valid" << 403 << QByteArray(R"({"reason":"permissionFailure"})");
        // No viewer is sent this time, so the field alone would become the caller's own. The name
        // still ends in another user's name, and that is enough for a refusal; otherwise that user
        // could no longer save the use.
        QTest::newRow("save use in another name")
            << QByteArray("POST") << "/v1/records/save"
            << use("CreationUse", "use-Creation-A-_4be0643f1d98473292d5a1f0d4c3a8e1", "creationID", "Creation-A", "")
            << "valid" << 403 << QByteArray(R"({"reason":"permissionFailure"})");
        QTest::newRow("save template use in another name")
            << QByteArray("POST") << "/v1/records/save"
            << use("TemplateUse", "tpl-neon-_4be0643f1d98473292d5a1f0d4c3a8e1", "templateID", "neon", "") << "valid"
            << 403 << QByteArray(R"({"reason":"permissionFailure"})");
        QTest::newRow("save use without creation")
            << QByteArray("POST") << "/v1/records/save"
            << wrap({ { "recordType", "CreationUse" }, { "recordName", "use-x" } }) << "valid" << 400
            << QByteArray(R"({"reason":"invalidArguments"})");
        // The part of the name after "rank-" has to equal the templateID field. Here neon and
        // retro differ, so the record would occupy the rank of a template it does not describe.
        QTest::newRow("save rank of another template")
            << QByteArray("POST") << "/v1/records/save" << use("TemplateRank", "rank-neon", "templateID", "retro", "")
            << "valid" << 403 << QByteArray(R"({"reason":"permissionFailure"})");
        QTest::newRow("save creation named as rank")
            << QByteArray("POST") << "/v1/records/save"
            << wrap(creation("rank-neon", "", 0, "2026-01-01T00:00:00.000Z")) << "valid" << 403
            << QByteArray(R"({"reason":"permissionFailure"})");
        QTest::newRow("save use named as rank") << QByteArray("POST") << "/v1/records/save"
                                                << use("CreationUse", "rank-neon", "creationID", "Creation-A", "")
                                                << "valid" << 403 << QByteArray(R"({"reason":"permissionFailure"})");
        // Bytes written as they are ("RAW"; the path says whether the service must close the connection after
        // its answer). Whatever cannot be framed cleanly is answered once and the connection closed, so no
        // leftover bytes run as a request of their own.
        const QByteArray fetchHead = "POST /v1/records/fetch HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        // A complete request placed behind one whose length is unclear. If the service guessed a
        // length and read on, it would answer this one too, and the check for exactly one answer
        // would fail.
        const QByteArray smuggled = "GET /v1/account/status HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n";
        const QByteArray health11 = "GET /v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\n";
        // 600 KiB, written as 96000 in the chunk header. One such chunk is within the limit and
        // two are 1200 KiB, so the service must add up the chunks. The closing chunk is never
        // sent, so it also has to refuse without waiting for the end.
        const QByteArray chunk(600 * 1024, 'x');
        const QByteArray chunked = QByteArray::number(chunk.size(), 16) + "\r\n" + chunk + "\r\n";
        const QByteArray malformed = R"({"reason":"invalidArguments"})";
        const QByteArray ok = R"({"status":"ok"})";
        // Only one byte of the announced body is sent. The 413 can come only from the
        // Content-Length header, before the body arrives.
        QTest::newRow("length over the limit at the headers")
            << QByteArray("RAW") << "close" << fetchHead + "Content-Length: 300000000\r\n\r\n{"
            << "none" << 413 << malformed;
        QTest::newRow("chunked over the limit")
            << QByteArray("RAW") << "close" << fetchHead + "Transfer-Encoding: chunked\r\n\r\n" + chunked + chunked
            << "none" << 413 << malformed;
        // Chunk sizes are hexadecimal: 10 means 16 bytes, {"recordName":"C, and the next 2 bytes
        // are "}. Joined they are a valid request for the record C, which does not exist. The body
        // ended cleanly, so the connection may stay open even though the answer is an error.
        QTest::newRow("chunked within the limit")
            << QByteArray("RAW") << "open"
            << fetchHead + "Transfer-Encoding: chunked\r\n\r\n10\r\n{\"recordName\":\"C\r\n2\r\n\"}\r\n0\r\n\r\n"
            << "none" << 404 << QByteArray(R"({"reason":"notFound"})");
        QTest::newRow("header over 16 KiB")
            << QByteArray("RAW") << "close" << health11 + "X-Filler: " + QByteArray(17 * 1024, 'a') + "\r\n\r\n"
            << "none" << 431 << malformed;
        // No single line is long here; the 600 lines together exceed 16 KiB. The limit therefore
        // has to count the whole header block, not each line.
        QTest::newRow("many headers over 16 KiB")
            << QByteArray("RAW") << "close"
            << health11 + QByteArray("X-A: aaaaaaaaaaaaaaaaaaaaaaaaaaaa\r\n").repeated(600) + "\r\n"
            << "none" << 431 << malformed;
        QTest::newRow("request line over 16 KiB") << QByteArray("RAW") << "close"
                                                  << "GET /" + QByteArray(17 * 1024, 'a') + " HTTP/1.1\r\n\r\n"
                                                  << "none" << 431 << malformed;
        QTest::newRow("negative length") << QByteArray("RAW") << "close"
                                         << fetchHead + "Content-Length: -1\r\n\r\n" + smuggled << "none" << 400
                                         << malformed;
        // A lenient number parser could read 1e3 as 1 or as 1000, and the two would disagree on
        // where the next request begins. Only plain digits may pass as a length.
        QTest::newRow("length with an exponent")
            << QByteArray("RAW") << "close" << fetchHead + "Content-Length: 1e3\r\n\r\n" + smuggled << "none" << 400
            << malformed;
        QTest::newRow("two different lengths")
            << QByteArray("RAW") << "close" << fetchHead + "Content-Length: 2\r\nContent-Length: 0\r\n\r\n{}" + smuggled
            << "none" << 400 << malformed;
        // The body "0\r\n\r\n" is exactly 5 bytes, so both ways of framing would end at the same
        // place. The request is refused all the same: the combination itself is not accepted.
        QTest::newRow("length and chunked")
            << QByteArray("RAW") << "close"
            << fetchHead + "Content-Length: 5\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n" + smuggled << "none"
            << 400 << malformed;
        QTest::newRow("unknown transfer coding")
            << QByteArray("RAW") << "close" << fetchHead + "Transfer-Encoding: gzip\r\n\r\n" + smuggled << "none" << 400
            << malformed;
        QTest::newRow("bad chunk size") << QByteArray("RAW") << "close"
                                        << fetchHead + "Transfer-Encoding: chunked\r\n\r\nzz\r\n" + smuggled << "none"
                                        << 400 << malformed;
        QTest::newRow("NUL in a header") << QByteArray("RAW") << "close"
                                         << health11 + QByteArray("X-A: a\0b\r\n\r\n", 11) << "none" << 400
                                         << malformed;
        QTest::newRow("HTTP/9.9") << QByteArray("RAW") << "close"
                                  << QByteArray("GET /v1/health HTTP/9.9\r\nHost: 127.0.0.1\r\n\r\n") << "none" << 400
                                  << malformed;
        QTest::newRow("no version") << QByteArray("RAW") << "close" << QByteArray("GET /v1/health\r\n\r\n") << "none"
                                    << 400 << malformed;
        QTest::newRow("bare LF line ends")
            << QByteArray("RAW") << "close" << QByteArray("GET /v1/health HTTP/1.1\nHost: 127.0.0.1\n\n") << "none"
            << 400 << malformed;
        QTest::newRow("space before the colon")
            << QByteArray("RAW") << "close" << health11 + "Content-Length : 0\r\n\r\n"
            << "none" << 400 << malformed;
        QTest::newRow("two hosts") << QByteArray("RAW") << "close" << health11 + "Host: elsewhere\r\n\r\n"
                                   << "none" << 400 << malformed;
        QTest::newRow("Connection: close") << QByteArray("RAW") << "close" << health11 + "Connection: close\r\n\r\n"
                                           << "none" << 200 << ok;
        // HTTP/1.0 closes after the answer unless the client asks for keep-alive, as the next row
        // does. HTTP/1.1 works the other way round: it stays open unless the client sends
        // "Connection: close".
        QTest::newRow("HTTP/1.0") << QByteArray("RAW") << "close" << QByteArray("GET /v1/health HTTP/1.0\r\n\r\n")
                                  << "none" << 200 << ok;
        QTest::newRow("HTTP/1.0 keep-alive")
            << QByteArray("RAW") << "open" << QByteArray("GET /v1/health HTTP/1.0\r\nConnection: keep-alive\r\n\r\n")
            << "none" << 200 << ok;
        QTest::newRow("HTTP/1.1 keeps the connection") << QByteArray("RAW") << "open" << health11 + "\r\n"
                                                       << "none" << 200 << ok;
        QTest::newRow("wrong method") << QByteArray("GET") << "/v1/records/save" << QByteArray() << "valid" << 405
                                      << QByteArray(R"({"reason":"invalidArguments"})");
        QTest::newRow("unknown route") << QByteArray("GET") << "/v1/records" << QByteArray() << "none" << 404
                                       << QByteArray(R"({"reason":"notFound"})");
        QTest::newRow("root") << QByteArray("GET") << "/" << QByteArray() << "none" << 404
                              << QByteArray(R"({"reason":"notFound"})");
    }

    void apiTable()
    {
        QFETCH(QByteArray, method);
        QFETCH(QString, path);
        QFETCH(QByteArray, body);
        QFETCH(QString, credential);
        QFETCH(int, status);
        QFETCH(QByteArray, expected);

        // In these rows the body column holds the complete bytes to send and the path column holds
        // "open" or "close". The credential column is not used.
        if (method == "RAW") {
            const RawAnswer raw = rawHttp(m_port, body);
            QCOMPARE(raw.status, status);
            QCOMPARE(raw.answers, 1);
            QCOMPARE(raw.closed, path == QLatin1String("close"));
            QVERIFY(raw.body.is_object());
            const json want = json::parse(expected.toStdString());
            // Compares only the members listed in the expectation, at the top level. A missing
            // member is read as null and so differs from the expected value.
            for (auto it = want.begin(); it != want.end(); ++it)
                QCOMPARE(raw.body.value(it.key(), json()), it.value());
            return;
        }

        QByteArray secret;
        QByteArray scheme = "Bearer";
        if (credential == QLatin1String("forged")) {
            // Has the shape of a real credential, because 32 bytes take 43 characters in unpadded
            // base64url. The refusal then comes from looking it up, not from a wrong length.
            secret = QByteArray(43, 'A');
        } else if (credential != QLatin1String("none")) {
            secret = registerDevice();
            // Any value other than the three names is taken as the authentication scheme and sent
            // with a valid credential. So "bearer" and "BEARER" must work, while "Basic" must fail
            // although the secret is right.
            if (credential != QLatin1String("valid"))
                scheme = credential.toLatin1();
        }
        const HttpAnswer answer = call(method, path, body, secret, scheme);
        QCOMPARE(answer.status, status);
        QVERIFY2(answer.body.is_object(), answer.raw.constData());

        // Checks that the expectation is a subset of the answer, going down through nested
        // objects. For example {"record":{"recordName":"Creation-A"}} matches a record that also
        // has fields and a changeTag, and {} matches any object. Arrays and plain values must be
        // equal. It is a std::function because the lambda has to call itself.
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
            // The raw answer is searched, not just the message, so a leak in any other member is
            // found as well.
            for (const char* leak : { "SELECT", "INSERT", "sql", "SQL", "QPSQL", "QSQLITE", "records_" })
                QVERIFY2(!answer.raw.contains(leak), answer.raw.constData());
        }
    }

    void credentialsAreRandomAndStoredHashed()
    {
        QString firstUser, secondUser;
        const QByteArray first = registerDevice(&firstUser);
        const QByteArray second = registerDevice(&secondUser);
        // Decoding gives 32 bytes, which confirms the length of the secret. That two secrets and
        // two user names differ is checked next.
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
            // The hash is taken over the credential's text as the client sends it, not over the 32
            // decoded bytes, and is stored as hexadecimal digits. Changing either would make the
            // credentials already handed out useless.
            if (q.value(0).toString() == firstUser)
                QCOMPARE(stored, QCryptographicHash::hash(first, QCryptographicHash::Sha256).toHex());
        }
        // The registrations above are the only ones in this test's new database, so the table
        // holds exactly two users and the loop has seen both.
        QCOMPARE(rows, 2);
    }

    void typedFieldsKeepTheirValues()
    {
        QString user;
        const QByteArray me = registerDevice(&user);
        // Values that are easily damaged on the way: the ends of the int64 range, which a double
        // cannot hold exactly, the largest double, text with quotes and a line break, and a date
        // with milliseconds. The author is sent too, because the service would add it and the
        // comparison of all fields would then fail.
        const json fields = {
            { "author", field("string", user.toStdString()) },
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
        // The same fields are compared three times, in the answer to the save, in a fetch and in a
        // query, so each way out of the storage has to keep them unchanged.
        QCOMPARE(fetch("Creation-typed")["fields"], fields);
        const HttpAnswer listed = call("POST", QStringLiteral("/v1/records/query"), R"({"recordType":"Creation"})");
        QCOMPARE(listed.body["records"][0]["fields"], fields);
        // The JSON library treats 3 and 3.0 as equal, so the comparisons above would not notice a
        // double that came back as an integer. This line checks the kind of number.
        QVERIFY(fetch("Creation-typed")["fields"]["whole"]["value"].is_number_float());
    }

    void queriesFilterSortAndLimit()
    {
        QString user;
        const QByteArray me = registerDevice(&user);
        // Saved out of order; "Creation-none" has neither count nor date and must sort last.
        const std::tuple<const char*, int, const char*> rows[] = {
            { "Creation-b", 2, "2026-01-02T00:00:00.000Z" },
            { "Creation-a", 5, "2026-01-01T00:00:00.000Z" },
            { "Creation-c", 2, "2026-01-03T00:00:00.000Z" },
            { "Creation-d", 0, "2026-01-04T00:00:00.000Z" },
        };
        for (const auto& [name, count, date] : rows) {
            QCOMPARE(
                call("POST", QStringLiteral("/v1/records/save"), wrap(creation(name, "", 0, date)), me).status, 200);
            // Counts come from uses only: one new viewer per use.
            for (int i = 0; i < count; ++i) {
                // Fetches the current version each time and raises its count by one in the name of
                // a new user. Creation-a thus takes five registrations, and the counts end at 2,
                // 5, 2 and 0.
                json used = fetch(name);
                used["fields"]["useCount"] = field("int64", i + 1);
                QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(used), registerDevice()).status, 200);
            }
        }
        // Has no fields at all, so the storage has no date to sort it by.
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"),
                     wrap({ { "recordType", "Creation" }, { "recordName", "Creation-none" } }), me)
                     .status,
            200);
        QString otherUser;
        const QByteArray other = registerDevice(&otherUser);
        QStringList usesOfA;
        for (const auto& [creationID, viewer, viewerName] : { std::tuple { "Creation-a", me, user },
                 std::tuple { "Creation-b", me, user }, std::tuple { "Creation-a", other, otherUser } }) {
            const QString name = QStringLiteral("use-%1-%2").arg(QLatin1String(creationID), viewerName);
            const json r = { { "recordType", "CreationUse" }, { "recordName", name.toStdString() },
                { "fields", { { "creationID", field("string", creationID) } } } };
            QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(r), viewer).status, 200);
            // Both sides are literals behind const char pointers; making one a std::string
            // compares the text instead of the addresses. The list keeps the order of saving,
            // which is what the query without sort keys must return.
            if (creationID == std::string("Creation-a"))
                usesOfA << name;
        }

        const auto names = [this](const char* query) {
            QStringList out;
            const HttpAnswer a = call("POST", QStringLiteral("/v1/records/query"), query);
            for (const json& r : a.body["records"])
                out << QString::fromStdString(r["recordName"].get<std::string>());
            return out;
        };
        // Creation-a leads with 5 uses. Creation-b and Creation-c both have 2, so the second key
        // decides and January 3 comes before January 2. Creation-d follows with 0, then the record
        // without fields.
        QCOMPARE(
            names(
                R"({"recordType":"Creation","sort":[{"key":"useCount","ascending":false},{"key":"createdAt","ascending":false}],"resultLimit":80})"),
            (QStringList { "Creation-a", "Creation-c", "Creation-b", "Creation-d", "Creation-none" }));
        QCOMPARE(names(R"({"recordType":"Creation","sort":[{"key":"createdAt","ascending":false}],"resultLimit":2})"),
            (QStringList { "Creation-d", "Creation-c" }));
        // A missing date counts as the smallest value: last when descending, first when ascending.
        // PostgreSQL on its own puts nulls first in descending order and last in ascending order,
        // so the query has to ask for the order that both backends share.
        QCOMPARE(names(R"({"recordType":"Creation","sort":[{"key":"createdAt","ascending":true}],"resultLimit":2})"),
            (QStringList { "Creation-none", "Creation-a" }));
        QCOMPARE(
            names(
                R"({"recordType":"CreationUse","predicate":{"field":"creationID","value":"Creation-a"},"resultLimit":500})"),
            usesOfA);
        // If the value were pasted into the SQL, the condition would be true for every row and all
        // the uses would come back. Bound as a value, it names a creation that has no uses.
        QCOMPARE(names("{\"recordType\":\"CreationUse\",\"predicate\":{\"field\":\"creationID\",\"value\":\"Creation-a'"
                       " OR '1'='1\"}}"),
            QStringList {});
        // Without sort keys the order is the order of saving.
        QCOMPARE(names(R"({"recordType":"Creation"})"),
            (QStringList { "Creation-b", "Creation-a", "Creation-c", "Creation-d", "Creation-none" }));
    }

    void onlyTheCreatorChangesARecord()
    {
        const QByteArray author = registerDevice();
        QString otherUser;
        const QByteArray other = registerDevice(&otherUser);
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"),
                     wrap(creation("Creation-own", "", 0, "2026-01-01T00:00:00.000Z")), author)
                     .status,
            200);
        json stored = fetch("Creation-own");

        json changed = stored;
        changed["fields"]["text"] = field("string", "defaced");
        // The changed record carries the current changeTag, so a version conflict is no reason for
        // the refusal; what decides is who created the record.
        HttpAnswer a = call("POST", QStringLiteral("/v1/records/save"), wrap(changed), other);
        QCOMPARE(a.status, 403);
        QCOMPARE(a.body["reason"], "permissionFailure");
        // A raise smuggled in with other changes is refused as a whole.
        changed["fields"]["useCount"] = field("int64", 1);
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(changed), other).status, 403);
        // Compares the whole record including its changeTag, so the refused saves must not even
        // have made a new version.
        QCOMPARE(fetch("Creation-own"), stored);

        // Without a changeTag the save looks like a first publication. The name is taken, so it
        // must not become a way around the check on the creator.
        json fresh = creation("Creation-own", "", 0, "2026-01-01T00:00:00.000Z");
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(fresh), other).status, 403);
        // Even the creator cannot turn the record into one of another type under the same name.
        a = call("POST", QStringLiteral("/v1/records/save"),
            wrap(json { { "recordType", "CreationUse" }, { "recordName", "Creation-own" } }), author);
        QCOMPARE(a.status, 403);

        // The creator may change it, based on the current version only.
        json edit = stored;
        edit["fields"]["text"] = field("string", "edited");
        a = call("POST", QStringLiteral("/v1/records/save"), wrap(edit), author);
        QCOMPARE(a.status, 200);
        QCOMPARE(a.body["record"]["fields"]["text"]["value"], "edited");
        QVERIFY(a.body["record"]["changeTag"] != stored["changeTag"]);
        // The edit still carries the tag it was fetched with, and the save before has made a new
        // version. It is therefore refused with 409, and "edited" stays.
        edit["fields"]["text"] = field("string", "stale");
        a = call("POST", QStringLiteral("/v1/records/save"), wrap(edit), author);
        QCOMPARE(a.status, 409);
        QCOMPARE(a.body["reason"], "serverRecordChanged");
        // Leaving the tag out does not help: a change of content without one is treated as a
        // conflict as well.
        json noTag = edit;
        noTag.erase("changeTag");
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(noTag), author).status, 409);
        QCOMPARE(fetch("Creation-own")["fields"]["text"]["value"], "edited");

        // Use records are the viewer's own: nobody else rewrites them.
        const std::string useName = "use-x-" + otherUser.toStdString();
        // No creation named x has been saved. A use record needs the creationID field and a name
        // that fits the caller, but the creation itself does not have to exist.
        const json use = { { "recordType", "CreationUse" }, { "recordName", useName },
            { "fields", { { "creationID", field("string", "x") } } } };
        const HttpAnswer used = call("POST", QStringLiteral("/v1/records/save"), wrap(use), other);
        QCOMPARE(used.status, 200);
        QCOMPARE(used.body["record"]["fields"]["viewer"]["value"], otherUser.toStdString());
        // Fetched fresh, so the tag is current and only the ownership stands in the way of the
        // save.
        json hijack = fetch(useName);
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
        // A rank's name must match its templateID, hence "rank-t" for the template t. For the
        // Creation the same templateID is just one more field.
        const std::string name = recordType == QLatin1String("Creation") ? "counted" : "rank-t";
        const json base = { { "recordType", recordType.toStdString() }, { "recordName", name },
            { "fields",
                { { "useCount", field("int64", recordType == QLatin1String("Creation") ? 0 : 1) },
                    { "templateID", field("string", "t") } } } };
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(base), owner).status, 200);
        const json stored = fetch(name);
        // Read back rather than assumed, because the service sets the first value itself: 0 for a
        // Creation and 1 for a rank.
        const qint64 start = stored["fields"]["useCount"]["value"].get<qint64>();
        const auto count = [this, &name] { return fetch(name)["fields"]["useCount"]["value"].get<qint64>(); };

        // Whatever number a viewer sends, the count rises by exactly one, once per viewer.
        const QByteArray viewer = registerDevice();
        // Keeps the tag of the first version throughout, yet each of the following saves succeeds.
        // A save that differs in the count alone is handled as a use, and a use does not need the
        // current version.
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
        // For a Creation the count goes 0, 1, 1, 2 and then 3 with the owner. For a rank it goes
        // 1, 2, 2, 3 and stays at 3, because its creator was already counted when it was made.
        QCOMPARE(count(), start + 2 + (recordType == QLatin1String("Creation") ? 1 : 0));
        const qint64 before = count();

        // Saving the current version unchanged is not a use.
        json same = fetch(name);
        // The request succeeds for a stranger because nothing would change. It is the difference
        // in the count that marks a save as a use, not the save itself.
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
        // Every viewer sends this same record with the same number, 4, since the count before is
        // 3. If the service stored the number sent, the result would be 4; counting each viewer
        // gives 3 + 24 = 27.
        json stale = fetch(name);
        stale["fields"]["useCount"] = field("int64", stale["fields"]["useCount"]["value"].get<qint64>() + 1);
        QList<QNetworkReply*> replies;
        for (int round = 0; round < 2; ++round) {
            // The requests are posted without waiting, which call() would do, so that many are
            // under way together. The second round repeats each credential and may overtake the
            // first.
            for (const QByteArray& c : credentials) {
                QNetworkRequest request(url(QStringLiteral("/v1/records/save")));
                request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
                request.setRawHeader("Authorization", "Bearer " + c);
                replies << m_network.post(request, wrap(stale));
            }
        }
        for (QNetworkReply* r : replies) {
            // Waiting runs the event loop, which moves all the replies along, so checking them in
            // order does not make the requests run one after another.
            QTRY_VERIFY_WITH_TIMEOUT(r->isFinished(), 20000);
            QCOMPARE(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
            r->deleteLater();
        }
        QCOMPARE(count(), before + viewers);
    }

    void theLongestCreationNameCanBeUsed()
    {
        // The name has exactly the longest length allowed: one letter plus the rest. The test ties
        // that constant to its purpose, as the use record named after this creation must still be
        // accepted.
        const std::string name = "C" + std::string(CloudSchema::maxUsableNameLength - 1, 'n');
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"),
                     wrap(creation(name, "", 0, "2026-01-01T00:00:00.000Z")), registerDevice())
                     .status,
            200);
        QString viewer;
        const QByteArray credential = registerDevice(&viewer);
        // The name comes from the schema's own function, so a longer prefix or user name that
        // breaks the limit makes this test fail.
        const json use = { { "recordType", "CreationUse" },
            { "recordName", CloudSchema::creationUseName(QString::fromStdString(name), viewer).toStdString() },
            { "fields", { { "creationID", field("string", name) } } } };
        const HttpAnswer a = call("POST", QStringLiteral("/v1/records/save"), wrap(use), credential);
        QVERIFY2(a.status == 200, a.raw.constData());
    }

    void newCountersStartAtTheCreatorsOwnUse()
    {
        const QByteArray first = registerDevice();
        const QByteArray second = registerDevice();
        // Asks for a count of 999 on a rank that does not exist yet. The number is ignored, and
        // the creation itself counts as the first use.
        const json inflated = { { "recordType", "TemplateRank" }, { "recordName", "rank-neon" },
            { "fields",
                { { "templateID", field("string", "neon") }, { "useCount", field("int64", 999) },
                    { "updatedAt", field("date", "2026-01-01T00:00:00.000Z") } } } };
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
        // The first user is already counted, so repeating the create is accepted but changes
        // nothing: the count stays at 2 for the two users.
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(late), first).status, 200);
        QCOMPARE(fetch("rank-neon")["fields"]["useCount"]["value"], 2);
        // A new creation starts with no uses, and publishing it again (a retry after a lost answer) is no use either.
        const QByteArray published = wrap(creation("Creation-new", "", 999999, "2026-01-01T00:00:00.000Z"));
        a = call("POST", QStringLiteral("/v1/records/save"), published, first);
        // The author sent 999999 and gets 0, so nobody can publish a creation that is already
        // popular.
        QCOMPARE(a.body["record"]["fields"]["useCount"]["value"], 0);
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), published, first).status, 200);
        // No changeTag is sent and the count is another one again, but the remaining content is
        // what is stored. It is accepted as a repeat of the same publication; different content
        // without a tag would be a conflict.
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"),
                     wrap(creation("Creation-new", "", -7, "2026-01-01T00:00:00.000Z")), first)
                     .status,
            200);
        QCOMPARE(fetch("Creation-new")["fields"]["useCount"]["value"], 0);
    }

    void concurrentFirstUsesOfATemplateAllCount()
    {
        // Every user finds no rank and creates it at the same moment: each create is one use, none lost.
        constexpr int users = 40;
        QList<QByteArray> credentials;
        for (int i = 0; i < users; ++i)
            credentials << registerDevice();
        // Separate managers, so that all requests are on the wire at once rather than six at a time.
        std::vector<std::unique_ptr<QNetworkAccessManager>> managers;
        managers.reserve(users);
        for (int i = 0; i < users; ++i)
            managers.push_back(std::make_unique<QNetworkAccessManager>());
        // Each round uses a new template, so the race for a rank that does not exist yet is run
        // three times. The same users can take part again because uses are counted per template.
        for (int round = 0; round < 3; ++round) {
            const std::string id = "tpl" + std::to_string(round);
            const json rank = { { "recordType", "TemplateRank" }, { "recordName", "rank-" + id },
                { "fields",
                    { { "templateID", field("string", id) }, { "useCount", field("int64", 1) },
                        { "updatedAt", field("date", "2026-01-01T00:00:00.000Z") } } } };
            QList<QNetworkReply*> replies;
            for (int i = 0; i < users; ++i) {
                QNetworkRequest request(url(QStringLiteral("/v1/records/save")));
                request.setHeader(QNetworkRequest::ContentTypeHeader, QByteArrayLiteral("application/json"));
                request.setRawHeader("Authorization", "Bearer " + credentials[i]);
                replies << managers[size_t(i)]->post(request, wrap(rank));
            }
            for (QNetworkReply* r : replies) {
                QTRY_VERIFY_WITH_TIMEOUT(r->isFinished(), 30000);
                QCOMPARE(r->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt(), 200);
                r->deleteLater();
            }
            // One request creates the rank with a count of 1 and the 39 others must each add one,
            // which gives 40. A create that lost the race and was dropped, or that overwrote the
            // row, would leave the number lower.
            QCOMPARE(fetch("rank-" + id)["fields"]["useCount"]["value"], users);
        }
    }

    void registrationAndWritesAreLimited()
    {
        // One set of limits behind several serving threads: two servers of two threads each.
        qint64 now = 0;
        // As the checks below show, the numbers are registrations per minute, registrations per
        // day and writes per minute. The clock is a variable in milliseconds that the test moves
        // forward, so nothing here has to wait.
        AbuseLimits limits(AbuseLimitSettings { 3, 5, 4 }, [&now] { return now; });
        auto second = startCloudServer(m_storage.get(), &limits, 2);
        const quint16 secondPort = second->port();
        QVERIFY(secondPort != 0);
        m_service = startCloudServer(m_storage.get(), &limits, 2);
        m_port = m_service->port();
        const auto registerAt = [this](quint16 port) {
            return httpCall(m_network, "POST", QUrl(QStringLiteral("http://127.0.0.1:%1/v1/devices").arg(port)), "{}");
        };
        QList<int> statuses;
        // The calls alternate between the two servers, so neither sees more than two. That the
        // fourth is refused shows that both draw on the same limits.
        for (int i = 0; i < 4; ++i)
            statuses << registerAt(i % 2 ? secondPort : m_port).status;
        QCOMPARE(statuses, (QList<int> { 201, 201, 201, 429 }));
        HttpAnswer refused = registerAt(secondPort);
        QCOMPARE(refused.status, 429);
        QCOMPARE(refused.body["reason"], "serviceUnavailable");
        // Three registrations a minute means that one becomes available every 60 / 3 = 20 seconds.
        // The clock stands still, so the value is exact.
        QCOMPARE(refused.retryAfter, 20);
        // A minute on, the minute's bucket is full again; the day's allows two more.
        now += 60 * 1000;
        QCOMPARE(registerAt(m_port).status, 201);
        QCOMPARE(registerAt(secondPort).status, 201);
        refused = registerAt(m_port);
        QCOMPARE(refused.status, 429);
        // Two of the minute's three have been used, so it is the day's limit of 5 that refuses the
        // sixth registration. A wait set by the minute's limit would stay below 60 seconds; more
        // than an hour shows that the answer reports the limit that applies.
        QVERIFY(refused.retryAfter > 3600);

        // Writes per credential: four, then a pause; reads stay open.
        now += 24 * 3600 * 1000;
        // A day later a registration works again. It also provides a new credential, whose
        // allowance for writes has not been touched.
        const HttpAnswer registered = registerAt(m_port);
        QCOMPARE(registered.status, 201);
        const QByteArray credential = QByteArray::fromStdString(registered.body["credential"].get<std::string>());
        for (int i = 0; i < 4; ++i)
            QCOMPARE(
                call("POST", QStringLiteral("/v1/records/save"),
                    wrap(creation("Creation-w" + std::to_string(i), "", 0, "2026-01-01T00:00:00.000Z")), credential)
                    .status,
                200);
        refused = call("POST", QStringLiteral("/v1/records/save"),
            wrap(creation("Creation-w9", "", 0, "2026-01-01T00:00:00.000Z")), credential);
        QCOMPARE(refused.status, 429);
        // Four writes a minute means one every 60 / 4 = 15 seconds.
        QCOMPARE(refused.retryAfter, 15);
        QCOMPARE(call("POST", QStringLiteral("/v1/records/query"), R"({"recordType":"Creation"})").status, 200);
        // The service holds a pointer to the limits, which are a local variable of this test. It
        // has to stop here and not in cleanup(), which runs after they are gone.
        m_service.reset();
    }

    void largeAnswersStopAtAWholeRecord()
    {
        const QByteArray me = registerDevice();
        // 900 KiB keeps each save below the limit of 1 MiB for a request. The ten payloads
        // together are 9216000 bytes, which must stay above maxAnswerBytes or nothing is cut; if
        // that limit grows, this test needs more records.
        const std::string payload(900 * 1024, 'p');
        for (int i = 0; i < 10; ++i) {
            json record = creation("Creation-big" + std::to_string(i), "", 0, "2026-01-01T00:00:00.000Z");
            record["fields"]["payload"] = field("string", payload);
            QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(record), me).status, 200);
        }
        const HttpAnswer a
            = call("POST", QStringLiteral("/v1/records/query"), R"({"recordType":"Creation","resultLimit":1000})");
        QCOMPARE(a.status, 200);
        // The limit applies to the records; the extra 1024 bytes leave room for the JSON around
        // them.
        QVERIFY(a.raw.size() <= CloudStorage::maxAnswerBytes + 1024);
        QCOMPARE(a.body["truncated"], true);
        // The integer division gives the number of whole payloads that fit. The record that would
        // cross the limit is left out entirely, and the loop below checks that none of the others
        // was shortened.
        QCOMPARE(a.body["records"].size(), size_t(CloudStorage::maxAnswerBytes / (900 * 1024)));
        for (const json& r : a.body["records"])
            QCOMPARE(r["fields"]["payload"]["value"].get<std::string>().size(), payload.size());
        const HttpAnswer few
            = call("POST", QStringLiteral("/v1/records/query"), R"({"recordType":"Creation","resultLimit":2})");
        // Two records fit easily. That the caller's own resultLimit left out the other eight does
        // not count as truncation.
        QVERIFY(!few.body.contains("truncated"));
    }

    void indexesServeTheGalleryQueries_data()
    {
        QTest::addColumn<QByteArray>("query");
        QTest::newRow("gallery") << QByteArray(
            R"({"recordType":"Creation","sort":[{"key":"useCount","ascending":false},{"key":"createdAt","ascending":false}],"resultLimit":80})");
        QTest::newRow("gallery by date") << QByteArray(
            R"({"recordType":"Creation","sort":[{"key":"createdAt","ascending":false}],"resultLimit":80})");
        QTest::newRow("uses of one creation") << QByteArray(
            R"({"recordType":"CreationUse","predicate":{"field":"creationID","value":"Creation-x"},"resultLimit":500})");
        QTest::newRow("template ranks") << QByteArray(R"({"recordType":"TemplateRank","resultLimit":200})");
    }

    void indexesServeTheGalleryQueries()
    {
        QFETCH(QByteArray, query);
        // The statement comes from the decoder and the SQL builder, not from a copy in the test,
        // so a change to either is checked against the indexes.
        const CloudResult<CloudQuery> parsed = CloudWire::decodeQuery(json::parse(query.toStdString()));
        QVERIFY(parsed);
        const bool pg = m_backend == QLatin1String("postgresql");
        const CloudResult<QString> sql = CloudStorage::querySql(*parsed, pg);
        QVERIFY(sql);

        QSqlDatabase db = directConnection();
        QSqlQuery q(db);
        // With sequential scans priced out, the planner scans the table only when no index fits.
        if (pg)
            QVERIFY(q.exec(QStringLiteral("SET enable_seqscan = off")));
        // The planner is asked about the statement itself; its parameters become the fixed literals of this table.
        QString statement = *sql;
        // The order must be that of the placeholders in the statement: the record type, then the
        // predicate's value if there is one, then the limit. Each replacement takes the first
        // question mark left, so a wrong order would explain a different query.
        QStringList values { parsed->recordType };
        if (parsed->predicate)
            values << parsed->predicate->value;
        for (const QString& v : values)
            statement.replace(statement.indexOf(u'?'), 1, u'\'' + v + u'\'');
        // The limit goes in without quotes, as a number.
        statement.replace(statement.indexOf(u'?'), 1, QString::number(parsed->resultLimit));
        QVERIFY(q.exec((pg ? QStringLiteral("EXPLAIN ") : QStringLiteral("EXPLAIN QUERY PLAN ")) + statement));
        QString plan;
        // PostgreSQL returns one text column per row, while SQLite returns several with the
        // description last. Taking the last column works for both.
        while (q.next())
            plan += q.value(q.record().count() - 1).toString() + u'\n';
        QVERIFY2(plan.contains(QLatin1String("records_by_")), qPrintable(plan));
        // "Seq Scan" is PostgreSQL's word for reading the whole table and "SCAN records" is
        // SQLite's. "TEMP B-TREE" means that SQLite sorts the rows after reading them, so the
        // index must supply the order as well as the filter.
        QVERIFY2(!plan.contains(QLatin1String("Seq Scan")) && !plan.contains(QLatin1String("SCAN records"))
                && !plan.contains(QLatin1String("TEMP B-TREE")),
            qPrintable(plan));
    }

    void upgradesAFirstVersionDatabase()
    {
        // A database as the first schema version left it: a rank raised to 3, no record of who raised it.
        m_service.reset();
        // The storage from init() belongs to a database that is already current. The new one below
        // is not migrated yet, so its database is still empty when the old tables are created by
        // hand.
        m_storage.reset();
        QTemporaryDir dir;
        std::optional<CloudStorageSettings> settings = testStorageSettings(m_backend, dir.path(), *m_postgres);
        QVERIFY(settings);
        m_storage = std::make_unique<CloudStorage>(*settings);
        QSqlDatabase db = directConnection();
        QSqlQuery q(db);
        const bool pg = m_backend == QLatin1String("postgresql");
        // Both backends start with a tavio_schema table at version 1, whereas recordedVersion()
        // reads SQLite's user_version. So for SQLite migrate() has to recognise the one form and
        // leave the other. The user is given the hash of a known secret, 43 times F, so the test
        // can act as the rank's creator afterwards.
        for (const QString& statement : { QStringLiteral("CREATE TABLE tavio_schema (version INTEGER NOT NULL)"),
                 QStringLiteral("INSERT INTO tavio_schema (version) VALUES (1)"),
                 QStringLiteral("CREATE TABLE users (user_name TEXT PRIMARY KEY, secret_hash TEXT NOT NULL UNIQUE, "
                                "created_ms BIGINT NOT NULL)"),
                 QStringLiteral(
                     "CREATE TABLE records (seq %1, record_name TEXT NOT NULL UNIQUE, record_type TEXT NOT NULL,"
                     " owner TEXT NOT NULL REFERENCES users(user_name), change_tag TEXT NOT NULL, fields TEXT NOT NULL,"
                     " counter BIGINT, moment BIGINT, ref TEXT, created_ms BIGINT NOT NULL, modified_ms BIGINT NOT "
                     "NULL)")
                     .arg(pg ? QStringLiteral("BIGSERIAL PRIMARY KEY")
                             : QStringLiteral("INTEGER PRIMARY KEY AUTOINCREMENT")),
                 QStringLiteral("INSERT INTO users VALUES ('_first', '%1', 0)")
                     .arg(QString::fromLatin1(
                         QCryptographicHash::hash(QByteArray(43, 'F'), QCryptographicHash::Sha256).toHex())),
                 QStringLiteral("INSERT INTO records (record_name, record_type, owner, change_tag, fields, counter, "
                                "moment, ref, created_ms, modified_ms)"
                                " VALUES ('rank-neon', 'TemplateRank', '_first', 't1', '{}', 3, 0, 'neon', 0, 0)") })
            QVERIFY2(q.exec(statement), qPrintable(statement));

        QVERIFY(m_storage->migrate().hasValue());
        QCOMPARE(recordedVersion(db), pg ? CloudStorage::schemaVersion : CloudStorage::sqliteSchemaVersion);
        m_service = startCloudServer(m_storage.get(), &m_limits, 2);
        m_port = m_service->port();
        json rank = fetch("rank-neon");
        // The stored fields are an empty object, so this 3 comes from the counter column. The
        // count in an answer is taken from there and not from the JSON text.
        QCOMPARE(rank["fields"]["useCount"]["value"], 3);
        // The rank's creator already counted once; somebody new counts once more.
        rank["fields"]["useCount"] = field("int64", 4);
        // The upgrade must have noted the owner as a user who is already counted; otherwise this
        // save would raise the count to 4. Earlier users other than the owner are not known from
        // the old data.
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(rank), QByteArray(43, 'F')).status, 200);
        QCOMPARE(fetch("rank-neon")["fields"]["useCount"]["value"], 3);
        QCOMPARE(call("POST", QStringLiteral("/v1/records/save"), wrap(rank), registerDevice()).status, 200);
        QCOMPARE(fetch("rank-neon")["fields"]["useCount"]["value"], 4);
    }

    void migrationIsIdempotentAndRefusesANewerSchema()
    {
        // init() has migrated this database already, so this second run must succeed and change
        // nothing.
        QVERIFY(m_storage->migrate().hasValue());
        QSqlDatabase db = directConnection();
        QSqlQuery q(db);
        const bool pg = m_backend == QLatin1String("postgresql");
        QCOMPARE(recordedVersion(db), pg ? CloudStorage::schemaVersion : CloudStorage::sqliteSchemaVersion);
        if (pg) {
            QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM tavio_schema")) && q.next());
            // A second run that inserted its version instead of keeping the row would leave two
            // rows here, and recordedVersion() might read either.
            QCOMPARE(q.value(0).toInt(), 1);
        }
        QVERIFY(q.exec(
            pg ? QStringLiteral("UPDATE tavio_schema SET version = 99") : QStringLiteral("PRAGMA user_version = 99")));
        // A separate storage object has to read the version from the database, as a newly started
        // service would. m_storage has already been migrated and could rely on what it knows.
        CloudStorage newer(m_storage->settings());
        CloudResult<Done> result = newer.migrate();
        QVERIFY(!result);
        // The kind is not serviceUnavailable, which stands for a database that may come back.
        // Trying again does not help with a schema newer than the program.
        QCOMPARE(result.error().kind, CloudError::Kind::other);
    }
};

int main(int argc, char* argv[])
{
    // The test class takes constructor arguments, which Qt's own main macros cannot supply, so the
    // program has a main of its own that runs the class on the backends.
    return runOnEveryBackend<TstCloudService>(argc, argv);
}

#include "tst_cloudservice.moc"

/*
 * Runs RemoteCloudDatabase, alone and under GalleryStore, against a real CloudServer on loopback
 * and against small scripted HTTP servers that misbehave on purpose. Before each test, init()
 * builds fresh storage, a service on some port and a new run id. The port and the run id go into
 * the address and the keychain name of the simulated devices, so a credential is shared only where
 * a test asks for it. Calls return coroutine tasks; QCoro::waitFor() spins the event loop until
 * one ends, and value(), error() or galleryValue() then unpack the result. Tests skip themselves
 * where the keychain setting or the storage backend does not suit them.
 */
#include "backendmain.h"
#include "cloudserver.h"
#include "cloudstorage.h"
#include "cloudwire.h"
#include "galleryrecords.h"
#include "gallerystore.h"
#include "loopbackhttpserver.h"
#include "remoteclouddatabase.h"
#include "testpostgres.h"
#include "testserver.h"

#include <QCoro/QCoroTask>

#include <qt6keychain/keychain.h>

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QUuid>
#include <QtTest>

namespace {

// A failed result is logged and replaced by a default-constructed T instead of being dereferenced,
// so the test stops at its own comparison with the service's reason already in the log.
template <typename T> T value(const CloudResult<T>& result)
{
    if (!result) {
        qWarning("cloud error: %s", qPrintable(result.error().description));
        return T {};
    }
    return *result;
}

// A success is turned into an error of kind other with the text "(no error)", so a test that
// expects a particular failure fails on its comparison and never reads an error that is not there.
template <typename T> CloudError error(const CloudResult<T>& result)
{
    return !result ? result.error() : CloudError { CloudError::Kind::other, QStringLiteral("(no error)") };
}

// Works as value() does, for gallery results, whose error text comes from message(). After a
// failure the caller holds an empty string or list, which the checks on prefix and size then
// reject.
template <typename T> T galleryValue(const GalleryResult<T>& result)
{
    if (!result) {
        qWarning("gallery error: %s", qPrintable(result.error().message()));
        return T {};
    }
    return *result;
}

// Everything but the text stays at the default, so the text alone tells one test creation from
// another.
SignLook lookSaying(const QString& text)
{
    SignLook look = SignLook::defaultLook();
    look.text = text;
    return look;
}

// Puts `secret` into the keychain entry a database for `endpoint` under `service` reads.
bool storeInKeychain(const QString& service, const QUrl& endpoint, const QString& secret)
{
    QKeychain::WritePasswordJob job(service);
    // Keychain jobs delete themselves after finishing unless told not to. This one lives on the
    // stack and is still asked for its error after the loop, so it must not.
    job.setAutoDelete(false);
    // Without a keychain the job has to fail, not fall back to storing the secret in plain form.
    job.setInsecureFallback(false);
    job.setKey(endpoint.toString());
    job.setTextData(secret);
    QEventLoop loop;
    // Connected before the job starts, so the end of the job cannot be missed and leave the loop
    // running for good.
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    return job.error() == QKeychain::NoError;
}

// Returns nothing for every job error, so a missing entry and a missing keychain look the same to
// the caller. Tests that need to tell them apart check keychainExpected() first.
std::optional<QString> readKeychain(const QString& service, const QUrl& endpoint)
{
    QKeychain::ReadPasswordJob job(service);
    // A stack object here too, and its text is read after it has finished.
    job.setAutoDelete(false);
    job.setKey(endpoint.toString());
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, &QEventLoop::quit);
    job.start();
    loop.exec();
    if (job.error() != QKeychain::NoError)
        return std::nullopt;
    return job.textData();
}

// An answer of `count` copies of `record`, as the service would send it, each under a name of its own.
QByteArray recordsAnswer(int count, const CloudRecord& record)
{
    // The record is encoded once and the JSON copied, which keeps answers of thousands of records
    // cheap to build.
    const nlohmann::json one = CloudWire::encodeRecord(record);
    nlohmann::json records = nlohmann::json::array();
    for (int i = 0; i < count; ++i) {
        records.push_back(one);
        // The index goes straight after the name: 600 copies of a record named "use-" become
        // "use-0" to "use-599".
        records.back()["recordName"] = record.recordName().toStdString() + std::to_string(i);
    }
    return QByteArray::fromStdString(nlohmann::json { { "records", records } }.dump());
}

// Whether this run has a Secret Service (the ctest wrapper provides one) or deliberately none.
bool keychainExpected()
{
    // Only the exact value "none" switches the keychain tests off. With the variable unset a
    // keychain is expected, so a run without one fails loudly instead of skipping.
    return qEnvironmentVariable("TAVIO_TEST_KEYCHAIN") != QLatin1String("none");
}

} // namespace

// Qt Test calls init() before and cleanup() after each test function, and for each row of a
// data-driven one, so no test sees the storage or service of another.
class TstRemoteCloudDatabase : public QObject
{
    Q_OBJECT
public:
    // The Postgres pointer is kept, not owned. init() dereferences it on every backend, so it must
    // not be null and must outlive this object.
    TstRemoteCloudDatabase(const QString& backend, TestPostgres* postgres)
        : m_backend(backend)
        , m_postgres(postgres)
    { }

private:
    // Usable once init() has set the port. replaceTheServiceDatabase() keeps the port, so this
    // address, which is also the keychain key, still holds afterwards.
    QUrl endpoint() const { return QUrl(QStringLiteral("http://127.0.0.1:%1").arg(m_port)); }
    // Each simulated device keeps its credential under a keychain entry of its own.
    std::unique_ptr<RemoteCloudDatabase> device(const QString& name)
    {
        // The same name within one test gives the same keychain entry, so calling this twice with
        // "a" acts as a relaunch on one device, while "b" is a second device.
        return std::make_unique<RemoteCloudDatabase>(
            endpoint(), QStringLiteral("Tavio cloud test ") + m_run + u' ' + name);
    }

    // How many devices the service's database has registered.
    int registeredDevices()
    {
        // Counts rows over a database connection of its own, so the answer does not depend on what
        // the service or the client claims. It is -1 when migrating, opening or querying fails,
        // which matches no expected count.
        const CloudStorageSettings& s = m_storage->settings();
        const bool sqlite = s.driver == CloudStorageSettings::Driver::sqlite;
        // The table has to exist before it can be counted, even when no request has reached the
        // new database yet.
        if (!m_storage->migrate().hasValue())
            return -1;
        int count = -1;
        {
            // The inner block ends the lives of the query and the connection handle before
            // removeDatabase() runs. Qt warns and breaks queries when a connection is removed
            // while still in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(
                sqlite ? QStringLiteral("QSQLITE") : QStringLiteral("QPSQL"), QStringLiteral("count"));
            // For SQLite the database name is the file path, and the host, port and user set below
            // mean nothing to that driver.
            db.setDatabaseName(sqlite ? s.sqliteFile : s.databaseName);
            db.setHostName(s.host);
            db.setPort(s.port);
            db.setUserName(s.userName);
            QSqlQuery q(db);
            if (db.open() && q.exec(QStringLiteral("SELECT COUNT(*) FROM users")) && q.next())
                count = q.value(0).toInt();
        }
        // Frees the connection name, so that the next call can add it again.
        QSqlDatabase::removeDatabase(QStringLiteral("count"));
        return count;
    }

    // The service starts again on the same address over a new, empty database, as after a reset or restore.
    bool replaceTheServiceDatabase()
    {
        // The order matters: the service holds a raw pointer to the storage, so it goes first, and
        // the storage goes before the directory its files may lie in.
        m_service.reset();
        m_storage.reset();
        // The new directory is created before the old one is destroyed and removed, so the two
        // paths differ and nothing of the old database can be picked up.
        m_dir = std::make_unique<QTemporaryDir>();
        std::optional<CloudStorageSettings> settings = testStorageSettings(m_backend, m_dir->path(), *m_postgres);
        if (!settings)
            return false;
        m_storage = std::make_unique<CloudStorage>(*settings);
        CloudServerSettings same;
        // A running client keeps the address it was made with, and its credential is filed under
        // that address. On another port it would look like a different service, not one that lost
        // its data.
        same.port = m_port;
        m_service = startCloudServer(m_storage.get(), &m_limits, 4, same);
        // False when the service did not start or did not get its former port back, since the test
        // would then prove nothing.
        return m_service && m_service->port() == m_port;
    }

    // Members are destroyed from the last to the first, so the service goes before the limits and
    // the storage it points to, and the storage before its directory. Keep this order when adding
    // fields.
    QString m_backend;
    TestPostgres* m_postgres;
    // Part of each keychain name built from it; init() replaces it, so credentials left behind by
    // earlier tests or runs are not found again.
    QString m_run = QUuid::createUuid().toString(QUuid::Id128);
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<CloudStorage> m_storage;
    AbuseLimits m_limits { AbuseLimitSettings { 0, 0, 0 } };
    std::unique_ptr<CloudServer> m_service;
    // Kept apart from the service, so that the port is still known while the service is being
    // replaced.
    quint16 m_port = 0;

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        std::optional<CloudStorageSettings> settings = testStorageSettings(m_backend, m_dir->path(), *m_postgres);
        QVERIFY(settings);
        m_storage = std::make_unique<CloudStorage>(*settings);
        // No port is asked for here; the one the service ended up with is read back on the next
        // line.
        m_service = startCloudServer(m_storage.get(), &m_limits, 4);
        m_port = m_service->port();
        QVERIFY(m_port != 0);
        // A port can be handed out again by the system, so the address alone would not keep one
        // test from finding the credential of another.
        m_run = QUuid::createUuid().toString(QUuid::Id128);
    }

    // The service is stopped before the storage it uses is closed. The directory stays until the
    // next init() or the end of this object.
    void cleanup()
    {
        m_service.reset();
        m_storage.reset();
    }

    void withoutKeychainTheAccountIsNotAvailable()
    {
        if (keychainExpected())
            QSKIP("runs in the keychain-less configuration");
        auto db = device(QStringLiteral("a"));
        // The status says why, in the user's words, and nothing is registered for a credential nobody could keep.
        const CloudError status = error(QCoro::waitFor(db->accountStatus()));
        QCOMPARE(status.kind, CloudError::Kind::notAuthenticated);
        QCOMPARE(status.description,
            QStringLiteral("The system keychain is not available, so this device cannot use its gallery account."));
        QCOMPARE(registeredDevices(), 0);
        CloudRecord record(QStringLiteral("Creation"), QStringLiteral("Creation-x"));
        // Saving needs an account, so it is refused on the client's side of registration, with the
        // same kind of error as the status check.
        const CloudError refused = error(QCoro::waitFor(db->save(record)));
        QCOMPARE(refused.kind, CloudError::Kind::notAuthenticated);
        QVERIFY(refused.description.contains(QLatin1String("keychain")));
        // Reading the public gallery needs no account.
        QCOMPARE(error(QCoro::waitFor(db->fetch(QStringLiteral("Creation-x")))).kind, CloudError::Kind::notFound);

        // The gallery store passes the reason on: the status check and publishing name the keychain, browsing works.
        GalleryConfig config;
        config.endpoint = endpoint().toString();
        // The store gets its database through this function. A test passes one to choose the
        // keychain name, which the config does not carry.
        GalleryStore store(config, [this](const GalleryConfig& c) -> std::unique_ptr<CloudDatabase> {
            return std::make_unique<RemoteCloudDatabase>(QUrl(c.endpoint), QStringLiteral("Tavio cloud test ") + m_run);
        });
        const std::optional<GalleryError> problem = QCoro::waitFor(store.checkStatus());
        QVERIFY(problem);
        QCOMPARE(problem->message(), status.description);
        // No refreshStatus() comes before this, so publishing has to find out and report the
        // keychain problem by itself.
        const GalleryResult<QString> published = QCoro::waitFor(store.publish(lookSaying(QStringLiteral("kept"))));
        QVERIFY(!published.hasValue());
        QCOMPARE(published.error().message(), status.description);
        QVERIFY(QCoro::waitFor(store.fetchGallery()).hasValue());
        // Counted again because a status check and a publish have been tried through the store
        // since the first count.
        QCOMPARE(registeredDevices(), 0);
    }

    void registersOnFirstUseAndRemembersTheDevice()
    {
        if (!keychainExpected())
            QSKIP("needs a Secret Service");
        auto first = device(QStringLiteral("a"));
        QCOMPARE(value(QCoro::waitFor(first->accountStatus())), CloudAccountStatus::available);
        const QString user = value(QCoro::waitFor(first->currentUserRecordName()));
        QVERIFY(user.startsWith(u'_'));
        // A later run on the same device finds its credential in the keychain: same user, no new registration.
        auto again = device(QStringLiteral("a"));
        // The second object shares nothing in memory with the first, so an equal user name can
        // only have come by way of the stored credential.
        QCOMPARE(value(QCoro::waitFor(again->currentUserRecordName())), user);
        auto other = device(QStringLiteral("b"));
        QVERIFY(value(QCoro::waitFor(other->currentUserRecordName())) != user);
    }

    // At launch the status check and the gallery's own check ask at once: one registration between them.
    void callsWaitingTogetherRegisterOnce()
    {
        if (!keychainExpected())
            QSKIP("needs a Secret Service");
        auto db = device(QStringLiteral("a"));
        // A task starts running when it is called and goes on until it first has to wait. All
        // three are therefore under way before the first waitFor() lets any answer in.
        auto first = db->accountStatus();
        auto second = db->accountStatus();
        auto user = db->currentUserRecordName();
        QCOMPARE(value(QCoro::waitFor(first)), CloudAccountStatus::available);
        QCOMPARE(value(QCoro::waitFor(second)), CloudAccountStatus::available);
        QVERIFY(value(QCoro::waitFor(user)).startsWith(u'_'));
        QCOMPARE(registeredDevices(), 1);
    }

    // The service's database was replaced: the credential in the keychain belongs to nobody now. The device
    // registers once more and the publish goes through, in the running app and after a relaunch.
    void serviceThatForgotTheDeviceGetsItBack()
    {
        if (!keychainExpected())
            QSKIP("needs a Secret Service");
        GalleryConfig config;
        config.endpoint = endpoint().toString();
        // Spelled out in full because the test reads the keychain entry itself, and the name there
        // must match the client's exactly.
        const QString service = QStringLiteral("Tavio cloud test ") + m_run + QStringLiteral(" a");
        // Each call stands for one start of the app: a new store and a new database, with only the
        // keychain entry carried over.
        const auto launch = [&] {
            return std::make_unique<GalleryStore>(
                config, [service](const GalleryConfig& c) -> std::unique_ptr<CloudDatabase> {
                    return std::make_unique<RemoteCloudDatabase>(QUrl(c.endpoint), service);
                });
        };
        auto app = launch();
        QVERIFY(QCoro::waitFor(app->refreshStatus()));
        QVERIFY(galleryValue(QCoro::waitFor(app->publish(lookSaying(QStringLiteral("before")))))
                    .startsWith(QLatin1String("Creation-")));
        // Kept for comparison, to show later that the entry was overwritten and not merely used
        // again.
        const std::optional<QString> forgotten = readKeychain(service, endpoint());
        QVERIFY(forgotten);

        QVERIFY(replaceTheServiceDatabase());
        // Shows that the replacement is really empty, so the count of 1 further down comes from
        // the publish in between.
        QCOMPARE(registeredDevices(), 0);
        // The same store is still running with the old credential. One publish call has to cover
        // the refusal, the new registration and the repeated save, without the user trying again.
        QVERIFY(galleryValue(QCoro::waitFor(app->publish(lookSaying(QStringLiteral("after")))))
                    .startsWith(QLatin1String("Creation-")));
        QCOMPARE(registeredDevices(), 1);
        const std::optional<QString> renewed = readKeychain(service, endpoint());
        // The new credential must reach the keychain as well; held in memory only, it would be
        // lost at the next start and the device would register yet again.
        QVERIFY(renewed && *renewed != *forgotten);
        // One item, not two: "before" went away with the old database and only "after" is in the
        // new one.
        QCOMPARE(galleryValue(QCoro::waitFor(app->fetchGallery())).size(), 1);

        // Relaunched, and the database replaced again while the app was closed.
        app.reset();
        // Now the renewed credential is unknown too, and this time no running client is there to
        // notice before the relaunch.
        QVERIFY(replaceTheServiceDatabase());
        app = launch();
        QVERIFY(QCoro::waitFor(app->refreshStatus()));
        QVERIFY(galleryValue(QCoro::waitFor(app->publish(lookSaying(QStringLiteral("relaunched")))))
                    .startsWith(QLatin1String("Creation-")));
        QCOMPARE(registeredDevices(), 1);
    }

    // A service that refuses every credential, even a new one: one new registration, then the reason, and no
    // further registrations in this run.
    void credentialRefusedAfterRegisteringAgain()
    {
        if (!keychainExpected())
            QSKIP("needs a Secret Service");
        if (m_backend != QLatin1String("sqlite"))
            QSKIP("needs no storage backend: once is enough");
        LoopbackHttpServer refusing;
        QVERIFY(refusing.listen());
        int registrations = 0;
        refusing.route("/v1/devices", [&](const LoopbackHttpServer::Request&) {
            // The counter also makes each credential different: the first device gets "c1" and the
            // second "c2", so the retry really carries a new one.
            ++registrations;
            return LoopbackHttpServer::Response { 201, {},
                QByteArray::fromStdString(
                    nlohmann::json { { "userRecordName", "_u" }, { "credential", "c" + std::to_string(registrations) } }
                        .dump()) };
        });
        const LoopbackHttpServer::Response refused { 401, {},
            R"({"error":"This request needs a valid device credential.","reason":"notAuthenticated"})" };
        // Registration succeeds while both authenticated routes refuse, which would keep a client
        // without a limit on retries registering forever.
        refusing.route("/v1/account/user", refused);
        refusing.route("/v1/records/save", refused);
        RemoteCloudDatabase db(
            QUrl(refusing.base()), QStringLiteral("Tavio cloud test ") + m_run + QStringLiteral(" refused"));
        const CloudError first = error(QCoro::waitFor(db.currentUserRecordName()));
        QCOMPARE(first.kind, CloudError::Kind::notAuthenticated);
        QVERIFY(first.description.contains(QLatin1String("no longer knows this device")));
        // Traced: register and get c1, be refused with 401, register and get c2, be refused again,
        // give up.
        QCOMPARE(registrations, 2); // the first, and once more
        CloudRecord record(QStringLiteral("Creation"), QStringLiteral("Creation-x"));
        // The save ends with the same text and the count stays at 2, so the database remembers
        // that registering again did not help, across different kinds of calls.
        QCOMPARE(error(QCoro::waitFor(db.save(record))).description, first.description);
        QCOMPARE(registrations, 2);
    }

    void recordsTravelExactlyAndErrorsAreReadable()
    {
        if (!keychainExpected())
            QSKIP("needs a Secret Service");
        auto author = device(QStringLiteral("a"));
        auto viewer = device(QStringLiteral("b"));
        CloudRecord record(QStringLiteral("Creation"), QStringLiteral("Creation-1"));
        // Umlauts take two bytes in UTF-8, and the emoji takes four and a surrogate pair in
        // QString, so a wrong conversion on either side shows up.
        record.setValue(QStringLiteral("text"), QStringLiteral("Grüße 👋"));
        record.setValue(QStringLiteral("author"), value(QCoro::waitFor(author->currentUserRecordName())));
        record.setValue(QStringLiteral("useCount"), qint64(0));
        // The lowest 64-bit value has no positive counterpart in the type, which catches parsing
        // that reads the digits first and negates afterwards.
        record.setValue(QStringLiteral("big"), std::numeric_limits<qint64>::min());
        // 0.1 has no exact binary form, so it comes back equal only if enough digits are written.
        record.setValue(QStringLiteral("ratio"), 0.1);
        // The last three digits are 123 milliseconds, which would be lost if times were cut to
        // whole seconds.
        record.setValue(QStringLiteral("createdAt"), QDateTime::fromMSecsSinceEpoch(1767225600123, Qt::UTC));
        const CloudRecord saved = value(QCoro::waitFor(author->save(record)));
        QVERIFY(!saved.changeTag().isEmpty());
        // Only the fields are compared here, as the record sent had not yet been through the
        // service and the saved one now carries a change tag.
        QCOMPARE(saved.fields(), record.fields());
        const CloudRecord fetched = value(QCoro::waitFor(viewer->fetch(QStringLiteral("Creation-1"))));
        // Another device reads the record, so this covers the whole way through the service and
        // its storage, not an echo of the save.
        QCOMPARE(fetched, saved);

        CloudQuery gallery { QStringLiteral("Creation"), std::nullopt,
            { { QStringLiteral("useCount"), false }, { QStringLiteral("createdAt"), false } }, 80 };
        const QList<CloudRecordResult> listed = value(QCoro::waitFor(viewer->query(gallery)));
        QCOMPARE(listed.size(), 1);
        QCOMPARE(listed.first().value(), saved);

        // Changed from the record just fetched, so the refusal is about who is saving and not
        // about an outdated copy.
        CloudRecord defaced = fetched;
        defaced.setValue(QStringLiteral("text"), QStringLiteral("defaced"));
        const CloudError refused = error(QCoro::waitFor(viewer->save(defaced)));
        QCOMPARE(refused.kind, CloudError::Kind::permissionFailure);
        QVERIFY(!refused.description.isEmpty());
        QCOMPARE(
            error(QCoro::waitFor(viewer->fetch(QStringLiteral("Creation-none")))).kind, CloudError::Kind::notFound);
        CloudRecord badKey(QStringLiteral("Creation"), QStringLiteral("Creation-2"));
        // The author may save records, so only the space in the key can be the cause of this
        // refusal.
        badKey.setValue(QStringLiteral("no spaces"), qint64(1));
        QCOMPARE(error(QCoro::waitFor(author->save(badKey))).kind, CloudError::Kind::invalidArguments);
        // The text field exists on the stored record and can still not be sorted by; the service
        // answers with an error instead of ignoring the order.
        CloudQuery unsortable { QStringLiteral("Creation"), std::nullopt, { { QStringLiteral("text"), true } }, 10 };
        QCOMPARE(error(QCoro::waitFor(viewer->query(unsortable))).kind, CloudError::Kind::invalidArguments);
    }

    void unreachableAndSilentServicesFailInTime()
    {
        // Listening is enough for the system to complete the connection. As nobody reads or
        // replies, the request hangs until the client's own timeout ends it.
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        RemoteCloudDatabase slow(
            QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())), QStringLiteral("unused"));
        slow.setTimeout(300);
        QElapsedTimer clock;
        clock.start();
        const CloudError late = error(QCoro::waitFor(slow.fetch(QStringLiteral("Creation-1"))));
        QCOMPARE(late.kind, CloudError::Kind::networkFailure);
        QVERIFY2(late.description.contains(QLatin1String("in time")), qPrintable(late.description));
        // Far above the 300 ms timeout to leave room for a slow machine, yet low enough to show
        // that the timeout set above was used.
        QVERIFY(clock.elapsed() < 5000);

        // Read before close(), because a closed server reports port 0.
        const quint16 closedPort = silent.serverPort();
        silent.close();
        RemoteCloudDatabase gone(QUrl(QStringLiteral("http://127.0.0.1:%1").arg(closedPort)), QStringLiteral("unused"));
        const CloudError refused
            = error(QCoro::waitFor(gone.query({ QStringLiteral("Creation"), std::nullopt, {}, 10 })));
        QCOMPARE(refused.kind, CloudError::Kind::networkFailure);
        QVERIFY(refused.description.startsWith(QLatin1String("Could not reach the gallery service")));
    }

    // A hostile or broken service on loopback: every answer below must end the call with an error, soon.
    void hostileAnswersFailCleanly_data()
    {
        QTest::addColumn<int>("status");
        QTest::addColumn<QByteArray>("location"); // "other": the second server; "same": this one
        QTest::addColumn<QByteArray>("body");
        // In MiB when not negative: 64 becomes 67,108,864 bytes in the test below. -1 is passed on
        // unchanged, for rows that need no particular size.
        QTest::addColumn<qint64>("size");
        QTest::addColumn<bool>("declareLength");
        QTest::addColumn<int>("dripMs");
        // A piece of the error text, so that a row passes only when the call failed for the
        // intended reason.
        QTest::addColumn<QString>("expected");
        const QByteArray empty = R"({"records":[]})";
        const QString redirect = QStringLiteral("redirect");
        const QString larger = QStringLiteral("larger than 4 MiB");
        QTest::addRow("302 to another origin")
            << 302 << QByteArray("other") << QByteArray() << qint64(-1) << true << 0 << redirect;
        QTest::addRow("307 to another origin")
            << 307 << QByteArray("other") << QByteArray() << qint64(-1) << true << 0 << redirect;
        QTest::addRow("308 to another origin")
            << 308 << QByteArray("other") << QByteArray() << qint64(-1) << true << 0 << redirect;
        // Following this one would lead back to the same redirect, so even a target on the same
        // origin has to be refused.
        QTest::addRow("301 to the same origin")
            << 301 << QByteArray("same") << QByteArray() << qint64(-1) << true << 0 << redirect;
        QTest::addRow("declared length over the cap")
            << 200 << QByteArray() << QByteArray("{") << qint64(64) << true << 0 << larger;
        // With no length announced the client cannot refuse up front and has to count the bytes as
        // they arrive.
        QTest::addRow("undeclared length over the cap")
            << 200 << QByteArray() << QByteArray("{") << qint64(64) << false << 0 << larger;
        // The body of a failed request is read for its reason, so the cap has to hold there as
        // well.
        QTest::addRow("error body over the cap")
            << 500 << QByteArray() << QByteArray("{") << qint64(64) << false << 0 << larger;
        // The body is a valid answer that comes too slowly. Data keeps arriving, so the timeout
        // has to cover the whole answer and not just the silence between two pieces.
        QTest::addRow("drip past the deadline")
            << 200 << QByteArray() << empty << qint64(-1) << true << 100 << QStringLiteral("in time");
        // The brackets balance, so the JSON is well formed; counting the outer object it is 101
        // levels deep.
        QTest::addRow("nesting too deep")
            << 200 << QByteArray() << (R"({"records":)" + QByteArray(100, '[') + QByteArray(100, ']') + "}")
            << qint64(-1) << true << 0 << QStringLiteral("unreadable");
    }
    void hostileAnswersFailCleanly()
    {
        if (m_backend != QLatin1String("sqlite"))
            QSKIP("needs no storage backend: once is enough");
        QFETCH(int, status);
        QFETCH(QByteArray, location);
        QFETCH(QByteArray, body);
        QFETCH(qint64, size);
        QFETCH(bool, declareLength);
        QFETCH(int, dripMs);
        QFETCH(QString, expected);
        LoopbackHttpServer hostile;
        LoopbackHttpServer other;
        QVERIFY(hostile.listen() && other.listen());
        // The second server would give a good, empty answer, so a client that followed the
        // redirect would succeed and fail the test.
        other.route("/v1/records/query", LoopbackHttpServer::Response { 200, {}, R"({"records":[]})" });
        LoopbackHttpServer::Response answer { status, {}, body, size < 0 ? size : size * 1024 * 1024, declareLength,
            dripMs };
        if (!location.isEmpty())
            answer.headers.append(
                { "Location", (location == "other" ? other.base() : hostile.base()).toLatin1() + "/v1/records/query" });
        hostile.route("/v1/records/query", answer);

        RemoteCloudDatabase db(QUrl(hostile.base()), QStringLiteral("unused"));
        db.setTimeout(300);
        const CloudError failed = error(QCoro::waitFor(db.query({ QStringLiteral("Creation"), std::nullopt, {}, 80 })));
        QVERIFY2(failed.description.contains(expected), qPrintable(failed.description));
        // For redirects the status code itself must appear in the message, too.
        if (status >= 300 && status < 400)
            QVERIFY2(failed.description.contains(QString::number(status)), qPrintable(failed.description));
        // Exactly one request: the client neither tried again nor followed the redirect back to
        // this server.
        QCOMPARE(hostile.requests().size(), 1);
        QVERIFY(other.requests().isEmpty());
        // The client hung up long before the whole oversized body was made.
        QVERIFY2(
            hostile.streamedBodyBytes() < 16 * 1024 * 1024, qPrintable(QString::number(hostile.streamedBodyBytes())));
    }

    void resultsBeyondTheLimitAreNotRead()
    {
        if (m_backend != QLatin1String("sqlite"))
            QSKIP("needs no storage backend: once is enough");
        // Answers past every limit: 3,000 creations for a limit of 80 (and 600 uses of each, which the gallery
        // never asks for: the service's counts are exact, so one query is the whole gallery read).
        const QByteArray creations = recordsAnswer(3000,
            *GalleryRecords::creation(
                lookSaying(QStringLiteral("sign")), QStringLiteral("_author"), QDateTime::currentDateTimeUtc()));
        // Only their number matters, so the uses are bare records.
        const QByteArray uses
            = recordsAnswer(600, CloudRecord(GalleryRecords::creationUseType, QStringLiteral("use-")));
        // Guards the test's own premise: were the answer over the byte cap, it would be refused
        // whole and the limit on records never tried.
        QVERIFY(creations.size() < RemoteCloudDatabase::maxAnswerBytes);
        LoopbackHttpServer hostile;
        QVERIFY(hostile.listen());
        // Both kinds of query use one path, so the record type named in the body decides which
        // answer is sent.
        hostile.route("/v1/records/query", [&](const LoopbackHttpServer::Request& request) {
            return LoopbackHttpServer::Response { 200, {}, request.body.contains("CreationUse") ? uses : creations };
        });
        GalleryConfig config;
        config.endpoint = hostile.base();
        // No function is passed, so the store makes its database from the config by itself.
        GalleryStore store(config);
        const QList<GalleryItem> items = galleryValue(QCoro::waitFor(store.fetchGallery()));
        // 3,000 records are offered, and just galleryLimit of them become items.
        QCOMPARE(items.size(), GalleryRecords::galleryLimit);
        for (const GalleryItem& item : items)
            QCOMPARE(item.useCount, 0);
        // A single request also shows that no second query for uses was made and no further page
        // asked for.
        QCOMPARE(hostile.requests().size(), 1);
    }

    void credentialOutsideTheTokenFormIsNeverSent_data()
    {
        QTest::addColumn<bool>("stored"); // false: the service hands it out at registration
        QTest::addColumn<QString>("credential");
        // A line break inside the value would end the header line, and the rest would be read as a
        // header of its own.
        QTest::addRow("stored CR LF") << true << QStringLiteral("abc\r\nX-Injected: 1");
        QTest::addRow("stored space") << true << QStringLiteral("abc def");
        // One character over the limit, made of letters that are fine in themselves, so only the
        // length is wrong.
        QTest::addRow("stored too long") << true << QString(RemoteCloudDatabase::maxCredentialLength + 1, u'a');
        QTest::addRow("stored not ASCII") << true << QStringLiteral("t\u00f6ken");
        QTest::addRow("registered CR LF") << false << QStringLiteral("abc\r\nX-Injected: 1");
        // In a bearer token the equals sign may stand only at the end.
        QTest::addRow("registered padding first") << false << QStringLiteral("=abc");
    }
    void credentialOutsideTheTokenFormIsNeverSent()
    {
        if (!keychainExpected())
            QSKIP("needs a Secret Service");
        if (m_backend != QLatin1String("sqlite"))
            QSKIP("needs no storage backend: once is enough");
        QFETCH(bool, stored);
        QFETCH(QString, credential);
        LoopbackHttpServer hostile;
        QVERIFY(hostile.listen());
        hostile.route("/v1/devices",
            LoopbackHttpServer::Response { 201, {},
                QByteArray::fromStdString(
                    nlohmann::json { { "userRecordName", "_u" }, { "credential", credential.toStdString() } }
                        .dump()) });
        // Would report the account as available to anyone who asks, so a client that sent the bad
        // credential would be caught by the status check below.
        hostile.route("/v1/account/status", LoopbackHttpServer::Response { 200, {}, R"({"status":"available"})" });
        const QUrl endpoint(hostile.base());
        const QString service = QStringLiteral("Tavio cloud test ") + m_run;
        // Has to be in place before the database first looks for a credential, or it would
        // register instead.
        if (stored)
            QVERIFY(storeInKeychain(service, endpoint, credential));

        RemoteCloudDatabase db(endpoint, service);
        const CloudResult<CloudAccountStatus> status = QCoro::waitFor(db.accountStatus());
        // Both an error and a status other than available are accepted; what counts is that the
        // account does not appear usable.
        QVERIFY(!status.hasValue() || status.value() != CloudAccountStatus::available);
        // The stored value is the reason, said as such.
        if (stored)
            QVERIFY(error(status).description.contains(QLatin1String("keychain is not valid")));
        CloudRecord record(QStringLiteral("Creation"), QStringLiteral("Creation-x"));
        QVERIFY(!QCoro::waitFor(db.save(record)).hasValue());
        // Looks at all the requests the server got, from the status check and the save:
        // registration is the only one allowed, and it carries no authorization header.
        for (const LoopbackHttpServer::Request& request : hostile.requests()) {
            QCOMPARE(request.target, QByteArray("/v1/devices"));
            QVERIFY(!request.headers.contains("authorization"));
        }
        // A handed-out value that cannot be a token is never kept either.
        QCOMPARE(readKeychain(service, endpoint), stored ? std::optional<QString>(credential) : std::nullopt);
    }

    // Destroyed while its calls wait on the network and on the keychain: each ends with an error, and nothing
    // that answers afterwards (the keychain, a late server) touches what is gone.
    void destroyedWithCallsWaitingEndsThem()
    {
        if (m_backend != QLatin1String("sqlite"))
            QSKIP("needs no storage backend: once is enough");
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        auto db = std::make_unique<RemoteCloudDatabase>(
            QUrl(QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort())),
            QStringLiteral("Tavio cloud test ") + m_run);
        // The three calls are started and not awaited, so all of them are open when the database
        // goes away.
        auto listed = db->query({ QStringLiteral("Creation"), std::nullopt, {}, 80 });
        auto fetched = db->fetch(QStringLiteral("Creation-1"));
        auto status = db->accountStatus(); // first waits for the keychain
        // Makes sure the calls are really waiting; one that had already ended would prove nothing
        // about destruction.
        QVERIFY(!listed.isReady() && !fetched.isReady() && !status.isReady());
        db.reset();
        // No event loop runs between reset() and this line, so the calls have to be ended within
        // the destructor itself and not by a later event.
        QVERIFY(listed.isReady() && fetched.isReady() && status.isReady());
        // A static function, so the expected text can be had after the object is gone.
        const QString closed = RemoteCloudDatabase::closedError().description;
        QCOMPARE(error(QCoro::waitFor(listed)).description, closed);
        QCOMPARE(error(QCoro::waitFor(fetched)).description, closed);
        QCOMPARE(error(QCoro::waitFor(status)).description, closed);
        // Let the keychain's answer arrive with nobody waiting.
        QTest::qWait(200);
    }

    void galleryStoreDestroyedWithOperationsWaitingEndsThem()
    {
        if (m_backend != QLatin1String("sqlite"))
            QSKIP("needs no storage backend: once is enough");
        QTcpServer silent;
        QVERIFY(silent.listen(QHostAddress::LocalHost, 0));
        GalleryConfig config;
        config.endpoint = QStringLiteral("http://127.0.0.1:%1").arg(silent.serverPort());
        auto store
            = std::make_unique<GalleryStore>(config, [this](const GalleryConfig& c) -> std::unique_ptr<CloudDatabase> {
                  return std::make_unique<RemoteCloudDatabase>(
                      QUrl(c.endpoint), QStringLiteral("Tavio cloud test ") + m_run);
              });
        auto gallery = store->fetchGallery();
        auto published = store->publish(lookSaying(QStringLiteral("late")));
        auto ranks = store->fetchTemplateRanks();
        auto used = store->recordTemplateUse(QStringLiteral("neon"));
        // They reach the executor before its shutdown does, and wait there on the network or the keychain.
        store.reset();
        QVERIFY(!QCoro::waitFor(gallery).hasValue());
        QVERIFY(!QCoro::waitFor(published).hasValue());
        // This call returns a plain hash with no error in it, so being cut short shows as an empty
        // one.
        QVERIFY(QCoro::waitFor(ranks).isEmpty());
        // Gives no result to check; that the wait returns at all is the test.
        QCoro::waitFor(used);
        // Leaves time for late answers from the keychain to arrive after everything they were
        // meant for has been destroyed.
        QTest::qWait(200);
    }

    void galleryStoreEndToEnd()
    {
        if (!keychainExpected())
            QSKIP("needs a Secret Service");
        GalleryConfig config;
        config.endpoint = endpoint().toString();
        // Each name leads to its own keychain entry and so to its own user. The name is captured
        // by value because the store may call the inner function after this one has returned.
        const auto storeFor = [&](const QString& name) {
            return std::make_unique<GalleryStore>(
                config, [this, name](const GalleryConfig& c) -> std::unique_ptr<CloudDatabase> {
                    return std::make_unique<RemoteCloudDatabase>(
                        QUrl(c.endpoint), QStringLiteral("Tavio cloud test ") + m_run + u' ' + name);
                });
        };
        auto alice = storeFor(QStringLiteral("alice"));
        auto bob = storeFor(QStringLiteral("bob"));
        auto carol = storeFor(QStringLiteral("carol"));
        // Alice and Bob check their status first, as at launch. Carol does not, so her first
        // recorded use has to manage without it.
        QVERIFY(QCoro::waitFor(alice->refreshStatus()));
        QVERIFY(QCoro::waitFor(bob->refreshStatus()));

        const QString first = galleryValue(QCoro::waitFor(alice->publish(lookSaying(QStringLiteral("from alice")))));
        QVERIFY(first.startsWith(QLatin1String("Creation-")));
        const QString second = galleryValue(QCoro::waitFor(bob->publish(lookSaying(QStringLiteral("from bob")))));

        // Bob sees Alice's creation and uses it twice; Carol uses it once; Alice's own use is not counted.
        QList<GalleryItem> seen = galleryValue(QCoro::waitFor(bob->fetchGallery()));
        QCOMPARE(seen.size(), 2);
        const auto byId = [](const QList<GalleryItem>& items, const QString& id) {
            for (const GalleryItem& item : items) {
                if (item.id == id)
                    return item;
            }
            // An unknown id gives an empty item, so the comparisons that follow fail instead of
            // reading a missing entry.
            return GalleryItem {};
        };
        const GalleryItem fromAlice = byId(seen, first);
        QCOMPARE(fromAlice.look.text, QStringLiteral("from alice"));
        QCOMPARE(QCoro::waitFor(bob->recordUse(fromAlice.id, fromAlice.authorRecordName)), std::nullopt);
        QCOMPARE(QCoro::waitFor(bob->recordUse(fromAlice.id, fromAlice.authorRecordName)), std::nullopt);
        QCOMPARE(QCoro::waitFor(carol->recordUse(fromAlice.id, fromAlice.authorRecordName)), std::nullopt);
        // Using one's own creation is no error, even though it adds nothing to the count.
        QCOMPARE(QCoro::waitFor(alice->recordUse(fromAlice.id, fromAlice.authorRecordName)), std::nullopt);

        seen = galleryValue(QCoro::waitFor(alice->fetchGallery()));
        QCOMPARE(seen.size(), 2);
        // Alice's creation is the older of the two and still comes first, so the use count
        // outweighs the age.
        QCOMPARE(seen.first().id, first);
        // Four calls give 2: Bob's two count once, Carol's one counts once and Alice's own not at
        // all.
        QCOMPARE(seen.first().useCount, 2);
        QCOMPARE(byId(seen, second).useCount, 0);

        // Template ranks: each user counts once per template.
        QCoro::waitFor(alice->recordTemplateUse(QStringLiteral("neon")));
        QCoro::waitFor(bob->recordTemplateUse(QStringLiteral("neon")));
        QCoro::waitFor(bob->recordTemplateUse(QStringLiteral("neon")));
        QCoro::waitFor(carol->recordTemplateUse(QStringLiteral("retro")));
        const QHash<QString, qint64> ranks = QCoro::waitFor(carol->fetchTemplateRanks());
        // Three calls for "neon" give 2, one for Alice and one for Bob, whose second call changes
        // nothing.
        QCOMPARE(ranks.value(QStringLiteral("neon")), 2);
        QCOMPARE(ranks.value(QStringLiteral("retro")), 1);
    }
};

// The whole class is run through once per storage backend, which is why tests that need no storage
// skip themselves on all but sqlite.
int main(int argc, char* argv[])
{
    return runOnEveryBackend<TstRemoteCloudDatabase>(argc, argv);
}

#include "tst_remoteclouddatabase.moc"

#include "cloudlog.h"
#include "cloudserver.h"
#include "cloudstorage.h"
#include "settingslayers.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <tuple>

namespace {

// A command-line option wins over its TAVIO_CLOUD_* environment variable, then tavio.conf, then the default.
QString setting(const SettingsLayers& layers, const QString& option, const char* variable, const QString& fallback)
{
    return layers.value({ option, QLatin1String(variable), {}, {} }, fallback);
}

// SIGTERM and SIGINT only write a byte; the event loop reads it and stops the service in order.
int signalPipe[2] = { -1, -1 };

void onStopSignal(int)
{
    const char byte = 1;
    (void)!::write(signalPipe[1], &byte, 1);
}

int fail(const QString& message)
{
    qCCritical(cloudLog, "%s", qPrintable(message));
    return 1;
}

} // namespace

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("tavio-cloud"));
    // Every line on standard error names the program; QT_MESSAGE_PATTERN still wins when it is set.
    qSetMessagePattern(QStringLiteral("tavio-cloud: %{message}"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("The Tavio gallery record service."));
    parser.addHelpOption();
    const QCommandLineOption configOption(QStringLiteral("config"),
        QStringLiteral("Settings file read in place of %1 (TAVIO_CLOUD_CONFIG); it must exist.")
            .arg(SettingsLayers::defaultConfigFile()),
        QStringLiteral("path"));
    parser.addOption(configOption);
    const QList<QCommandLineOption> options {
        { QStringLiteral("listen"), QStringLiteral("Address to listen on (TAVIO_CLOUD_LISTEN, default 127.0.0.1)."),
            QStringLiteral("address") },
        { QStringLiteral("port"), QStringLiteral("Port (TAVIO_CLOUD_PORT, default 8470; 0 picks a free one)."),
            QStringLiteral("port") },
        { QStringLiteral("storage"), QStringLiteral("postgresql or sqlite (TAVIO_CLOUD_STORAGE, default postgresql)."),
            QStringLiteral("kind") },
        { QStringLiteral("sqlite-file"),
            QStringLiteral("SQLite file (TAVIO_CLOUD_SQLITE_FILE, default tavio-cloud.sqlite)."),
            QStringLiteral("path") },
        { QStringLiteral("pg-host"),
            QStringLiteral("PostgreSQL host or socket folder (TAVIO_CLOUD_PG_HOST, default libpq's)."),
            QStringLiteral("host") },
        { QStringLiteral("pg-port"), QStringLiteral("PostgreSQL port (TAVIO_CLOUD_PG_PORT, default 5432)."),
            QStringLiteral("port") },
        { QStringLiteral("pg-database"),
            QStringLiteral("PostgreSQL database (TAVIO_CLOUD_PG_DATABASE, default tavio)."), QStringLiteral("name") },
        { QStringLiteral("pg-user"),
            QStringLiteral("PostgreSQL user (TAVIO_CLOUD_PG_USER, default libpq's). The password comes from PGPASSWORD "
                           "or ~/.pgpass."),
            QStringLiteral("name") },
        { QStringLiteral("tls-certificate"),
            QStringLiteral("PEM certificate chain for HTTPS (TAVIO_CLOUD_TLS_CERTIFICATE)."), QStringLiteral("path") },
        { QStringLiteral("tls-key"), QStringLiteral("PEM private key for HTTPS (TAVIO_CLOUD_TLS_KEY)."),
            QStringLiteral("path") },
        { QStringLiteral("register-per-minute"),
            QStringLiteral("Device registrations per client address and minute (TAVIO_CLOUD_REGISTER_PER_MINUTE, "
                           "default 10; 0: no limit)."),
            QStringLiteral("count") },
        { QStringLiteral("register-per-day"),
            QStringLiteral("Device registrations per client address and day (TAVIO_CLOUD_REGISTER_PER_DAY, default "
                           "1000; 0: no limit)."),
            QStringLiteral("count") },
        { QStringLiteral("writes-per-minute"),
            QStringLiteral(
                "Saves per credential and minute (TAVIO_CLOUD_WRITES_PER_MINUTE, default 120; 0: no limit)."),
            QStringLiteral("count") },
        { QStringLiteral("workers"),
            QStringLiteral("Serving threads, each with its own database connection (TAVIO_CLOUD_WORKERS, default 8; "
                           "SQLite uses one)."),
            QStringLiteral("count") },
        { QStringLiteral("log-requests"),
            QStringLiteral("One line per request on standard error: on or off (TAVIO_CLOUD_LOG_REQUESTS, default on)."),
            QStringLiteral("on|off") },
    };
    parser.addOptions(options);
    parser.process(app);
    QHash<QString, QString> given;
    for (const QCommandLineOption& option : options) {
        if (parser.isSet(option))
            given.insert(option.names().constFirst(), parser.value(option));
    }
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A file the operator names is required; the user's own tavio.conf is read only when present.
    const QString configFile = parser.isSet(configOption) ? parser.value(configOption)
                                                          : environment.value(QStringLiteral("TAVIO_CLOUD_CONFIG"));
    if (!configFile.isEmpty() && !QFileInfo(configFile).isFile())
        return fail(QStringLiteral("the settings file %1 does not exist").arg(configFile));
    const SettingsLayers layers(
        given, environment, configFile.isEmpty() ? SettingsLayers::defaultConfigFile() : configFile);
    if (!layers.configError().isEmpty())
        return fail(layers.configError());

    CloudStorageSettings storageSettings;
    const QString kind
        = setting(layers, QStringLiteral("storage"), "TAVIO_CLOUD_STORAGE", QStringLiteral("postgresql"));
    if (kind == QLatin1String("sqlite"))
        storageSettings.driver = CloudStorageSettings::Driver::sqlite;
    else if (kind != QLatin1String("postgresql"))
        return fail(QStringLiteral("--storage must be postgresql or sqlite"));
    storageSettings.sqliteFile = setting(
        layers, QStringLiteral("sqlite-file"), "TAVIO_CLOUD_SQLITE_FILE", QStringLiteral("tavio-cloud.sqlite"));
    storageSettings.host = setting(layers, QStringLiteral("pg-host"), "TAVIO_CLOUD_PG_HOST", QString());
    storageSettings.port
        = setting(layers, QStringLiteral("pg-port"), "TAVIO_CLOUD_PG_PORT", QStringLiteral("5432")).toInt();
    storageSettings.databaseName
        = setting(layers, QStringLiteral("pg-database"), "TAVIO_CLOUD_PG_DATABASE", QStringLiteral("tavio"));
    storageSettings.userName = setting(layers, QStringLiteral("pg-user"), "TAVIO_CLOUD_PG_USER", QString());

    bool ok = false;
    const int port = setting(layers, QStringLiteral("port"), "TAVIO_CLOUD_PORT", QStringLiteral("8470")).toInt(&ok);
    if (!ok || port < 0 || port > 65535)
        return fail(QStringLiteral("--port must be a number from 0 to 65535"));
    const QHostAddress address(
        setting(layers, QStringLiteral("listen"), "TAVIO_CLOUD_LISTEN", QStringLiteral("127.0.0.1")));
    if (address.isNull())
        return fail(QStringLiteral("--listen must be an IP address"));
    const int workers = setting(layers, QStringLiteral("workers"), "TAVIO_CLOUD_WORKERS", QStringLiteral("8")).toInt();

    AbuseLimitSettings limitSettings;
    for (auto [option, variable, target] : { std::tuple { "register-per-minute", "TAVIO_CLOUD_REGISTER_PER_MINUTE",
                                                 &limitSettings.registrationsPerMinute },
             std::tuple { "register-per-day", "TAVIO_CLOUD_REGISTER_PER_DAY", &limitSettings.registrationsPerDay },
             std::tuple { "writes-per-minute", "TAVIO_CLOUD_WRITES_PER_MINUTE", &limitSettings.writesPerMinute } }) {
        const QString value = setting(layers, QLatin1String(option), variable, QString::number(*target));
        *target = value.toInt(&ok);
        if (!ok || *target < 0)
            return fail(QStringLiteral("--%1 must be a number of 0 or more").arg(QLatin1String(option)));
    }
    AbuseLimits limits(limitSettings);

    CloudStorage storage(storageSettings);
    if (CloudResult<Done> migrated = storage.migrate(); !migrated) {
        // A file has no server that could come back: one that cannot be opened now never will be.
        if (storageSettings.driver == CloudStorageSettings::Driver::sqlite)
            return fail(
                QStringLiteral("cannot use the SQLite file %1 (the reason is above)").arg(storageSettings.sqliteFile));
        if (migrated.error().kind != CloudError::Kind::serviceUnavailable)
            return fail(migrated.error().description);
        // Requests answer 503 and try again until the database is reachable.
        qCWarning(cloudLog, "the database is not reachable yet; serving 503 until it is");
    }

    const QString certificatePath
        = setting(layers, QStringLiteral("tls-certificate"), "TAVIO_CLOUD_TLS_CERTIFICATE", QString());
    const QString keyPath = setting(layers, QStringLiteral("tls-key"), "TAVIO_CLOUD_TLS_KEY", QString());
    if (certificatePath.isEmpty() != keyPath.isEmpty())
        return fail(QStringLiteral("--tls-certificate and --tls-key go together"));
    std::optional<CloudTlsSettings> tls;
    if (!certificatePath.isEmpty()) {
        QFile certificateFile(certificatePath);
        QFile keyFile(keyPath);
        if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("cannot read the TLS certificate or key"));
        tls = CloudTlsSettings { certificateFile.readAll(), keyFile.readAll() };
    }
    const QString logRequests
        = setting(layers, QStringLiteral("log-requests"), "TAVIO_CLOUD_LOG_REQUESTS", QStringLiteral("on"));
    if (logRequests != QLatin1String("on") && logRequests != QLatin1String("off"))
        return fail(QStringLiteral("--log-requests must be on or off"));

    CloudServerSettings serverSettings;
    serverSettings.address = address;
    serverSettings.port = quint16(port);
    serverSettings.threads = workers;
    serverSettings.tls = tls;
    serverSettings.logRequests = logRequests == QLatin1String("on");
    // Room for as many clients as the system lets this process have descriptors.
    CloudServer::raiseDescriptorLimit();
    CloudServer server(&storage, &limits, serverSettings);
    if (CloudResult<Done> listening = server.listen(); !listening)
        return fail(QStringLiteral("cannot listen on %1:%2: %3")
                        .arg(address.toString())
                        .arg(port)
                        .arg(listening.error().description));

    if (::pipe2(signalPipe, O_CLOEXEC) != 0)
        return fail(QStringLiteral("cannot set up signal handling"));
    struct sigaction action
    {
    };
    action.sa_handler = onStopSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
    QSocketNotifier stopRequested(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&stopRequested, &QSocketNotifier::activated, &app, [&server] {
        qCInfo(cloudLog, "stopping");
        // New connections are refused at once; requests in flight get up to 5 s to finish.
        server.stop(5000);
        QCoreApplication::quit();
    });

    qCInfo(cloudLog, "at most %d connections, %d from one network", server.maxConnections(),
        serverSettings.maxConnectionsPerNetwork);
    qCInfo(cloudLog, "listening on %s://%s:%u", tls ? "https" : "http", qPrintable(address.toString()),
        unsigned(server.port()));
    const int status = app.exec();
    server.stop(5000);
    qCInfo(cloudLog, "stopped");
    return status;
}

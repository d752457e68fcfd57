#include "cloudlog.h"
#include "cloudserver.h"
#include "cloudstorage.h"
#include "serverconfig.h"
#include "settingslayers.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFileInfo>
#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace {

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
    const QList<Setting> settings = ServerConfig::settings();
    for (const Setting& setting : settings)
        parser.addOption({ setting.name, setting.description, setting.valueName });
    parser.process(app);
    QHash<QString, QString> given;
    for (const Setting& setting : settings) {
        if (parser.isSet(setting.name))
            given.insert(setting.name, parser.value(setting.name));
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

    const Result<ServerConfig, QString> config = ServerConfig::resolve(layers);
    if (!config)
        return fail(config.error());

    AbuseLimits limits(config->limits);
    CloudStorage storage(config->storage);
    if (CloudResult<Done> migrated = storage.migrate(); !migrated) {
        // A file has no server that could come back: one that cannot be opened now never will be.
        if (config->storage.driver == CloudStorageSettings::Driver::sqlite)
            return fail(
                QStringLiteral("cannot use the SQLite file %1 (the reason is above)").arg(config->storage.sqliteFile));
        if (migrated.error().kind != CloudError::Kind::serviceUnavailable)
            return fail(migrated.error().description);
        // Requests answer 503 and try again until the database is reachable.
        qCWarning(cloudLog, "the database is not reachable yet; serving 503 until it is");
    }

    const CloudServerSettings& serverSettings = config->server;
    // Room for as many clients as the system lets this process have descriptors.
    CloudServer::raiseDescriptorLimit();
    CloudServer server(&storage, &limits, serverSettings);
    if (CloudResult<Done> listening = server.listen(); !listening)
        return fail(QStringLiteral("cannot listen on %1:%2: %3")
                        .arg(serverSettings.address.toString())
                        .arg(serverSettings.port)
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
    qCInfo(cloudLog, "listening on %s://%s:%u", serverSettings.tls ? "https" : "http",
        qPrintable(serverSettings.address.toString()), unsigned(server.port()));
    const int status = app.exec();
    server.stop(5000);
    qCInfo(cloudLog, "stopped");
    return status;
}

/*
 * Describes each server setting once and turns the values given for them into one checked
 * ServerConfig. The helpers at the top build one descriptor apiece; settings() hands them to main,
 * which registers them as command-line options, and resolve() uses the same descriptors to ask
 * SettingsLayers for a value, usually with a default beside it. resolve() stops at the first value
 * it refuses and returns a message, which main logs before it exits with 1. No state is kept
 * between calls.
 */
#include "serverconfig.h"

#include <QFile>

#include <tuple>

namespace {

// The braces fill Setting by position, so the order here has to follow its declaration. The name
// carries no leading dashes, as QCommandLineParser expects.
Setting cloudSetting(const char* name, const char* variable, const char* valueName, const QString& description)
{
    return { QLatin1String(name), QLatin1String(variable), QLatin1String(valueName), description };
}

// The default named in a description is only help text; the one that takes effect is passed in
// resolve(), so change both together.
Setting listenSetting()
{
    return cloudSetting("listen", "TAVIO_CLOUD_LISTEN", "address",
        QStringLiteral("Address to listen on (TAVIO_CLOUD_LISTEN, default 127.0.0.1)."));
}

Setting portSetting()
{
    // Since 0 is accepted, main logs server.port() and not the configured number.
    return cloudSetting("port", "TAVIO_CLOUD_PORT", "port",
        QStringLiteral("Port (TAVIO_CLOUD_PORT, default 8470; 0 picks a free one)."));
}

Setting storageSetting()
{
    return cloudSetting("storage", "TAVIO_CLOUD_STORAGE", "kind",
        QStringLiteral("postgresql or sqlite (TAVIO_CLOUD_STORAGE, default postgresql)."));
}

Setting sqliteFileSetting()
{
    return cloudSetting("sqlite-file", "TAVIO_CLOUD_SQLITE_FILE", "path",
        QStringLiteral("SQLite file (TAVIO_CLOUD_SQLITE_FILE, default tavio-cloud.sqlite)."));
}

Setting pgHostSetting()
{
    return cloudSetting("pg-host", "TAVIO_CLOUD_PG_HOST", "host",
        QStringLiteral("PostgreSQL host or socket folder (TAVIO_CLOUD_PG_HOST, default libpq's)."));
}

Setting pgPortSetting()
{
    return cloudSetting("pg-port", "TAVIO_CLOUD_PG_PORT", "port",
        QStringLiteral("PostgreSQL port (TAVIO_CLOUD_PG_PORT, default 5432)."));
}

Setting pgDatabaseSetting()
{
    return cloudSetting("pg-database", "TAVIO_CLOUD_PG_DATABASE", "name",
        QStringLiteral("PostgreSQL database (TAVIO_CLOUD_PG_DATABASE, default tavio)."));
}

Setting pgUserSetting()
{
    return cloudSetting("pg-user", "TAVIO_CLOUD_PG_USER", "name",
        QStringLiteral("PostgreSQL user (TAVIO_CLOUD_PG_USER, default libpq's). The password comes from PGPASSWORD "
                       "or ~/.pgpass."));
}

Setting certificateSetting()
{
    return cloudSetting("tls-certificate", "TAVIO_CLOUD_TLS_CERTIFICATE", "path",
        QStringLiteral("PEM certificate chain for HTTPS (TAVIO_CLOUD_TLS_CERTIFICATE)."));
}

Setting keySetting()
{
    return cloudSetting(
        "tls-key", "TAVIO_CLOUD_TLS_KEY", "path", QStringLiteral("PEM private key for HTTPS (TAVIO_CLOUD_TLS_KEY)."));
}

// The 10 in this text has to match the initial value of registrationsPerMinute, because resolve()
// takes its default from that field.
Setting registerPerMinuteSetting()
{
    return cloudSetting("register-per-minute", "TAVIO_CLOUD_REGISTER_PER_MINUTE", "count",
        QStringLiteral("Device registrations per client address and minute (TAVIO_CLOUD_REGISTER_PER_MINUTE, "
                       "default 10; 0: no limit)."));
}

Setting registerPerDaySetting()
{
    return cloudSetting("register-per-day", "TAVIO_CLOUD_REGISTER_PER_DAY", "count",
        QStringLiteral("Device registrations per client address and day (TAVIO_CLOUD_REGISTER_PER_DAY, default "
                       "1000; 0: no limit)."));
}

Setting writesPerMinuteSetting()
{
    return cloudSetting("writes-per-minute", "TAVIO_CLOUD_WRITES_PER_MINUTE", "count",
        QStringLiteral("Saves per credential and minute (TAVIO_CLOUD_WRITES_PER_MINUTE, default 120; 0: no limit)."));
}

Setting workersSetting()
{
    return cloudSetting("workers", "TAVIO_CLOUD_WORKERS", "count",
        QStringLiteral("Serving threads, each with its own database connection (TAVIO_CLOUD_WORKERS, default 8; "
                       "SQLite uses one)."));
}

Setting logRequestsSetting()
{
    return cloudSetting("log-requests", "TAVIO_CLOUD_LOG_REQUESTS", "on|off",
        QStringLiteral("One line per request on standard error: on or off (TAVIO_CLOUD_LOG_REQUESTS, default on)."));
}

} // namespace

// A setting left out here is not registered by main, so its option would be rejected as unknown
// even though resolve() asks for it.
QList<Setting> ServerConfig::settings()
{
    return { listenSetting(), portSetting(), storageSetting(), sqliteFileSetting(), pgHostSetting(), pgPortSetting(),
        pgDatabaseSetting(), pgUserSetting(), certificateSetting(), keySetting(), registerPerMinuteSetting(),
        registerPerDaySetting(), writesPerMinuteSetting(), workersSetting(), logRequestsSetting() };
}

Result<ServerConfig, QString> ServerConfig::resolve(const SettingsLayers& layers)
{
    ServerConfig config;
    const QString kind = layers.value(storageSetting(), QStringLiteral("postgresql"));
    // The match is exact, so "SQLite" is refused. For postgresql nothing is assigned: the driver
    // keeps the initial value it has in CloudStorageSettings.
    if (kind == QLatin1String("sqlite"))
        config.storage.driver = CloudStorageSettings::Driver::sqlite;
    else if (kind != QLatin1String("postgresql"))
        return QStringLiteral("--storage must be postgresql or sqlite");
    // Both the SQLite and the PostgreSQL fields are filled, whichever driver was chosen.
    config.storage.sqliteFile = layers.value(sqliteFileSetting(), QStringLiteral("tavio-cloud.sqlite"));
    config.storage.host = layers.value(pgHostSetting(), QString());
    config.storage.port = layers.value(pgPortSetting(), QStringLiteral("5432")).toInt();
    config.storage.databaseName = layers.value(pgDatabaseSetting(), QStringLiteral("tavio"));
    config.storage.userName = layers.value(pgUserSetting(), QString());

    bool ok = false;
    const int port = layers.value(portSetting(), QStringLiteral("8470")).toInt(&ok);
    // toInt() yields 0 for text such as "abc", which would pass as a valid port, hence the test of
    // ok. The range is checked before the cast because quint16(65536) would wrap to 0.
    if (!ok || port < 0 || port > 65535)
        return QStringLiteral("--port must be a number from 0 to 65535");
    config.server.port = quint16(port);
    config.server.address = QHostAddress(layers.value(listenSetting(), QStringLiteral("127.0.0.1")));
    // QHostAddress parses literal addresses and does no name lookup, so "localhost" ends up null
    // and is refused.
    if (config.server.address.isNull())
        return QStringLiteral("--listen must be an IP address");
    config.server.threads = layers.value(workersSetting(), QStringLiteral("8")).toInt();

    // Each tuple pairs a descriptor with a pointer into config, so writing through the copied
    // pointer still changes config. The field's current value, as text, is the default: 120
    // becomes "120" and parses back to 120.
    for (auto [setting, target] : { std::tuple { registerPerMinuteSetting(), &config.limits.registrationsPerMinute },
             std::tuple { registerPerDaySetting(), &config.limits.registrationsPerDay },
             std::tuple { writesPerMinuteSetting(), &config.limits.writesPerMinute } }) {
        *target = layers.value(setting, QString::number(*target)).toInt(&ok);
        // Without ok, a typo such as "ten" would parse as 0 and switch the limit off.
        if (!ok || *target < 0)
            return QStringLiteral("--%1 must be a number of 0 or more").arg(setting.name);
    }

    const QString certificatePath = layers.value(certificateSetting(), QString());
    const QString keyPath = layers.value(keySetting(), QString());
    // True when exactly one path is set. With neither, tls stays unset and main reports http.
    if (certificatePath.isEmpty() != keyPath.isEmpty())
        return QStringLiteral("--tls-certificate and --tls-key go together");
    if (!certificatePath.isEmpty()) {
        QFile certificateFile(certificatePath);
        QFile keyFile(keyPath);
        if (!certificateFile.open(QIODevice::ReadOnly) || !keyFile.open(QIODevice::ReadOnly))
            return QStringLiteral("cannot read the TLS certificate or key");
        // The contents are stored, not the paths, so both files can close at the end of this
        // block.
        config.server.tls = CloudTlsSettings { certificateFile.readAll(), keyFile.readAll() };
    }
    const QString logRequests = layers.value(logRequestsSetting(), QStringLiteral("on"));
    // Only these two words pass, so "true" or "1" is an error and does not silently count as off
    // below.
    if (logRequests != QLatin1String("on") && logRequests != QLatin1String("off"))
        return QStringLiteral("--log-requests must be on or off");
    config.server.logRequests = logRequests == QLatin1String("on");
    return config;
}

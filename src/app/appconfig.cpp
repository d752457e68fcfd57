/*
 * Declares the app's settings and folds their layered values into one AppConfig. Each small
 * function builds one Setting, so that settings(), which lists them for the command line, and
 * resolve(), which looks up their values, work from the same definition. resolve() settles the
 * data folder first, because the gallery database path and later storeFile() and fontsFolder() are
 * built on it.
 */
#include "appconfig.h"

#include "customfontstore.h"
#include "datapaths.h"
#include "embeddedclouddatabase.h"
#include "keyvaluestore.h"

namespace {

Setting issuerSetting()
{
    return { QStringLiteral("signin-issuer"), QStringLiteral("TAVIO_SIGNIN_ISSUER"), QStringLiteral("URL"),
        QStringLiteral("OpenID Connect issuer members sign in with; empty turns sign-in off (default: empty).") };
}

Setting clientSetting()
{
    return { QStringLiteral("signin-client-id"), QStringLiteral("TAVIO_SIGNIN_CLIENT_ID"), QStringLiteral("ID"),
        QStringLiteral("Client id registered with that issuer, a public client without a secret (default: empty).") };
}

Setting providerSetting()
{
    return { QStringLiteral("signin-provider-name"), QStringLiteral("TAVIO_SIGNIN_PROVIDER_NAME"),
        QStringLiteral("NAME"),
        QStringLiteral("Name of the sign-in provider shown on the account screen (default: your account provider).") };
}

Setting remoteAddressesSetting()
{
    return { QStringLiteral("remote-addresses"), QStringLiteral("TAVIO_REMOTE_ADDRESSES"), QStringLiteral("ADDRESSES"),
        QStringLiteral(
            "Comma-separated addresses Remote Control listens on while on (default: the local network's).") };
}

Setting remotePortSetting()
{
    return { QStringLiteral("remote-port"), QStringLiteral("TAVIO_REMOTE_PORT"), QStringLiteral("PORT"),
        QStringLiteral("Port of Remote Control (default: 47810).") };
}

} // namespace

QList<Setting> AppConfig::settings()
{
    QList<Setting> all { DataPaths::dataDirectorySetting() };
    all += GalleryConfig::settings();
    all += WebFontHosts::settings();
    // A setting left out here is not offered on the command line; a new one also needs its read in
    // resolve().
    all += { issuerSetting(), clientSetting(), providerSetting(), remoteAddressesSetting(), remotePortSetting() };
    return all;
}

AppConfig AppConfig::resolve(const SettingsLayers& layers)
{
    AppConfig config;
    config.dataDirectory = DataPaths::resolveDataDirectory(layers.value(DataPaths::dataDirectorySetting()));
    config.gallery = GalleryConfig::fromSettings(layers);
    // Set after fromSettings(), whose result replaces the whole gallery configuration.
    config.gallery.databasePath = config.dataDirectory + u'/' + QLatin1String(EmbeddedCloudDatabase::fileName);
    config.webFontHosts = WebFontHosts::fromSettings(layers);
    // Trimming makes a value of blanks count as empty, and so as not configured.
    config.signInIssuer = layers.value(issuerSetting(), {}).trimmed();
    config.signInClientId = layers.value(clientSetting(), {}).trimmed();
    config.signInProviderName = layers.value(providerSetting(), {}).trimmed();
    // An entry that is not an address is left out rather than widening where the server listens.
    for (const QString& entry : layers.value(remoteAddressesSetting(), {}).split(u',', Qt::SkipEmptyParts)) {
        // Text that does not parse, such as "kitchen", gives a null address; the valid entries
        // around it stay.
        const QHostAddress address(entry.trimmed());
        if (!address.isNull())
            config.remoteAddresses.append(address);
    }
    // toUInt() gives 0 for empty, negative or non-numeric text, the same value that stands for the
    // default port.
    const uint port = layers.value(remotePortSetting(), {}).trimmed().toUInt();
    // Checked before narrowing: 70000 becomes 0, where the bare cast would wrap to 4464.
    config.remotePort = port <= 65535 ? quint16(port) : 0;
    return config;
}

QString AppConfig::storeFile() const
{
    return dataDirectory + u'/' + QLatin1String(KeyValueStore::fileName);
}

QString AppConfig::fontsFolder() const
{
    return dataDirectory + u'/' + QLatin1String(CustomFontStore::folderName);
}

#include "appconfig.h"

#include "datapaths.h"
#include "embeddedclouddatabase.h"

namespace {

Setting issuerSetting()
{
    return {QStringLiteral("signin-issuer"), QStringLiteral("TAVIO_SIGNIN_ISSUER"), QStringLiteral("URL"),
        QStringLiteral("OpenID Connect issuer members sign in with; empty turns sign-in off (default: empty).")};
}

Setting clientSetting()
{
    return {QStringLiteral("signin-client-id"), QStringLiteral("TAVIO_SIGNIN_CLIENT_ID"), QStringLiteral("ID"),
        QStringLiteral("Client id registered with that issuer, a public client without a secret (default: empty).")};
}

Setting providerSetting()
{
    return {QStringLiteral("signin-provider-name"), QStringLiteral("TAVIO_SIGNIN_PROVIDER_NAME"), QStringLiteral("NAME"),
        QStringLiteral("Name of the sign-in provider shown on the account screen (default: your account provider).")};
}

} // namespace

QList<Setting> AppConfig::settings()
{
    QList<Setting> all {DataPaths::dataDirectorySetting()};
    all += GalleryConfig::settings();
    all += WebFontHosts::settings();
    all += {issuerSetting(), clientSetting(), providerSetting()};
    return all;
}

AppConfig AppConfig::resolve(const SettingsLayers& layers)
{
    AppConfig config;
    config.dataDirectory = DataPaths::resolveDataDirectory(layers.value(DataPaths::dataDirectorySetting()));
    config.gallery = GalleryConfig::fromSettings(layers);
    config.gallery.databasePath = config.dataDirectory + u'/' + QLatin1String(EmbeddedCloudDatabase::fileName);
    config.webFontHosts = WebFontHosts::fromSettings(layers);
    config.signInIssuer = layers.value(issuerSetting(), {}).trimmed();
    config.signInClientID = layers.value(clientSetting(), {}).trimmed();
    config.signInProviderName = layers.value(providerSetting(), {}).trimmed();
    return config;
}

void AppConfig::apply() const
{
    DataPaths::setDataDirectory(dataDirectory);
    WebFontHosts::configure(webFontHosts);
}

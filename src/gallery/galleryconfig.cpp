/*
 * Defines the two gallery settings and lays their values over the defaults of GalleryConfig. The
 * same definitions feed both the published list and the lookup, so a name changed here changes in
 * both.
 */
#include "galleryconfig.h"

namespace {

Setting containerSetting()
{
    return { QStringLiteral("cloud-container"), QStringLiteral("TAVIO_CLOUD_CONTAINER"), QStringLiteral("ID"),
        QStringLiteral("Cloud container identifier; empty turns the gallery off (default: %1).")
            .arg(QLatin1String(GalleryConfig::defaultContainerIdentifier)) };
}

Setting endpointSetting()
{
    return { QStringLiteral("cloud-endpoint"), QStringLiteral("TAVIO_CLOUD_ENDPOINT"), QStringLiteral("URL"),
        QStringLiteral("Gallery database: \"embedded\" (gallery.sqlite in the data folder) or the URL of a "
                       "tavio-cloud service (default: embedded).") };
}

} // namespace

QList<Setting> GalleryConfig::settings()
{
    return { containerSetting(), endpointSetting() };
}

GalleryConfig GalleryConfig::fromSettings(const SettingsLayers& layers)
{
    GalleryConfig config;
    // With no value in the layers the default stays. A value of only spaces trims to empty, which
    // makes isEntitled() false.
    if (const auto container = layers.value(containerSetting()))
        config.containerIdentifier = container->trimmed();
    if (const auto endpoint = layers.value(endpointSetting()))
        config.endpoint = endpoint->trimmed();
    return config;
}

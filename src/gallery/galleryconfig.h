#pragma once

#include "settingslayers.h"

#include <QList>
#include <QString>

//! Which cloud container the gallery uses and where its database is.
struct GalleryConfig
{
    static constexpr const char* defaultContainerIdentifier = "app.tavio.gallery";
    static constexpr const char* embeddedEndpoint = "embedded";

    QString containerIdentifier = QLatin1String(defaultContainerIdentifier); //!< empty: not entitled
    QString endpoint = QLatin1String(embeddedEndpoint); //!< "embedded", or the URL of the gallery service
    QString databasePath; //!< the embedded database's file (the app's: gallery.sqlite in its data folder)
    int lookCacheSize = 1000; //!< decoded gallery looks kept between reads; 0 keeps none

    //! Entitled when both a container identifier and an endpoint are configured.
    [[nodiscard]] bool isEntitled() const { return !containerIdentifier.isEmpty() && !endpoint.isEmpty(); }
    [[nodiscard]] bool isEmbedded() const { return endpoint == QLatin1String(embeddedEndpoint); }

    //! cloud-container and cloud-endpoint.
    [[nodiscard]] static QList<Setting> settings();
    //! The settings over the defaults; a setting given as "" counts as set (an empty container: not entitled).
    [[nodiscard]] static GalleryConfig fromSettings(const SettingsLayers& layers);
};

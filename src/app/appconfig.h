#pragma once

#include "galleryconfig.h"
#include "settingslayers.h"
#include "webfonthosts.h"

#include <QHostAddress>
#include <QList>
#include <QString>

//! The settings of the app, resolved once at start from the command line, TAVIO_* environment variables,
//! tavio.conf in the config folder and the built-in defaults, in that order.
struct AppConfig
{
    QString dataDirectory; //!< absolute
    GalleryConfig gallery;
    WebFontHosts webFontHosts;
    QString signInIssuer; //!< the OpenID Connect issuer URL; empty: sign-in is not offered
    QString signInClientId;
    QString signInProviderName; //!< what the account screen calls the provider
    QList<QHostAddress> remoteAddresses; //!< where the remote control listens; empty: the local network's
    quint16 remotePort = 0; //!< 0: the remote control's own default

    //! Every setting of the app, in the order --help and the docs list them.
    [[nodiscard]] static QList<Setting> settings();
    [[nodiscard]] static AppConfig resolve(const SettingsLayers& layers);

    //! Where the app's key-value store and imported fonts live in the data folder.
    [[nodiscard]] QString storeFile() const;
    [[nodiscard]] QString fontsFolder() const;
};

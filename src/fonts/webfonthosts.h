#pragma once

#include "settingslayers.h"

#include <QList>
#include <QString>
#include <QUrl>

//! Where the web-font service lives: its CSS host, its font-file host and its public web site.
//! A setting is a bare host name (reached over https) or a scheme://host[:port] address, so that a
//! test can point the import at a loopback server while the real service stays the default.
struct WebFontHosts
{
    static constexpr const char* defaultCSSHost = "fonts.googleapis.com";
    static constexpr const char* defaultFileHost = "fonts.gstatic.com";
    static constexpr const char* defaultSiteHost = "fonts.google.com";

    QString cssHost = QLatin1String(defaultCSSHost);
    QString fileHost = QLatin1String(defaultFileHost);
    QString siteHost = QLatin1String(defaultSiteHost);

    //! webfont-css-host, webfont-file-host and webfont-site-host.
    [[nodiscard]] static QList<Setting> settings();
    //! The settings over the defaults; an empty or unset setting keeps the default.
    [[nodiscard]] static WebFontHosts fromSettings(const SettingsLayers& layers);

    //! The host as people read it (host[:port], no scheme): "fonts.googleapis.com".
    [[nodiscard]] static QString displayName(const QString& setting);
    //! The scheme an address on that host is reached with: the setting's own, else "https".
    [[nodiscard]] static QString scheme(const QString& setting);

    bool operator==(const WebFontHosts&) const = default;
};

/*
 * Works out which hosts the web-font import uses and splits a host setting into its scheme and its
 * readable name. One builder function per host describes its setting, and both the list of
 * settings and the lookup call it, so the two agree on names and defaults. The host strings stay
 * as configured, apart from trimming; displayName and scheme take them apart on demand.
 */
#include "webfonthosts.h"

#include <optional>

namespace {

QString hostOr(const std::optional<QString>& value, const char* fallback)
{
    // Trimming comes before the empty test, so a setting of blanks counts as unset and gives the
    // fallback.
    const QString host = value.value_or(QString()).trimmed();
    return host.isEmpty() ? QString::fromLatin1(fallback) : host;
}

Setting hostSetting(const char* name, const char* variable, const char* what, const char* fallback)
{
    return { QLatin1String(name), QLatin1String(variable), QStringLiteral("HOST"),
        QStringLiteral("%1: a host name (reached over https) or scheme://host[:port] (default: %2).")
            .arg(QLatin1String(what), QLatin1String(fallback)) };
}

Setting cssSetting()
{
    return hostSetting("webfont-css-host", "TAVIO_WEBFONT_CSS_HOST", "Web-font CSS host", WebFontHosts::defaultCSSHost);
}

Setting fileSetting()
{
    return hostSetting(
        "webfont-file-host", "TAVIO_WEBFONT_FILE_HOST", "Web-font file host", WebFontHosts::defaultFileHost);
}

Setting siteSetting()
{
    return hostSetting("webfont-site-host", "TAVIO_WEBFONT_SITE_HOST", "Web-font service's public site",
        WebFontHosts::defaultSiteHost);
}

qsizetype schemeEnd(const QString& setting)
{
    const qsizetype at = setting.indexOf(QLatin1String("://"));
    // Needs at least one character before the separator: a setting that begins with it has no
    // scheme and gives -1.
    return at > 0 ? at : -1;
}

} // namespace

QList<Setting> WebFontHosts::settings()
{
    return { cssSetting(), fileSetting(), siteSetting() };
}

WebFontHosts WebFontHosts::fromSettings(const SettingsLayers& layers)
{
    WebFontHosts hosts;
    hosts.cssHost = hostOr(layers.value(cssSetting()), defaultCSSHost);
    hosts.fileHost = hostOr(layers.value(fileSetting()), defaultFileHost);
    hosts.siteHost = hostOr(layers.value(siteSetting()), defaultSiteHost);
    return hosts;
}

QString WebFontHosts::displayName(const QString& setting)
{
    const qsizetype end = schemeEnd(setting);
    // The separator is three characters long. With the scheme "http", end is 4 and the name starts
    // at index 7; a port stays in the name.
    QString name = end < 0 ? setting : setting.mid(end + 3);
    while (name.endsWith(u'/'))
        name.chop(1);
    return name;
}

QString WebFontHosts::scheme(const QString& setting)
{
    const qsizetype end = schemeEnd(setting);
    return end < 0 ? QStringLiteral("https") : setting.left(end).toLower();
}

#include "webfonthosts.h"

namespace {

QString setting(const char* variable, const char* fallback)
{
    const QString value = qEnvironmentVariable(variable).trimmed();
    return value.isEmpty() ? QString::fromLatin1(fallback) : value;
}

qsizetype schemeEnd(const QString& setting)
{
    const qsizetype at = setting.indexOf(QLatin1String("://"));
    return at > 0 ? at : -1;
}

} // namespace

WebFontHosts WebFontHosts::fromEnvironment()
{
    WebFontHosts hosts;
    hosts.cssHost = setting("TAVIO_WEBFONT_CSS_HOST", defaultCSSHost);
    hosts.fileHost = setting("TAVIO_WEBFONT_FILE_HOST", defaultFileHost);
    hosts.siteHost = setting("TAVIO_WEBFONT_SITE_HOST", defaultSiteHost);
    return hosts;
}

QString WebFontHosts::displayName(const QString& setting)
{
    const qsizetype end = schemeEnd(setting);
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

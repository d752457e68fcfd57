/*
 * Builds the text for a failure from its kind. Some kinds add or return the stored detail, and the
 * others are fixed sentences, two of which take host names from the caller.
 */
#include "customfonterror.h"

QString CustomFontError::message(const WebFontHosts& hosts) const
{
    // Given by code point, so the text does not depend on the encoding of the source.
    const QString ellipsis(QChar(0x2026));
    switch (kind) {
    case Kind::downloadFailed:
        return QStringLiteral("Could not download font: ") + detail;
    case Kind::registerFailed:
        return QStringLiteral("Could not install font: ") + detail;
    case Kind::invalidURL:
        return QStringLiteral("Enter a Google Fonts CSS link (") + WebFontHosts::displayName(hosts.cssHost)
            + QStringLiteral("/css2?") + ellipsis + QStringLiteral(") or a direct .ttf / .otf URL.");
    case Kind::unsupportedScheme:
        return QStringLiteral("Only http and https font links are supported.");
    case Kind::tooLarge:
        return QStringLiteral("That font file is larger than 8 MB.");
    case Kind::notAFont:
        return QStringLiteral("Could not find a .ttf / .otf file in that link. Paste the Google Fonts CSS URL (")
            + WebFontHosts::displayName(hosts.cssHost) + QStringLiteral("/css2?") + ellipsis + QStringLiteral("), not ")
            + WebFontHosts::displayName(hosts.siteHost) + QStringLiteral("/selection.");
    case Kind::woffOnly:
        return QStringLiteral(
            "Google only offered a web font (.woff). Try another family, or paste a direct .ttf link.");
    case Kind::platform:
        return detail;
    }
    // Reached only if kind holds a value outside the enum. The switch has no default, so compilers
    // can warn when a new kind is left out.
    return detail;
}

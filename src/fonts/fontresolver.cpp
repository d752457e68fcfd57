/*
 * Chooses the QFont for built-in fonts, East Asian scripts and imported fonts. The first two walk
 * a list of candidate families, keep the first that is installed and cache the result. An imported
 * id goes through CustomFontLookup to a PostScript name and from there to the face table, and is
 * looked up on each call because imports and removals change that table. Sizes are set on a copy,
 * so a cached font serves every size. The caches and the table are statics without locks, so
 * callers must stay on one thread.
 */
#include "fontresolver.h"

#include "customfontlookup.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QHash>
#include <QPaintDevice>

#include <array>
#include <cmath>

namespace FontResolver {

namespace {

struct Face
{
    const char* family;
    QFont::Weight weight;
};

// Installed faces closest to each built-in weight and design, best first; the last one is always installed.
struct Choice
{
    std::array<Face, 3> faces;
    QFont::StyleHint hint;
};

constexpr Face alwaysInstalled { "DejaVu Sans", QFont::Bold };

Choice choiceFor(SignFont font)
{
    switch (font) {
    case SignFont::systemBold:
        return { { { { "Roboto", QFont::Black }, { "Noto Sans", QFont::Bold }, alwaysInstalled } }, QFont::SansSerif };
    case SignFont::condensed:
        return { { { { "Roboto Condensed", QFont::Bold }, { "DejaVu Sans Condensed", QFont::Bold }, alwaysInstalled } },
            QFont::SansSerif };
    case SignFont::rounded:
        return { { { { "Comfortaa", QFont::Bold }, { "Noto Sans", QFont::Bold }, alwaysInstalled } },
            QFont::SansSerif };
    case SignFont::monospaced:
        return { { { { "DejaVu Sans Mono", QFont::Bold }, { "Noto Sans Mono", QFont::Bold }, alwaysInstalled } },
            QFont::Monospace };
    case SignFont::serif:
        return { { { { "Noto Serif", QFont::Bold }, { "DejaVu Serif", QFont::Bold }, alwaysInstalled } },
            QFont::Serif };
    case SignFont::slab:
        return { { { { "Roboto Slab", QFont::Bold }, { "Noto Serif", QFont::Bold }, alwaysInstalled } }, QFont::Serif };
    }
    // Reached only for a value outside the cases above; the one face fills all three places.
    return { { { alwaysInstalled, alwaysInstalled, alwaysInstalled } }, QFont::SansSerif };
}

bool isInstalled(const QFont& font, const QString& family)
{
    // Qt silently substitutes another font for a missing family. QFontInfo reports the font really
    // matched, so a differing name means that the requested one is not there.
    return QFontInfo(font).family().compare(family, Qt::CaseInsensitive) == 0;
}

// Keeps 12.5 as it is and turns 0, -3, 0.005, NaN and infinity into 0.01.
double usableSize(double pointSize)
{
    // QFont refuses sizes that are not positive; a degenerate request still yields a drawable font.
    return std::isfinite(pointSize) && pointSize > 0.01 ? pointSize : 0.01;
}

QFont makeFont(const QString& family, QFont::Weight weight, QFont::StyleHint hint)
{
    QFont f(family);
    // Emoji the face lacks are taken in colour before the system's fallback, which often prefers a monochrome
    // face that covers a few of them.
    f.setFamilies({ family, QStringLiteral("Noto Color Emoji") });
    f.setWeight(weight);
    f.setStyleHint(hint);
    return f;
}

struct RegisteredFace
{
    QString family;
    QString styleName;
};

QHash<QString, RegisteredFace>& registeredFaces()
{
    static QHash<QString, RegisteredFace> faces;
    return faces;
}

} // namespace

QFont builtinFont(SignFont font, double pointSize)
{
    // Installed faces do not change while the process runs, so each choice is resolved once.
    static std::array<std::optional<QFont>, 6> resolved;
    // The six slots match the six fonts that choiceFor names. The remainder keeps the index in
    // range, but a font with value 6 would share slot 0 and get its face, so a new font needs a
    // larger array.
    auto& slot = resolved[std::size_t(font) % resolved.size()];
    if (!slot) {
        const Choice choice = choiceFor(font);
        for (const Face& face : choice.faces) {
            const QString family = QString::fromLatin1(face.family);
            QFont candidate = makeFont(family, face.weight, choice.hint);
            if (isInstalled(candidate, family)) {
                slot = candidate;
                break;
            }
        }
        // No candidate matched, so the last family is requested anyway and Qt substitutes what it
        // has. This is why a font is always returned.
        if (!slot)
            slot = makeFont(QString::fromLatin1(alwaysInstalled.family), alwaysInstalled.weight, choice.hint);
    }
    QFont f = *slot;
    f.setPointSizeF(usableSize(pointSize));
    return f;
}

std::optional<QFont> cjkFont(CJKScript script, double pointSize)
{
    // Each list begins with the script's own regional face; the others follow as substitutes,
    // since they cover the characters with other regional shapes.
    static const char* const han[] = { "Noto Sans CJK SC", "Noto Sans CJK TC", "Noto Sans CJK HK" };
    static const char* const kana[] = { "Noto Sans CJK JP", "Noto Sans CJK SC", "Noto Sans CJK TC" };
    static const char* const hangul[] = { "Noto Sans CJK KR", "Noto Sans CJK SC", "Noto Sans CJK TC" };
    // The outer optional tells whether the script was looked up, the inner one whether a face was
    // found. A failed search is thus remembered and not repeated.
    static std::array<std::optional<std::optional<QFont>>, 3> resolved;
    auto& slot = resolved[std::size_t(script)];
    if (!slot) {
        const char* const* names = script == CJKScript::han ? han : script == CJKScript::kana ? kana : hangul;
        slot = std::optional<QFont>();
        for (int i = 0; i < 3; ++i) {
            const QString family = QString::fromLatin1(names[i]);
            QFont candidate = makeFont(family, QFont::Bold, QFont::SansSerif);
            if (isInstalled(candidate, family)) {
                *slot = candidate;
                break;
            }
        }
    }
    if (!*slot)
        return std::nullopt;
    QFont f = **slot;
    f.setPointSizeF(usableSize(pointSize));
    return f;
}

std::optional<QFont> fontForCustomID(const std::optional<QString>& customFontID, double pointSize)
{
    if (!customFontID)
        return std::nullopt;
    const std::optional<QString> postScript = CustomFontLookup::postScriptName(*customFontID);
    if (!postScript || postScript->isEmpty())
        return std::nullopt;
    QFont f;
    const auto& faces = registeredFaces();
    // The table comes first, as a file's family is often not its PostScript name. The name is
    // tried as a family only when no face is registered under it.
    if (const auto it = faces.constFind(*postScript); it != faces.cend()) {
        f = QFont(it->family);
        if (!it->styleName.isEmpty())
            f.setStyleName(it->styleName);
    } else if (QFontDatabase::hasFamily(*postScript)) {
        f = QFont(*postScript);
    } else {
        return std::nullopt;
    }
    // Puts the emoji face behind the chosen family, as makeFont does for the other fonts.
    f.setFamilies({ f.family(), QStringLiteral("Noto Color Emoji") });
    f.setPointSizeF(usableSize(pointSize));
    return f;
}

void registerPostScriptFace(const QString& postScriptName, const QString& family, const QString& styleName)
{
    if (postScriptName.isEmpty() || family.isEmpty())
        return;
    // A second registration under the same name replaces the first, which CustomFontStore uses to
    // switch to another file with that name.
    registeredFaces().insert(postScriptName, RegisteredFace { family, styleName });
}

void unregisterPostScriptFace(const QString& postScriptName)
{
    registeredFaces().remove(postScriptName);
}

QFont forDevice(QFont font, double pixels, const QPaintDevice* device)
{
    // A point is 1/72 inch, so 48 pixels at 96 dpi need 48 * 72 / 96 = 36 points. With no device
    // or a resolution that is not positive, 72 dpi is assumed and points equal pixels.
    const int dpi = device ? device->logicalDpiY() : 72;
    font.setPointSizeF(usableSize(pixels * 72.0 / (dpi > 0 ? dpi : 72)));
    return font;
}

} // namespace FontResolver

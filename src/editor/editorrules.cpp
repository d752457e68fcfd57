/*
 * Turns stored option values, colours and looks into what the editor shows, and turns picker
 * choices back into looks, with no state beyond constant tables. Labels come from one template
 * that pairs an enum's case table with a list of texts by position. Font tags make a round trip:
 * fontEntries and fontTag write them, choosingFont reads them, so the three must agree on the
 * prefix and the raw strings. The legibility hint blends the text colour over the background
 * first, then measures the contrast of the two opaque colours.
 */
#include "editorrules.h"

#include "signgeometry.h"

#include <algorithm>
#include <cmath>

#include <cmath>

namespace EditorRules {

// The table is a function-local static, built on the first call, so the returned reference stays
// valid for later callers.
const std::array<SignColor, 11>& textColorPresets()
{
    static const std::array<SignColor, 11> presets { {
        { 1.0, 0.84, 0.04, 1.0 },
        { 1.0, 1.0, 1.0, 1.0 },
        { 0.2, 0.95, 1.0, 1.0 },
        { 0.45, 1.0, 0.2, 1.0 },
        { 1.0, 0.25, 0.55, 1.0 },
        { 1.0, 0.3, 0.2, 1.0 },
        { 0.3, 0.5, 1.0, 1.0 },
        { 1.0, 0.6, 0.1, 1.0 },
        { 0.7, 0.4, 1.0, 1.0 },
        { 0.1, 0.9, 0.7, 1.0 },
        { 1.0, 0.85, 0.55, 1.0 },
    } };
    return presets;
}

// The result is always a member of the cycle, so stepping never returns to auto. Auto is treated
// as index 1 and gives topToBottom; the last entry, index 5, wraps through (5 + 1) % 6 = 0 to
// leftToRight.
ScrollDirection nextDirection(ScrollDirection current)
{
    static constexpr std::array cycle { ScrollDirection::leftToRight, ScrollDirection::rightToLeft,
        ScrollDirection::topToBottom, ScrollDirection::bottomToTop, ScrollDirection::topLeftToBottomRight,
        ScrollDirection::topRightToBottomLeft };
    const ScrollDirection from = current == ScrollDirection::auto_ ? ScrollDirection::rightToLeft : current;
    for (std::size_t i = 0; i < cycle.size(); ++i) {
        if (cycle[i] == from)
            return cycle[(i + 1) % cycle.size()];
    }
    return ScrollDirection::leftToRight;
}

QString sizeHeader(double sizePercent)
{
    // NaN and infinity become 0 here because converting them to an integer is undefined. 99.9
    // gives "Size 99%", without rounding up.
    const double whole = std::isfinite(sizePercent) ? std::trunc(sizePercent) : 0;
    return QStringLiteral("Size %1%").arg(qint64(whole));
}

namespace {

// Finds the position of the value in the enum's case table and returns the text at the same
// position.
template <typename E, std::size_t N> QString lookUp(E value, const std::array<const char*, N>& labels)
{
    // A label too many or too few stops the build. The order is not checked by the compiler, so a
    // reordered enum needs its labels moved by hand.
    static_assert(N == EnumCases<E>::table.size());
    const auto cases = allCases<E>();
    for (std::size_t i = 0; i < N; ++i) {
        if (cases[i] == value)
            return QString::fromUtf8(labels[i]);
    }
    return {};
}

} // namespace

QString label(RenderMode value)
{
    return lookUp(value, std::array { "LED", "HD" });
}
QString label(ScrollDirection value)
{
    // The arrows are outside ASCII, which is why lookUp reads labels as UTF-8.
    return lookUp(value,
        std::array { "Auto", "Left to right", "Right to left", "Top to bottom", "Bottom to top", "Corner \u2198",
            "Corner \u2199" });
}
QString label(FinishEvent value)
{
    return lookUp(value, std::array { "None", "Vibrate", "Flash" });
}
QString label(SignFont value)
{
    return lookUp(value, std::array { "Bold", "Condensed", "Rounded", "Mono", "Serif", "Slab" });
}
QString label(BackgroundStyle value)
{
    return lookUp(
        value, std::array { "None", "Stars", "Grid", "Wave", "Pulse", "Stripes", "Spark", "Aurora", "Galaxy" });
}
QString label(BackgroundMotion value)
{
    return lookUp(value, std::array { "None", "Stars", "Rings", "Grid", "Blobs" });
}
QString label(FrameStyle value)
{
    return lookUp(value,
        std::array { "None", "Thin", "Neon", "Double", "Comic", "Dash", "Dots", "Glow", "Gold", "LED", "Rainbow",
            "Tape", "Retro" });
}
QString label(OverlayStyle value)
{
    return lookUp(value, std::array { "None", "Vignette", "Scan", "Sparkle", "Glow" });
}
QString label(PixelShape value)
{
    return lookUp(value, std::array { "Circle", "Heart", "Sun", "Globe", "Star", "Square" });
}
QString label(TextPalette value)
{
    return lookUp(value, std::array { "Solid", "Rainbow", "Crystal", "Fire", "Ice", "Neon", "Gold" });
}

QList<FontEntry> fontEntries(const QList<ImportedWebFont>& fonts)
{
    // Built-in fonts take indexes 0 to 5 whatever is imported, so importing or removing a font
    // never shifts them; the first import sits at 6.
    QList<FontEntry> entries;
    for (const SignFont font : allCases<SignFont>())
        entries.append({ label(font), rawQString(font) });
    for (const ImportedWebFont& font : fonts)
        entries.append({ font.displayName, customTagPrefix + font.id });
    return entries;
}

QString fontTag(const SignLook& look)
{
    // The custom id wins over the built-in font, which stays in the look underneath. An id of
    // "abc" gives "custom:abc".
    return look.customFontID ? customTagPrefix + *look.customFontID : rawQString(look.font);
}

std::optional<SignLook> choosingFont(const SignLook& look, const QString& tag)
{
    SignLook changed = look;
    if (tag.startsWith(customTagPrefix)) {
        // Only the id changes, so the built-in font is still there when the custom one is removed.
        // "custom:abc" loses its 7-character prefix and stores "abc".
        changed.customFontID = tag.mid(customTagPrefix.size());
        return changed;
    }
    // The bytes need a named variable because the string view below only points into them.
    const QByteArray raw = tag.toUtf8();
    const auto font = fromRawString<SignFont>(std::string_view(raw.constData(), std::size_t(raw.size())));
    if (!font)
        return std::nullopt;
    changed.font = *font;
    // Without this reset the old custom font would still win in fontTag and the choice would have
    // no effect.
    changed.customFontID.reset();
    return changed;
}

} // namespace EditorRules

double EditorRules::contrastRatio(const QColor& a, const QColor& b)
{
    // Each channel is converted from its sRGB value to linear light before weighting; the weights
    // add up to 1, so white has luminance 1 and black 0. Alpha is ignored.
    const auto luminance = [](const QColor& c) {
        const auto linear = [](double v) { return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * linear(c.redF()) + 0.7152 * linear(c.greenF()) + 0.0722 * linear(c.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    // Taking the larger luminance on top makes the argument order irrelevant, and the 0.05 keeps
    // the divisor above zero. White on black gives 1.05 / 0.05 = 21.
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QString EditorRules::legibilityHint(const SignLook& look)
{
    if (look.sunlight || look.textPalette != TextPalette::solid)
        return {};
    const QColor background = SignGeometry::baseColor(look);
    const QColor text = look.textColor.toQColor();
    // contrastRatio ignores alpha, so the text is flattened onto the background first. White at
    // alpha 0.25 over black becomes a grey of 0.25, with a ratio of about 2.0, and gets the hint;
    // at alpha 0.5 the ratio is about 5.3 and it does not.
    const double alpha = std::clamp(text.alphaF(), 0.0f, 1.0f);
    const QColor shown = QColor::fromRgbF(float(text.redF() * alpha + background.redF() * (1 - alpha)),
        float(text.greenF() * alpha + background.greenF() * (1 - alpha)),
        float(text.blueF() * alpha + background.blueF() * (1 - alpha)));
    // A ratio of exactly legibleContrast counts as readable.
    if (contrastRatio(shown, background) >= legibleContrast)
        return {};
    return QStringLiteral("Low contrast: this text may be hard to read on its background.");
}

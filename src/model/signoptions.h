/*
 * Defines the option enumerations of a sign and the fixed text name of each case. One table of
 * case and name pairs for each enumeration is the single source for every conversion: rawString()
 * and rawQString() go from case to name, fromRawString() goes back, and allCases() lists the
 * cases. The templates pick the table through EnumCases<E>, so an enumeration without a
 * specialisation fails to compile when used with them. All but rawQString() are constexpr and can
 * run at compile time.
 */
#pragma once

#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <array>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

//! The closed option sets of a sign, each stored by its case name.
namespace SignOptions {
// Creates the meta-object that each Q_ENUM_NS below registers its enumeration with.
Q_NAMESPACE
QML_NAMED_ELEMENT(SignOptions)

enum class RenderMode { led, hd };
Q_ENUM_NS(RenderMode)

// "auto" is a C++ keyword, so that case is spelled auto_ in code; its stored name stays "auto".
enum class ScrollDirection {
    auto_,
    leftToRight,
    rightToLeft,
    topToBottom,
    bottomToTop,
    topLeftToBottomRight,
    topRightToBottomLeft
};
// The meta-object knows the C++ spelling, so QMetaEnum reports "auto_" here. Stored names have to
// come from rawString(), which gives "auto".
Q_ENUM_NS(ScrollDirection)

enum class FinishEvent { none, vibrate, flash };
Q_ENUM_NS(FinishEvent)

enum class SignFont { systemBold, condensed, rounded, monospaced, serif, slab };
Q_ENUM_NS(SignFont)

enum class BackgroundStyle { none, stars, grid, neonWave, pulse, stripes, spark, aurora, starWars };
Q_ENUM_NS(BackgroundStyle)

enum class BackgroundMotion { none, driftingStars, expandingRings, easingGrid, floatingBlobs };
Q_ENUM_NS(BackgroundMotion)

enum class FrameStyle { none, thin, neon, double_, comic, dashed, dotted, glow, gold, led, rainbow, tape, retro };
// The case double_ has its underscore for the same reason as auto_, and its table row says
// "double".
Q_ENUM_NS(FrameStyle)

enum class OverlayStyle { none, vignette, scanlines, sparkle, softGlow };
Q_ENUM_NS(OverlayStyle)

enum class PixelShape { circle, heart, sun, globe, star, roundedSquare };
Q_ENUM_NS(PixelShape)

enum class TextPalette { solid, rainbow, crystal, fire, ice, neon, gold };
Q_ENUM_NS(TextPalette)

} // namespace SignOptions

using SignOptions::BackgroundMotion;
using SignOptions::BackgroundStyle;
using SignOptions::FinishEvent;
using SignOptions::FrameStyle;
using SignOptions::OverlayStyle;
using SignOptions::PixelShape;
using SignOptions::RenderMode;
using SignOptions::ScrollDirection;
using SignOptions::SignFont;
using SignOptions::TextPalette;

//! Raw strings and all-cases lists, in declaration order, for every option enumeration.
template <typename E> struct EnumCases;

// Variadic because braces do not shield commas from the preprocessor: each { case, name } pair is
// split into separate arguments and __VA_ARGS__ joins them again. std::to_array takes the length
// from the list, so no count needs upkeep. The compiler does not notice a case without a row;
// rawString() would then return an empty name for it and allCases() would skip it.
#define TAVIO_ENUM_CASES(E, ...)                                                                                       \
    template <> struct EnumCases<E>                                                                                    \
    {                                                                                                                  \
        static constexpr auto table = std::to_array<std::pair<E, std::string_view>>({ __VA_ARGS__ });                  \
    };

// Rows keep the declaration order, because allCases() returns them as they stand here. The quoted
// names are the stored form: after a rename, fromRawString() no longer recognises the old
// spelling.
TAVIO_ENUM_CASES(RenderMode, { RenderMode::led, "led" }, { RenderMode::hd, "hd" })
TAVIO_ENUM_CASES(ScrollDirection, { ScrollDirection::auto_, "auto" }, { ScrollDirection::leftToRight, "leftToRight" },
    { ScrollDirection::rightToLeft, "rightToLeft" }, { ScrollDirection::topToBottom, "topToBottom" },
    { ScrollDirection::bottomToTop, "bottomToTop" }, { ScrollDirection::topLeftToBottomRight, "topLeftToBottomRight" },
    { ScrollDirection::topRightToBottomLeft, "topRightToBottomLeft" })
TAVIO_ENUM_CASES(
    FinishEvent, { FinishEvent::none, "none" }, { FinishEvent::vibrate, "vibrate" }, { FinishEvent::flash, "flash" })
TAVIO_ENUM_CASES(SignFont, { SignFont::systemBold, "systemBold" }, { SignFont::condensed, "condensed" },
    { SignFont::rounded, "rounded" }, { SignFont::monospaced, "monospaced" }, { SignFont::serif, "serif" },
    { SignFont::slab, "slab" })
TAVIO_ENUM_CASES(BackgroundStyle, { BackgroundStyle::none, "none" }, { BackgroundStyle::stars, "stars" },
    { BackgroundStyle::grid, "grid" }, { BackgroundStyle::neonWave, "neonWave" }, { BackgroundStyle::pulse, "pulse" },
    { BackgroundStyle::stripes, "stripes" }, { BackgroundStyle::spark, "spark" }, { BackgroundStyle::aurora, "aurora" },
    { BackgroundStyle::starWars, "starWars" })
TAVIO_ENUM_CASES(BackgroundMotion, { BackgroundMotion::none, "none" },
    { BackgroundMotion::driftingStars, "driftingStars" }, { BackgroundMotion::expandingRings, "expandingRings" },
    { BackgroundMotion::easingGrid, "easingGrid" }, { BackgroundMotion::floatingBlobs, "floatingBlobs" })
TAVIO_ENUM_CASES(FrameStyle, { FrameStyle::none, "none" }, { FrameStyle::thin, "thin" }, { FrameStyle::neon, "neon" },
    { FrameStyle::double_, "double" }, { FrameStyle::comic, "comic" }, { FrameStyle::dashed, "dashed" },
    { FrameStyle::dotted, "dotted" }, { FrameStyle::glow, "glow" }, { FrameStyle::gold, "gold" },
    { FrameStyle::led, "led" }, { FrameStyle::rainbow, "rainbow" }, { FrameStyle::tape, "tape" },
    { FrameStyle::retro, "retro" })
TAVIO_ENUM_CASES(OverlayStyle, { OverlayStyle::none, "none" }, { OverlayStyle::vignette, "vignette" },
    { OverlayStyle::scanlines, "scanlines" }, { OverlayStyle::sparkle, "sparkle" },
    { OverlayStyle::softGlow, "softGlow" })
TAVIO_ENUM_CASES(PixelShape, { PixelShape::circle, "circle" }, { PixelShape::heart, "heart" },
    { PixelShape::sun, "sun" }, { PixelShape::globe, "globe" }, { PixelShape::star, "star" },
    { PixelShape::roundedSquare, "roundedSquare" })
TAVIO_ENUM_CASES(TextPalette, { TextPalette::solid, "solid" }, { TextPalette::rainbow, "rainbow" },
    { TextPalette::crystal, "crystal" }, { TextPalette::fire, "fire" }, { TextPalette::ice, "ice" },
    { TextPalette::neon, "neon" }, { TextPalette::gold, "gold" })

#undef TAVIO_ENUM_CASES

//! The case's stored name.
template <typename E> constexpr std::string_view rawString(E value)
{
    // A linear search is enough, as the longest table, FrameStyle, has thirteen rows.
    for (const auto& [c, name] : EnumCases<E>::table) {
        if (c == value)
            return name;
    }
    // Reached for a value that has no row, such as an out-of-range integer cast to the
    // enumeration.
    return {};
}

//! The case whose stored name is exactly `raw`; no case folding, no fallback.
template <typename E> constexpr std::optional<E> fromRawString(std::string_view raw)
{
    // For FrameStyle, "double" finds double_, while "Double" and "double_" find nothing.
    for (const auto& [c, name] : EnumCases<E>::table) {
        if (name == raw)
            return c;
    }
    // An unknown name stays distinct from a real case such as none, leaving the caller to choose a
    // default.
    return std::nullopt;
}

//! Every case in declaration order.
template <typename E> constexpr auto allCases()
{
    // The table's size is a constant, so the array has exactly one slot for each row: two for
    // RenderMode, led then hd.
    std::array<E, EnumCases<E>::table.size()> cases {};
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i] = EnumCases<E>::table[i].first;
    return cases;
}

template <typename E> QString rawQString(E value)
{
    const auto raw = rawString(value);
    // The names are plain ASCII, so Latin-1 decoding is exact. The length is passed along because
    // a string_view does not promise a terminating zero.
    return QString::fromLatin1(raw.data(), qsizetype(raw.size()));
}

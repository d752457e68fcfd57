#pragma once

#include "importedwebfont.h"
#include "signcolor.h"
#include "signlook.h"
#include "signoptions.h"

#include <QColor>
#include <QList>
#include <QString>

#include <array>
#include <optional>

//! The editor's pure rules: option labels, the direction cycle, headers, swatch rings and the font picker.
namespace EditorRules {

//! The eleven text colours offered as swatches, in order.
[[nodiscard]] const std::array<SignColor, 11>& textColorPresets();
//! What the "No color" swatch stands for: opaque black.
inline constexpr SignColor noColor { 0, 0, 0, 1 };

//! A swatch carries its ring when all four components equal the field's.
[[nodiscard]] inline bool isRinged(const SignColor& swatch, const SignColor& field)
{
    return swatch == field;
}

//! The controls-row direction button: auto counts as right to left, a value outside the cycle gives left to right.
[[nodiscard]] ScrollDirection nextDirection(ScrollDirection current);

//! "Size " + the size truncated toward zero + "%".
[[nodiscard]] QString sizeHeader(double sizePercent);

inline constexpr double sizeMinimum = 40;
inline constexpr double sizeMaximum = 200;
inline constexpr double brightnessMinimum = 0.1;
inline constexpr double brightnessMaximum = 1.0;
inline constexpr double speedMinimum = 0.05;
inline constexpr double speedMaximum = 1.2;

//! WCAG's contrast ratio of two opaque colours, from 1 (the same) to 21 (black and white).
[[nodiscard]] double contrastRatio(const QColor& a, const QColor& b);
//! Below this ratio text is hard to read even at a sign's large sizes (WCAG's figure for large text).
inline constexpr double legibleContrast = 3.0;
//! The line under the text colours when the text colour, laid over the background as drawn (colour and
//! brightness), falls under legibleContrast; empty otherwise and for palettes, whose colours move.
[[nodiscard]] QString legibilityHint(const SignLook& look);

//! The label an option case is shown under; empty for a value that is not a case.
[[nodiscard]] QString label(RenderMode value);
[[nodiscard]] QString label(ScrollDirection value);
[[nodiscard]] QString label(FinishEvent value);
[[nodiscard]] QString label(SignFont value);
[[nodiscard]] QString label(BackgroundStyle value);
[[nodiscard]] QString label(BackgroundMotion value);
[[nodiscard]] QString label(FrameStyle value);
[[nodiscard]] QString label(OverlayStyle value);
[[nodiscard]] QString label(PixelShape value);
[[nodiscard]] QString label(TextPalette value);

//! One entry of the font picker.
struct FontEntry
{
    QString label;
    QString tag; //!< a SignFont raw string, or "custom:" + an imported font's id
    bool operator==(const FontEntry&) const = default;
};

inline constexpr QLatin1StringView customTagPrefix { "custom:" };

//! The six built-in fonts, then every imported font in the registry's order.
[[nodiscard]] QList<FontEntry> fontEntries(const QList<ImportedWebFont>& fonts);
//! The tag of the look's current font: its custom font when it names one, else its built-in font.
[[nodiscard]] QString fontTag(const SignLook& look);
//! The look after choosing `tag`; nothing when the tag is neither custom nor a SignFont raw string.
[[nodiscard]] std::optional<SignLook> choosingFont(const SignLook& look, const QString& tag);

} // namespace EditorRules

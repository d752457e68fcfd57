#pragma once

#include <QString>

#include <optional>

//! The sign text's length limit, counted in user-perceived characters (grapheme clusters).
namespace TextCap {

inline constexpr qsizetype maxCharacters = 360;

//! User-perceived characters: an emoji with a skin-tone modifier or a flag counts once.
[[nodiscard]] qsizetype characterCount(const QString& text);
//! The first `count` user-perceived characters; the whole text when it has no more.
[[nodiscard]] QString firstCharacters(const QString& text, qsizetype count);
//! The text cut to `maxCharacters`, or nothing when it already fits.
[[nodiscard]] std::optional<QString> capped(const QString& text);
//! "Text capped at 360 characters for smooth LED Play."
[[nodiscard]] QString cappedMessage();

} // namespace TextCap

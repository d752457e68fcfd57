#pragma once

#include "signoptions.h"

#include <QFont>
#include <QString>

#include <optional>

class QPaintDevice;

//! Fonts for drawing. Sizes are in the sign's points (one point is one logical pixel); the returned
//! QFont carries a Qt point size that gives that many pixels on a 72-dpi device: draw through
//! FontResolver::forDevice when the device's resolution differs.
namespace FontResolver {

//! One of the three East Asian scripts that have their own fallback faces.
enum class CJKScript { han, kana, hangul };

//! The installed face standing in for a built-in font's weight and design; never fails.
[[nodiscard]] QFont builtinFont(SignFont font, double pointSize);

//! The installed face for Chinese, Japanese or Korean text, or nothing when none is installed.
[[nodiscard]] std::optional<QFont> cjkFont(CJKScript script, double pointSize);

//! The face registered for an imported font's id, or nothing so that the look falls back to its SignFont.
[[nodiscard]] std::optional<QFont> fontForCustomID(const std::optional<QString>& customFontID, double pointSize);

//! Records the family and style an added application font provides under its PostScript name.
void registerPostScriptFace(const QString& postScriptName, const QString& family, const QString& styleName);
void unregisterPostScriptFace(const QString& postScriptName);

//! `font` resized so that it measures `pixels` logical pixels on `device`.
[[nodiscard]] QFont forDevice(QFont font, double pixels, const QPaintDevice* device);

} // namespace FontResolver

using FontResolver::builtinFont;
using FontResolver::cjkFont;
using FontResolver::fontForCustomID;
using FontResolver::registerPostScriptFace;
using FontResolver::unregisterPostScriptFace;

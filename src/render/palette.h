#pragma once

#include "signcolor.h"
#include "signoptions.h"

#include <QColor>

//! Colour of a palette at band position y (0...1) and time t; solid gives the text colour.
[[nodiscard]] QColor paletteColor(TextPalette palette, const SignColor& textColor, double y, double t);

//! Colour of user-perceived character i of n in HD mode, with the per-character terms of each palette.
[[nodiscard]] QColor characterColor(TextPalette palette, const SignColor& textColor, int i, int n, double t);

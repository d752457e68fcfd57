/*
 * Computes animated text colours from a palette, a position and a time, with no stored state. Both
 * public functions end in colourAt: bands pass their position and index 0, characters turn their
 * index into a position and pass it along as well.
 */
#include "palette.h"

#include "pixelops.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

double unit(double v)
{
    // std::clamp would return NaN unchanged, so it becomes 0 first.
    return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0);
}

QColor hsb(double hue, double saturation, double brightness)
{
    // frac can round up to exactly 1 for tiny negative inputs; hue 1 is hue 0.
    const double h = hue >= 1 ? 0.0 : unit(hue);
    return QColor::fromHsvF(float(h), float(unit(saturation)), float(unit(brightness)));
}

QColor rgb(double r, double g, double b)
{
    return QColor::fromRgbF(float(unit(r)), float(unit(g)), float(unit(b)), 1.0f);
}

// The palettes at band position y; i is the character index whose extra terms only HD text uses (0 for bands).
QColor colourAt(TextPalette palette, const SignColor& textColor, double y, double t, int i)
{
    constexpr double pi = std::numbers::pi;
    switch (palette) {
    case TextPalette::solid:
        return textColor.toQColor();
    case TextPalette::rainbow:
        return hsb(PixelOps::frac(0.01 * i + 0.12 * t + y), 0.95, 1);
    case TextPalette::crystal: {
        // The sine is moved from -1...1 to 0...1 before it weights saturation and brightness.
        const double w = 0.5 * std::sin(2.4 * t + 4 * pi * y) + 0.5;
        return hsb(PixelOps::frac(0.05 * t + 0.22 * y + 0.48), 0.35 + 0.45 * w, 0.85 + 0.15 * w);
    }
    case TextPalette::fire: {
        // The flicker adds 0.025 to 0.25, which passes 1 near y = 0, so the sum is clamped.
        const double v = unit(1 - 0.35 * y + 0.25 * (0.45 * std::sin(9 * t + 0.4 * i) + 0.55));
        return rgb(1, 0.15 + 0.65 * v, 0.02 + 0.12 * (1 - v));
    }
    case TextPalette::ice: {
        const double w = 0.5 * std::sin(0.2 * i + 3.1 * t + 6 * y) + 0.5;
        return rgb(0.55 + 0.4 * w, 0.85 + 0.15 * w, 1);
    }
    case TextPalette::neon:
        // Brightness swings between 0.3 and 1, so neon never goes dark.
        return hsb(PixelOps::frac(0.78 + 0.15 * y), 1, 0.65 + 0.35 * std::sin(4.2 * t + 2 * pi * y));
    case TextPalette::gold: {
        const double w = 0.5 * std::sin(0.15 * i + 2 * t + 3 * pi * y) + 0.5;
        return rgb(1, 0.72 + 0.2 * w, 0.15 + 0.25 * w);
    }
    }
    return textColor.toQColor();
}

} // namespace

QColor paletteColor(TextPalette palette, const SignColor& textColor, double y, double t)
{
    return colourAt(palette, textColor, y, t, 0);
}

QColor characterColor(TextPalette palette, const SignColor& textColor, int i, int n, double t)
{
    // Character 1 of 4 sits at 0.25; max keeps n = 0 from dividing by zero.
    return colourAt(palette, textColor, PixelOps::frac(double(i) / std::max(n, 1)), t, i);
}

/*
 * Converts a colour record to and from QColor and hashes it from the same four components that
 * equality compares.
 */
#include "signcolor.h"

#include <algorithm>
#include <cmath>

QColor SignColor::toQColor() const
{
    // NaN is caught first because clamping would not bring it into range; 1.2 becomes 1 and -0.1
    // becomes 0.
    const auto unit = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
    return QColor::fromRgbF(float(unit(red)), float(unit(green)), float(unit(blue)), float(unit(opacity)));
}

SignColor SignColor::fromQColor(const QColor& color)
{
    const QColor rgb = color.toRgb();
    return { rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF() };
}

size_t qHash(const SignColor& color, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, qHashDouble(color.red, 0));
    seed = combine(seed, qHashDouble(color.green, 0));
    seed = combine(seed, qHashDouble(color.blue, 0));
    seed = combine(seed, qHashDouble(color.opacity, 0));
    return seed;
}

#pragma once

#include <QColor>
#include <QHashFunctions>
#include <QObject>
#include <QtQml/qqmlregistration.h>

//! A colour as sRGB components and opacity, each 0...1, never clamped by the record.
struct SignColor
{
    Q_GADGET
    QML_VALUE_TYPE(signColor)
    Q_PROPERTY(double red MEMBER red)
    Q_PROPERTY(double green MEMBER green)
    Q_PROPERTY(double blue MEMBER blue)
    Q_PROPERTY(double opacity MEMBER opacity)

public:
    double red = 0;
    double green = 0;
    double blue = 0;
    double opacity = 1;

    //! The components as a QColor; out-of-range components are clamped only here, at the drawing boundary.
    [[nodiscard]] Q_INVOKABLE QColor toQColor() const;
    [[nodiscard]] static SignColor fromQColor(const QColor& color);

    friend bool operator==(const SignColor& a, const SignColor& b)
    {
        return a.red == b.red && a.green == b.green && a.blue == b.blue && a.opacity == b.opacity;
    }
    friend bool operator!=(const SignColor& a, const SignColor& b) { return !(a == b); }
};

//! Zero of either sign hashes as zero, so that values equal under == hash equally.
inline size_t qHashDouble(double value, size_t seed)
{
    return qHash(value == 0 ? 0.0 : value, seed);
}

size_t qHash(const SignColor& color, size_t seed = 0);

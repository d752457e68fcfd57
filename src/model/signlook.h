/*
 * Describes one sign as a plain value that C++ copies freely and QML reads and writes through
 * properties. Each property goes straight to its member except the optional font id, which passes
 * through a QVariant getter and setter because QML has no std::optional. The member initialisers
 * are the defaults, so a newly constructed look is already complete and equal to the shared
 * default.
 */
#pragma once

#include "signcolor.h"
#include "signoptions.h"

#include <QString>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <optional>

//! The complete appearance of a sign: text and every visual and playback option, 28 fields in a fixed order.
struct SignLook
{
    // A gadget has properties but no change signals, which is what allows it to be copied. The
    // enum properties spell out SignOptions:: because moc records type names as written, and the
    // enumerations are registered in that namespace.
    Q_GADGET
    QML_VALUE_TYPE(signLook)
    Q_PROPERTY(QString text MEMBER text)
    Q_PROPERTY(SignOptions::SignFont font MEMBER font)
    // Undefined or null in QML means absent; an empty string is a present, empty id.
    Q_PROPERTY(QVariant customFontID READ customFontIDVariant WRITE setCustomFontIDVariant)
    Q_PROPERTY(double sizePercent MEMBER sizePercent)
    Q_PROPERTY(SignColor textColor MEMBER textColor)
    Q_PROPERTY(SignOptions::TextPalette textPalette MEMBER textPalette)
    Q_PROPERTY(bool bold MEMBER bold)
    Q_PROPERTY(bool outline MEMBER outline)
    Q_PROPERTY(bool shadow MEMBER shadow)
    Q_PROPERTY(SignOptions::ScrollDirection direction MEMBER direction)
    Q_PROPERTY(bool flipVertical MEMBER flipVertical)
    Q_PROPERTY(bool mirror MEMBER mirror)
    Q_PROPERTY(SignOptions::RenderMode mode MEMBER mode)
    Q_PROPERTY(SignColor backgroundColor MEMBER backgroundColor)
    Q_PROPERTY(double backgroundBrightness MEMBER backgroundBrightness)
    Q_PROPERTY(SignOptions::BackgroundStyle backgroundStyle MEMBER backgroundStyle)
    Q_PROPERTY(SignOptions::BackgroundMotion backgroundMotion MEMBER backgroundMotion)
    Q_PROPERTY(SignOptions::FrameStyle frame MEMBER frame)
    Q_PROPERTY(SignOptions::OverlayStyle overlay MEMBER overlay)
    Q_PROPERTY(SignOptions::PixelShape pixelShape MEMBER pixelShape)
    Q_PROPERTY(double speed MEMBER speed)
    Q_PROPERTY(SignOptions::FinishEvent finishEvent MEMBER finishEvent)
    Q_PROPERTY(bool stopAfterLoop MEMBER stopAfterLoop)
    Q_PROPERTY(bool lockingEnabled MEMBER lockingEnabled)
    Q_PROPERTY(bool glowing MEMBER glowing)
    Q_PROPERTY(bool blinking MEMBER blinking)
    Q_PROPERTY(bool sunlight MEMBER sunlight)
    Q_PROPERTY(bool scroll MEMBER scroll)

public:
    // Changing an initialiser from here on changes every default-constructed look, defaultLook()
    // included.
    QString text = QStringLiteral("Welcome to Tavio!");
    SignFont font = SignFont::systemBold;
    // Optional rather than an empty string, since equality and the hash treat absent and empty as
    // different.
    std::optional<QString> customFontID;
    double sizePercent = 100;
    // Red, green, blue, opacity in that order: full red with 0.84 green and hardly any blue is an
    // opaque yellow.
    SignColor textColor { 1.0, 0.84, 0.04, 1.0 };
    TextPalette textPalette = TextPalette::solid;
    bool bold = true;
    bool outline = false;
    bool shadow = false;
    ScrollDirection direction = ScrollDirection::rightToLeft;
    bool flipVertical = false;
    bool mirror = false;
    RenderMode mode = RenderMode::led;
    SignColor backgroundColor { 0, 0, 0, 1 };
    double backgroundBrightness = 1.0;
    BackgroundStyle backgroundStyle = BackgroundStyle::none;
    BackgroundMotion backgroundMotion = BackgroundMotion::none;
    FrameStyle frame = FrameStyle::none;
    OverlayStyle overlay = OverlayStyle::none;
    PixelShape pixelShape = PixelShape::circle;
    double speed = 0.35;
    FinishEvent finishEvent = FinishEvent::none;
    bool stopAfterLoop = false;
    bool lockingEnabled = true;
    bool glowing = false;
    bool blinking = false;
    bool sunlight = false;
    bool scroll = true;

    //! The shared default look, built once; every new look and every template starts from a copy of it.
    [[nodiscard]] static const SignLook& defaultLook();

    // An absent id comes back as an invalid QVariant, which QML sees as undefined.
    [[nodiscard]] QVariant customFontIDVariant() const;
    void setCustomFontIDVariant(const QVariant& value);

    friend bool operator==(const SignLook& a, const SignLook& b);
    friend bool operator!=(const SignLook& a, const SignLook& b) { return !(a == b); }
};

// Declared beside the type so that QHash and QSet find it by argument-dependent lookup.
size_t qHash(const SignLook& look, size_t seed = 0);

// Has to follow the full definition, as the meta-type needs a complete type.
Q_DECLARE_METATYPE(SignLook)

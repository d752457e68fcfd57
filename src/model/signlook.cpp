/*
 * Supplies the look's shared default, the QML form of its optional font id, and the equality and
 * hash that let a look be a hash key. Equality and hash go through the same 28 fields in the same
 * order. A field added to the record belongs in both: left out of equality, two looks differing
 * only there would count as one; added to the hash alone, equal looks could hash differently.
 */
#include "signlook.h"

const SignLook& SignLook::defaultLook()
{
    // Built on the first call; a thread arriving meanwhile waits until construction is done.
    static const SignLook look;
    return look;
}

QVariant SignLook::customFontIDVariant() const
{
    return customFontID ? QVariant(*customFontID) : QVariant();
}

void SignLook::setCustomFontIDVariant(const QVariant& value)
{
    // Any other value goes through toString(), so the number 7 becomes the id "7".
    if (!value.isValid() || value.isNull())
        customFontID.reset();
    else
        customFontID = value.toString();
}

bool operator==(const SignLook& a, const SignLook& b)
{
    // Doubles are compared exactly, so a look holding NaN is unequal even to itself.
    return a.text == b.text && a.font == b.font && a.customFontID == b.customFontID && a.sizePercent == b.sizePercent
        && a.textColor == b.textColor && a.textPalette == b.textPalette && a.bold == b.bold && a.outline == b.outline
        && a.shadow == b.shadow && a.direction == b.direction && a.flipVertical == b.flipVertical
        && a.mirror == b.mirror && a.mode == b.mode && a.backgroundColor == b.backgroundColor
        && a.backgroundBrightness == b.backgroundBrightness && a.backgroundStyle == b.backgroundStyle
        && a.backgroundMotion == b.backgroundMotion && a.frame == b.frame && a.overlay == b.overlay
        && a.pixelShape == b.pixelShape && a.speed == b.speed && a.finishEvent == b.finishEvent
        && a.stopAfterLoop == b.stopAfterLoop && a.lockingEnabled == b.lockingEnabled && a.glowing == b.glowing
        && a.blinking == b.blinking && a.sunlight == b.sunlight && a.scroll == b.scroll;
}

namespace {

template <typename E> size_t hashEnum(E value)
{
    // Hashing the stored name rather than the number keeps the result independent of declaration
    // order.
    const auto raw = rawString(value);
    return qHash(QByteArrayView(raw.data(), qsizetype(raw.size())));
}

} // namespace

size_t qHash(const SignLook& look, size_t seed)
{
    QtPrivate::QHashCombine combine;
    seed = combine(seed, look.text);
    seed = combine(seed, hashEnum(look.font));
    // The 1 or 0 marks presence, so that an absent id and an empty one, which are unequal, feed
    // the hash differently.
    if (look.customFontID) {
        seed = combine(seed, 1);
        seed = combine(seed, *look.customFontID);
    } else {
        seed = combine(seed, 0);
    }
    seed = combine(seed, qHashDouble(look.sizePercent, 0));
    seed = combine(seed, qHash(look.textColor));
    seed = combine(seed, hashEnum(look.textPalette));
    seed = combine(seed, look.bold);
    seed = combine(seed, look.outline);
    seed = combine(seed, look.shadow);
    seed = combine(seed, hashEnum(look.direction));
    seed = combine(seed, look.flipVertical);
    seed = combine(seed, look.mirror);
    seed = combine(seed, hashEnum(look.mode));
    seed = combine(seed, qHash(look.backgroundColor));
    seed = combine(seed, qHashDouble(look.backgroundBrightness, 0));
    seed = combine(seed, hashEnum(look.backgroundStyle));
    seed = combine(seed, hashEnum(look.backgroundMotion));
    seed = combine(seed, hashEnum(look.frame));
    seed = combine(seed, hashEnum(look.overlay));
    seed = combine(seed, hashEnum(look.pixelShape));
    seed = combine(seed, qHashDouble(look.speed, 0));
    seed = combine(seed, hashEnum(look.finishEvent));
    seed = combine(seed, look.stopAfterLoop);
    seed = combine(seed, look.lockingEnabled);
    seed = combine(seed, look.glowing);
    seed = combine(seed, look.blinking);
    seed = combine(seed, look.sunlight);
    seed = combine(seed, look.scroll);
    return seed;
}

/*
 * Works out where a sign's text sits at a time t, whether it shows and how far it drifts, keeping
 * nothing between calls, so frames can be computed in any order. scrollPosition settles an
 * automatic direction through autoDirection, then wraps the distance travelled with fmod so that
 * text which has left comes in again on the other side.
 */
#include "motion.h"

#include "referencetime.h"
#include "signgeometry.h"

#include <QDateTime>
#include <QStringView>

#include <unicode/uchar.h>

#include <algorithm>
#include <cmath>

namespace Motion {

namespace {

bool inRange(char32_t c, char32_t lo, char32_t hi)
{
    return c >= lo && c <= hi;
}

bool decidesRightToLeft(char32_t c)
{
    return inRange(c, 0x0590, 0x05FF) || inRange(c, 0x0600, 0x06FF) || inRange(c, 0x0700, 0x077F)
        || inRange(c, 0x0780, 0x07BF) || inRange(c, 0x08A0, 0x08FF) || inRange(c, 0xFB1D, 0xFDFF)
        || inRange(c, 0xFE70, 0xFEFF);
}

// The property test also holds for Hebrew and Arabic letters, so autoDirection has to ask
// decidesRightToLeft first.
bool decidesLeftToRight(char32_t c)
{
    return inRange(c, 'A', 'Z') || inRange(c, 'a', 'z') || inRange(c, 0x00C0, 0x00D6) || inRange(c, 0x00D8, 0x00F6)
        || inRange(c, 0x00F8, 0x02B8) || inRange(c, 0x0400, 0x0482) || inRange(c, 0x048A, 0x052F)
        || inRange(c, 0x0900, 0x09FF) || inRange(c, 0x4E00, 0x9FFF) || inRange(c, 0xAC00, 0xD7AF)
        || u_hasBinaryProperty(UChar32(c), UCHAR_ALPHABETIC);
}

} // namespace

double referenceSeconds(const QDateTime& instant)
{
    return ReferenceTime::seconds(instant);
}

double referenceSecondsNow()
{
    return ReferenceTime::now();
}

ScrollDirection autoDirection(const QString& text)
{
    const QStringView view(text);
    for (qsizetype i = 0; i < view.size(); ++i) {
        char32_t c = view[i].unicode();
        // A surrogate pair is judged as one character and its second half skipped; a lone
        // surrogate decides nothing.
        if (QChar::isHighSurrogate(c) && i + 1 < view.size() && view[i + 1].isLowSurrogate())
            c = QChar::surrogateToUcs4(char16_t(c), view[++i].unicode());
        if (decidesRightToLeft(c))
            return ScrollDirection::rightToLeft;
        if (decidesLeftToRight(c))
            return ScrollDirection::leftToRight;
    }
    return ScrollDirection::rightToLeft;
}

QPointF scrollPosition(double a, double b, double c, double d, double t, const SignLook& look)
{
    // Text wider than the area starts at its left edge instead of being centred.
    const double x0 = a <= c ? (c - a) / 2 : 0;
    const double y0 = (d - b) / 2;
    if (!look.scroll)
        return { x0, y0 };

    // std::max would hand a NaN back, so it is tested for; the floor keeps zero or negative speeds
    // moving.
    const double speed = std::isnan(look.speed) ? 0.05 : std::max(look.speed, 0.05);
    ScrollDirection direction = look.direction;
    if (direction == ScrollDirection::auto_)
        // Decided by the characters that can be shown; an empty text (drawn as a placeholder) decides nothing.
        direction = look.text.isEmpty() ? ScrollDirection::rightToLeft : autoDirection(SignGeometry::shownText(look));

    switch (direction) {
    case ScrollDirection::leftToRight:
        // Speed is in area widths a second: a = 100, c = 200 and speed 0.5 give 100 units a
        // second, so x runs from -100 to 240 in 3.4 s, the last 40 being a pause out of sight.
        return { std::fmod(c * speed * t, a + c + 40) - a, y0 };
    case ScrollDirection::rightToLeft:
    case ScrollDirection::auto_:
        return { c - std::fmod(c * speed * t, a + c + 40), y0 };
    case ScrollDirection::topToBottom:
        return { x0, std::fmod(d * speed * t, b + d + 40) - b };
    case ScrollDirection::bottomToTop:
        return { x0, d - std::fmod(d * speed * t, b + d + 40) };
    case ScrollDirection::topLeftToBottomRight:
    case ScrollDirection::topRightToBottomLeft: {
        const double length = std::hypot(a + c, b + d) + 40;
        // p is the share of the path done, so x and y finish together.
        const double p = std::fmod(std::max(c, d) * speed * t, length) / length;
        const double y = (b + d) * p - b;
        if (direction == ScrollDirection::topLeftToBottomRight)
            return { (a + c) * p - a, y };
        return { c - (a + c) * p, y };
    }
    }
    return { x0, y0 };
}

bool isTextVisible(double t, const SignLook& look)
{
    if (!look.blinking)
        return true;
    // Slices of 0.4 s alternate: t = 0.3 is shown, 0.5 hidden, 0.9 shown.
    const double phase = std::trunc(2.5 * t);
    return std::fmod(phase, 2.0) == 0;
}

QPointF idleDrift(double t, const SignLook& look)
{
    if (look.scroll)
        return { 0, 0 };
    return { 3 * std::sin(0.35 * t), 2 * std::cos(0.27 * t) };
}

double framesPerSecond(const SignLook& look)
{
    return look.mode == RenderMode::hd ? 30 : 20;
}

} // namespace Motion

#include "signgeometry.h"

#include <QTextBoundaryFinder>

#include <algorithm>
#include <cmath>

namespace SignGeometry {

namespace {

bool isLineBreak(char16_t c)
{
    return c == 0x0A || c == 0x0B || c == 0x0C || c == 0x0D || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// A character of more than maxUnitsPerCharacter units needs that many non-ASCII units in a row (a base letter and
// its marks), so a short text without such a run, and without line breaks, is shown exactly as it is.
bool showsAsItIs(const QString& text)
{
    if (text.size() > maxShownCharacters)
        return false;
    int run = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (isLineBreak(u))
            return false;
        run = u < 0x80 ? 0 : run + 1;
        if (run >= maxUnitsPerCharacter)
            return false;
    }
    return true;
}

QString withSpacesForBreaks(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t u = text[i].unicode();
        if (!isLineBreak(u)) {
            out.append(text[i]);
            continue;
        }
        out.append(u' ');
        if (u == 0x0D && i + 1 < text.size() && text[i + 1].unicode() == 0x0A)
            ++i;
    }
    return out;
}

} // namespace

QString shownText(const SignLook& look)
{
    const QString& text = look.text;
    if (text.isEmpty())
        return QStringLiteral("Type something");
    if (showsAsItIs(text))
        return text;
    // Only a window of the text is looked at: first one that usually holds every shown character, then the
    // largest any shown text can take.
    constexpr qsizetype largest = qsizetype(maxShownCharacters) * maxUnitsPerCharacter;
    for (const qsizetype window : {qsizetype(4) * maxShownCharacters, largest}) {
        const QString part = withSpacesForBreaks(QStringView(text).left(window));
        QString shown;
        shown.reserve(std::min(part.size(), qsizetype(maxShownCharacters) * 2));
        int count = 0;
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, part);
        qsizetype start = 0;
        for (qsizetype end = finder.toNextBoundary(); end > 0 && count < maxShownCharacters; end = finder.toNextBoundary()) {
            qsizetype length = std::min(end - start, qsizetype(maxUnitsPerCharacter));
            // Never keep half of a surrogate pair.
            if (length < end - start && part.at(start + length - 1).isHighSurrogate())
                --length;
            shown.append(QStringView(part).mid(start, length));
            ++count;
            start = end;
        }
        if (count >= maxShownCharacters || window >= text.size() || window == largest)
            return shown;
    }
    return {};
}

double effectiveSizePercent(const SignLook& look)
{
    if (look.sunlight)
        return 140;
    if (std::isnan(look.sizePercent) || look.sizePercent >= 200)
        return 200;
    return std::max(look.sizePercent, 40.0);
}

double textHeightBudget(double areaHeight, const SignLook& look)
{
    const double p = effectiveSizePercent(look);
    return std::min(areaHeight * (0.25 + 0.73 * (p - 40) / 160), std::max(areaHeight - 4, 8.0));
}

int frameInset(FrameStyle frame)
{
    switch (frame) {
    case FrameStyle::none:
        return 4;
    case FrameStyle::thin:
    case FrameStyle::dashed:
    case FrameStyle::dotted:
        return 14;
    case FrameStyle::neon:
    case FrameStyle::comic:
    case FrameStyle::glow:
        return 18;
    case FrameStyle::tape:
        return 20;
    case FrameStyle::double_:
    case FrameStyle::gold:
    case FrameStyle::led:
    case FrameStyle::rainbow:
        return 22;
    case FrameStyle::retro:
        return 26;
    }
    return 4;
}

QColor baseColor(const SignLook& look)
{
    if (look.sunlight)
        return Qt::black;
    const double b = look.backgroundBrightness;
    const double k = std::isnan(b) || b >= 1 ? 1.0 : std::max(b, 0.05);
    const auto unit = [](double v) { return std::isnan(v) ? 0.0 : std::clamp(v, 0.0, 1.0); };
    const SignColor& c = look.backgroundColor;
    return QColor::fromRgbF(float(unit(c.red * k)), float(unit(c.green * k)), float(unit(c.blue * k)), 1.0f);
}

QRectF textAreaRect(const SignLook& look, double w, double h, double safeInset)
{
    const double frame = frameInset(look.frame);
    // A safe inset that is not a number falls back to the frame's own inset.
    const double inset = safeInset > frame ? safeInset : frame;
    return QRectF(inset, inset, w - 2 * inset, h - 2 * inset);
}

} // namespace SignGeometry

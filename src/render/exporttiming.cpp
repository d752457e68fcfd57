/*
 * Works out how long an export runs and which frame rate lets it loop. The text geometry supplies
 * the block and area sizes, the scroll law turns them into the seconds of one pass, and looks
 * without a pass fall back to a fixed length.
 */
#include "exporttiming.h"

#include "hdtext.h"
#include "ledtext.h"
#include "motion.h"
#include "signgeometry.h"

#include <algorithm>
#include <cmath>

namespace ExportTiming {

std::optional<double> passSeconds(const SignLook& look, QSizeF block, QSizeF area)
{
    // The negated comparisons also turn away NaN sizes, which a plain "less than zero" test would
    // let through.
    if (!look.scroll || area.isEmpty() || !(block.width() >= 0) || !(block.height() >= 0))
        return std::nullopt;
    const double a = block.width(), b = block.height(), c = area.width(), d = area.height();
    const double s = std::max(look.speed, 0.05);
    if (!std::isfinite(s))
        return std::nullopt;
    ScrollDirection direction = look.direction;
    if (direction == ScrollDirection::auto_)
        direction = Motion::autoDirection(look.text);
    switch (direction) {
    case ScrollDirection::leftToRight:
    case ScrollDirection::rightToLeft:
    case ScrollDirection::auto_:
        // The distance is block plus area plus 40 points, at `s` area widths a second: a 260 point
        // block in a 100 point area at speed 1 takes 400 / 100 = 4 seconds.
        return (a + c + 40) / (c * s);
    case ScrollDirection::topToBottom:
    case ScrollDirection::bottomToTop:
        return (b + d + 40) / (d * s);
    case ScrollDirection::topLeftToBottomRight:
    case ScrollDirection::topRightToBottomLeft:
        return (std::hypot(a + c, b + d) + 40) / (std::max(c, d) * s);
    }
    return std::nullopt;
}

double defaultSeconds(const SignLook& look, QSizeF block, QSizeF area, double longest)
{
    const auto pass = passSeconds(look, block, area);
    return pass ? std::min(*pass, longest) : stillSeconds;
}

TextGeometry textGeometry(const SignLook& look, QSizeF points, double inset, FrameCaches& caches)
{
    const QSizeF area = SignGeometry::textAreaRect(look, points.width(), points.height(), inset).size();
    const QSizeF block = look.mode == RenderMode::hd
        ? TextDrawing::hdTextBlock(area.width(), area.height(), look, caches)
        : TextDrawing::ledTextBlock(area.width(), area.height(), look, caches);
    return { block, area };
}

Timing looping(double period, double fps)
{
    // The period is kept and the rate bends: 1.01 s at 30 fps is 30.3 frames, rounded to 30, which
    // gives about 29.7 fps.
    const double frames = std::max(1.0, std::round(period * fps));
    return { period, frames / period };
}

} // namespace ExportTiming

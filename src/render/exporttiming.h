#pragma once

#include "framecaches.h"
#include "signlook.h"

#include <QSizeF>

#include <optional>

//! How long an export runs when nobody says, and the length that makes it loop.
namespace ExportTiming {

inline constexpr double stillSeconds = 4;

//! Seconds one pass of a text block of `block` points takes across a text area of `area` points by the scroll
//! law; nothing when the look does not scroll or the sizes are empty.
[[nodiscard]] std::optional<double> passSeconds(const SignLook& look, QSizeF block, QSizeF area);

//! One pass for a scrolling look (at most `longest`), else `stillSeconds`.
[[nodiscard]] double defaultSeconds(const SignLook& look, QSizeF block, QSizeF area, double longest);

//! The block of text the scroll law moves on a canvas of `points` with `inset`, and the text area it moves in.
struct TextGeometry
{
    QSizeF block;
    QSizeF area;
};
[[nodiscard]] TextGeometry textGeometry(const SignLook& look, QSizeF points, double inset, FrameCaches& caches);

struct Timing
{
    double duration;
    double fps;
};

//! A whole number of frames spanning exactly `period` seconds at close to `fps`: the last frame is followed by
//! the first as any two neighbours follow each other.
[[nodiscard]] Timing looping(double period, double fps);

} // namespace ExportTiming

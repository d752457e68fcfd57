#pragma once

#include "signlook.h"

#include <QDateTime>
#include <QPointF>
#include <QString>

//! Every moving thing on a sign is a pure function of absolute time t, seconds since 2001-01-01T00:00:00Z.
namespace Motion {

//! Seconds since the reference date, for a wall-clock instant.
[[nodiscard]] double referenceSeconds(const QDateTime& instant);
[[nodiscard]] double referenceSecondsNow();

//! leftToRight or rightToLeft, from the first decisive scalar of `text`.
[[nodiscard]] ScrollDirection autoDirection(const QString& text);

//! Top-left corner of a text block of size (a, b) inside a text area of size (c, d) at time t.
[[nodiscard]] QPointF scrollPosition(double a, double b, double c, double d, double t, const SignLook& look);

//! Whether the text is drawn in the frame at t (blinking).
[[nodiscard]] bool isTextVisible(double t, const SignLook& look);

//! The slow wander of resting text, added to the scroll position.
[[nodiscard]] QPointF idleDrift(double t, const SignLook& look);

//! Frames a second a sign is shown at: 20 in LED mode, 30 in HD mode.
[[nodiscard]] double framesPerSecond(const SignLook& look);

} // namespace Motion

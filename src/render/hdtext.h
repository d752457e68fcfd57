#pragma once

#include "framecaches.h"
#include "signlook.h"

#include <QPainter>
#include <QPointF>

namespace TextDrawing {

//! Draws the look's text as smooth type into a w x h text area whose top-left is the origin of `p`.
void drawHDText(QPainter& p, double w, double h, double t, QPointF drift, const SignLook& look,
    FrameCaches& caches = FrameCaches::shared());

//! The size in points of the look's text set in a w x h text area: what the scroll law moves.
[[nodiscard]] QSizeF hdTextBlock(double w, double h, const SignLook& look, FrameCaches& caches = FrameCaches::shared());

} // namespace TextDrawing

#pragma once

#include "framecaches.h"
#include "signlook.h"

#include <QPainter>
#include <QPointF>

namespace TextDrawing {

//! Draws the look's text as LED dots into a w x h text area whose top-left is the origin of `p`.
void drawLEDText(QPainter& p, double w, double h, double t, QPointF drift, const SignLook& look,
    FrameCaches& caches = FrameCaches::shared());

//! The same picture built the plain way, one filled path per layer and colour. Far slower; it is the
//! reference the dot images are checked against, and serves painters that rotate or shear.
void drawLEDTextWithPaths(QPainter& p, double w, double h, double t, QPointF drift, const SignLook& look,
    FrameCaches& caches = FrameCaches::shared());

//! The colour LED dots in `column` of a text `columns` wide take at time t: the text colour, or the palette's
//! band there (sunlight: white).
[[nodiscard]] QColor ledColumnColour(const SignLook& look, int column, int columns, double t);

//! The size in points of the block of dots the look's text makes in a w x h text area: what the scroll law moves.
[[nodiscard]] QSizeF ledTextBlock(
    double w, double h, const SignLook& look, FrameCaches& caches = FrameCaches::shared());

} // namespace TextDrawing

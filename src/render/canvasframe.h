#pragma once

#include "ledrenderer.h"

#include <QImage>
#include <QRect>
#include <QSizeF>

class FrameCaches;

//! The opaque frame a sign shows in on a screen: the frame every canvas of the app and the tool's window draw.
namespace CanvasFrame {

//! The device pixels of a canvas of `points` at `devicePixelRatio` (anything but a positive number counts as 1);
//! empty when the canvas is 1 point or less in either direction or larger than the renderer draws.
[[nodiscard]] QSize devicePixels(QSizeF points, double devicePixelRatio);

//! Draws the frame at absolute time t of a canvas of `points` at `devicePixelRatio` into `target`, an opaque
//! image reused when it already has the size; with `rows`, only those device rows of it, shifted to the top.
//! A last column or row the canvas covers only in part is black, as on a black window. False when nothing can
//! be drawn.
bool compose(FrameCaches& caches, const LEDRenderer& renderer, QSizeF points, double devicePixelRatio, double t,
    double safeInset, QImage& target, QRect rows = {});

} // namespace CanvasFrame

#pragma once

#include "signlook.h"

#include <QColor>
#include <QPainter>

//! Background patterns, background motions, overlay effects and frames, each drawn straight over a w x h canvas.
//! These are the reference drawings; the frame composer caches the layers that do not move.
namespace Decorations {

//! The colour of decorations that follow the text: the text colour, or opaque white under sunlight.
[[nodiscard]] QColor decorationColor(const SignLook& look);

//! `color` with its opacity multiplied by `factor`.
[[nodiscard]] QColor withOpacity(QColor color, double factor);

//! An opaque colour from hue (in turns, wrapped), saturation and brightness.
[[nodiscard]] QColor hsb(double hue, double saturation, double brightness);

//! Fills `path` with `color` (non-zero rule). A translucent colour is first drawn opaque into a scratch picture of
//! the path's device box and that picture is laid on at the colour's opacity: the same result, but Qt 6.4's raster
//! engine hands every batch of antialiased translucent spans to its thread pool, which costs far more than the
//! drawing itself.
void fillPath(QPainter& p, const QPainterPath& path, const QColor& color);

//! Strokes `path` with butt caps and miter joins (limit 10), by way of fillPath.
void strokePath(QPainter& p, const QPainterPath& path, const QColor& color, double width);

//! Whether a pattern looks the same at every t (and can be drawn once per canvas size).
[[nodiscard]] bool isStaticPattern(BackgroundStyle style);

void drawBackgroundPattern(QPainter& p, double w, double h, double t, const SignLook& look);
void drawBackgroundMotion(QPainter& p, double w, double h, double t, const SignLook& look);
void drawOverlay(QPainter& p, double w, double h, const SignLook& look);
void drawFrame(QPainter& p, double w, double h, const SignLook& look);

//! The starWars scene in its pieces, so that the moving parts can be drawn over cached still ones.
namespace StarWars {
//! Nebula band k (0...2) with its vertical wobble `offset` (18 sin(0.18 t + k) in the full scene).
void drawNebula(QPainter& p, double w, double h, int k, double offset);
[[nodiscard]] double nebulaOffset(double t, int k);
//! The top of band k before its offset, and its height.
[[nodiscard]] double nebulaTop(double h, int k);
[[nodiscard]] double nebulaHeight(double h);
//! The centre glow and the star path: they never move.
void drawStill(QPainter& p, double w, double h);
void drawStreaks(QPainter& p, double w, double h, double t);
} // namespace StarWars

} // namespace Decorations

#pragma once

#include "pixelmask.h"
#include "signgeometry.h"
#include "signlook.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QPainter>
#include <QSize>

#include <optional>

class FrameCaches;

//! Everything one frame of a sign is made from: the look and its two optional pictures.
struct LEDRenderer
{
    SignLook look;
    std::optional<QByteArray> overlayImageData;
    std::optional<QByteArray> backgroundImageData;
    //! Added to a frame's time to give the wall-clock moment its live text shows: zero on screens, where frame
    //! time is the wall clock; an export or a still frame drawn for another moment sets it.
    double clockOffset = 0;

    using PixelMask = ::PixelMask;

    //! Draws one whole frame at absolute time t (seconds since 2001-01-01T00:00:00Z) on a w x h point canvas.
    //! Drawn with the process's shared caches (GUI thread).
    void drawFrame(QPainter& painter, double t, double w, double h, double safeInset) const;
    //! Drawn with `caches`, which only this thread uses meanwhile.
    void drawFrame(FrameCaches& caches, QPainter& painter, double t, double w, double h, double safeInset) const;
};

//! One frame as an image of points x scale pixels (premultiplied ARGB, device pixel ratio 1).
//! A null image when the canvas would have more than SignGeometry::maxCanvasPixels pixels.
[[nodiscard]] QImage renderFrame(const LEDRenderer& renderer, QSize points, double scale, double t, double inset);
[[nodiscard]] QImage renderFrame(
    FrameCaches& caches, const LEDRenderer& renderer, QSize points, double scale, double t, double inset);

//! The same frame drawn without any cached layer: every decoration straight from its definition.
//! The reference the cached composition is checked against.
void drawFrameUncached(const LEDRenderer& renderer, QPainter& painter, double t, double w, double h, double safeInset);

//! Drops every cached decoration layer of the shared caches (tests and tools measuring cold frames).
void resetFrameLayerCache();

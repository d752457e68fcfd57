#include "canvasframe.h"

#include "framecaches.h"
#include "signgeometry.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

namespace CanvasFrame {

namespace {

double ratioOrOne(double devicePixelRatio)
{
    return devicePixelRatio > 0 && std::isfinite(devicePixelRatio) ? devicePixelRatio : 1;
}

} // namespace

QSize devicePixels(QSizeF points, double devicePixelRatio)
{
    const double w = points.width();
    const double h = points.height();
    if (!(w > 1) || !(h > 1))
        return {};
    const double dpr = ratioOrOne(devicePixelRatio);
    const QSize pixels(int(std::ceil(w * dpr - 1e-9)), int(std::ceil(h * dpr - 1e-9)));
    if (qint64(pixels.width()) * pixels.height() > SignGeometry::maxCanvasPixels)
        return {};
    return pixels;
}

bool compose(FrameCaches& caches, const LEDRenderer& renderer, QSizeF points, double devicePixelRatio, double t,
    double safeInset, QImage& target, QRect rows)
{
    const double w = points.width();
    const double h = points.height();
    const QSize pixels = devicePixels(points, devicePixelRatio);
    if (pixels.isEmpty())
        return false;
    const double dpr = ratioOrOne(devicePixelRatio);
    if (rows.isNull())
        rows = QRect(QPoint(0, 0), pixels);
    // The base colour covers every pixel, so the frame is opaque and never cleared first: a scene graph copies
    // it instead of blending it.
    if (target.size() != rows.size() || target.format() != QImage::Format_RGB32) {
        target = QImage(rows.size(), QImage::Format_RGB32);
        if (target.isNull())
            return false;
    }
    target.setDevicePixelRatio(1);
    const bool partColumn = w * dpr < pixels.width() - 1e-6;
    const bool partRow = h * dpr < pixels.height() - 1e-6 && rows.bottom() == pixels.height() - 1;
    if (partColumn) {
        for (int y = 0; y < target.height(); ++y)
            reinterpret_cast<QRgb*>(target.scanLine(y))[target.width() - 1] = 0xff000000;
    }
    if (partRow)
        std::fill_n(reinterpret_cast<QRgb*>(target.scanLine(target.height() - 1)), target.width(), 0xff000000);
    // Painted at a device pixel ratio of 1 with an explicit scale, so that the still layers blit straight; a band
    // of rows is the whole frame shifted up by whole pixels.
    QPainter painter(&target);
    painter.translate(-rows.topLeft());
    painter.scale(dpr, dpr);
    caches.fitDevicePixelRatio(dpr);
    renderer.drawFrame(caches, painter, t, w, h, safeInset);
    painter.end();
    target.setDevicePixelRatio(dpr);
    return true;
}

} // namespace CanvasFrame

/*
 * Gives the frame its entry points, which all end in FrameComposer::compose. The drawing functions
 * differ in whose caches they pass and in whether cached layers are used. The image functions make
 * a transparent canvas in device pixels and scale its painter, so the renderer still draws in
 * points.
 */
#include "ledrenderer.h"

#include "framecaches.h"
#include "framecomposer.h"
#include "signgeometry.h"

#include <QPainter>

#include <cmath>

void LEDRenderer::drawFrame(QPainter& painter, double t, double w, double h, double safeInset) const
{
    drawFrame(FrameCaches::shared(), painter, t, w, h, safeInset);
}

void LEDRenderer::drawFrame(
    FrameCaches& caches, QPainter& painter, double t, double w, double h, double safeInset) const
{
    FrameComposer::compose(*this, caches, painter, t, w, h, safeInset, true);
}

void drawFrameUncached(const LEDRenderer& renderer, QPainter& painter, double t, double w, double h, double safeInset)
{
    FrameComposer::compose(renderer, FrameCaches::shared(), painter, t, w, h, safeInset, false);
}

void resetFrameLayerCache()
{
    FrameCaches::shared().layers.clear();
    FrameCaches::shared().movingLayers.clear();
}

QImage renderFrame(const LEDRenderer& renderer, QSize points, double scale, double t, double inset)
{
    return renderFrame(FrameCaches::shared(), renderer, points, scale, t, inset);
}

QImage renderFrame(FrameCaches& caches, const LEDRenderer& renderer, QSize points, double scale, double t, double inset)
{
    if (points.isEmpty() || !(scale > 0) || !std::isfinite(scale))
        return {};
    // Taking off 1e-9 keeps a rounding error from adding a pixel: 100 x 1.1 comes to
    // 110.00000000000001 and still makes 110, while 100.5 makes 101.
    const double w = std::ceil(points.width() * scale - 1e-9);
    const double h = std::ceil(points.height() * scale - 1e-9);
    // Checked as doubles, before the casts below, so a huge scale cannot overflow an int.
    if (w * h > double(SignGeometry::maxCanvasPixels))
        return {};
    QImage image(QSize(int(w), int(h)), QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.scale(scale, scale);
    renderer.drawFrame(caches, painter, t, points.width(), points.height(), inset);
    painter.end();
    return image;
}

#include "signcanvas.h"

#include "framecaches.h"
#include "ledrenderer.h"
#include "referencetime.h"

#include <QPainter>
#include <QQuickWindow>

#include <cmath>

namespace {

bool sameDouble(double a, double b)
{
    // NaN equals NaN here, so that assigning it again is no change.
    return a == b || (std::isnan(a) && std::isnan(b));
}

} // namespace

SignCanvas::SignCanvas(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    // Every pixel of the item is covered: by the frame, or by black when there is none. Saying so lets the
    // scene graph skip what lies below and keep an opaque buffer that it copies instead of blending.
    setFillColor(Qt::black);
    setOpaquePainting(true);
    m_timeline.setTimerType(Qt::PreciseTimer);
    m_timeline.setInterval(frameInterval());
    connect(&m_timeline, &QTimer::timeout, this, &SignCanvas::requestRepaint);
    m_timeline.start();
}

void SignCanvas::setLook(const SignLook& look)
{
    if (m_look == look)
        return;
    const int interval = frameInterval();
    m_look = look;
    Q_EMIT lookChanged();
    if (frameInterval() != interval) {
        m_timeline.setInterval(frameInterval());
        Q_EMIT frameIntervalChanged();
    }
    requestRepaint();
}

void SignCanvas::setOverlayImageData(const QByteArray& data)
{
    if (m_overlayImageData == data)
        return;
    m_overlayImageData = data;
    Q_EMIT overlayImageDataChanged();
    requestRepaint();
}

void SignCanvas::setBackgroundImageData(const QByteArray& data)
{
    if (m_backgroundImageData == data)
        return;
    m_backgroundImageData = data;
    Q_EMIT backgroundImageDataChanged();
    requestRepaint();
}

void SignCanvas::setSafeInset(double inset)
{
    if (sameDouble(m_safeInset, inset))
        return;
    m_safeInset = inset;
    Q_EMIT safeInsetChanged();
    requestRepaint();
}

int SignCanvas::frameInterval() const
{
    return m_look.mode == RenderMode::led ? 50 : 33;
}

bool SignCanvas::composeInto(QImage& target, double t, double devicePixelRatio) const
{
    const double w = width();
    const double h = height();
    if (!(w > 1) || !(h > 1))
        return false;
    LEDRenderer renderer {m_look, std::nullopt, std::nullopt};
    if (!m_overlayImageData.isEmpty())
        renderer.overlayImageData = m_overlayImageData;
    if (!m_backgroundImageData.isEmpty())
        renderer.backgroundImageData = m_backgroundImageData;
    const double dpr = devicePixelRatio > 0 && std::isfinite(devicePixelRatio) ? devicePixelRatio : 1;
    const QSize pixels(int(std::ceil(w * dpr - 1e-9)), int(std::ceil(h * dpr - 1e-9)));
    if (qint64(pixels.width()) * pixels.height() > SignGeometry::maxCanvasPixels)
        return false;
    if (target.size() != pixels || target.format() != QImage::Format_ARGB32_Premultiplied) {
        target = QImage(pixels, QImage::Format_ARGB32_Premultiplied);
        if (target.isNull())
            return false;
    }
    // Painted at a device pixel ratio of 1 with an explicit scale, so that the still layers blit straight.
    target.setDevicePixelRatio(1);
    target.fill(Qt::transparent);
    QPainter painter(&target);
    painter.scale(dpr, dpr);
    // Every canvas draws on the GUI thread, so all of them share the process's caches.
    FrameCaches& caches = FrameCaches::shared();
    caches.fitDevicePixelRatio(dpr);
    renderer.drawFrame(caches, painter, t, w, h, m_safeInset);
    painter.end();
    target.setDevicePixelRatio(dpr);
    return true;
}

QImage SignCanvas::composeFrame(double t, double devicePixelRatio) const
{
    QImage image;
    if (!composeInto(image, t, devicePixelRatio))
        return {};
    return image;
}

void SignCanvas::paint(QPainter* painter)
{
    const double dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    if (!composeInto(m_frame, ReferenceTime::now(), dpr))
        return;
    // The frame is drawn in device pixels of its own; the item only hands it over. Its pixels replace the
    // black fill rather than blend over it, which gives the same colours (premultiplied over black) at the
    // cost of one copy.
    painter->setCompositionMode(QPainter::CompositionMode_Source);
    painter->drawImage(QRectF(0, 0, width(), height()), m_frame);
}

void SignCanvas::requestRepaint()
{
    Q_EMIT repaintRequested();
    update();
}

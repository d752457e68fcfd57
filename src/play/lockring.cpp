/*
 * Draws a circular progress ring with QPainter. Each setter returns early on an unchanged value;
 * otherwise it stores the value, emits the change signal and calls update() to schedule a repaint.
 * paint() works from those stored values and the item's size.
 */
#include "lockring.h"

#include <QPainter>

#include <algorithm>
#include <cmath>

LockRing::LockRing(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setAntialiasing(true);
}

void LockRing::setProgress(double progress)
{
    // std::clamp lets NaN through, and NaN never equals itself, so it would pass the check below
    // on each call and reach lround() in paint(). NaN and both infinities become 0; 1.7 becomes 1.
    const double clamped = std::isfinite(progress) ? std::clamp(progress, 0.0, 1.0) : 0.0;
    if (m_progress == clamped)
        return;
    m_progress = clamped;
    Q_EMIT progressChanged();
    update();
}

void LockRing::setLineWidth(double width)
{
    if (m_lineWidth == width)
        return;
    m_lineWidth = width;
    Q_EMIT lineWidthChanged();
    update();
}

void LockRing::setTrackColor(const QColor& color)
{
    if (m_trackColor == color)
        return;
    m_trackColor = color;
    Q_EMIT trackColorChanged();
    update();
}

void LockRing::setProgressColor(const QColor& color)
{
    if (m_progressColor == color)
        return;
    m_progressColor = color;
    Q_EMIT progressColorChanged();
    update();
}

void LockRing::paint(QPainter* painter)
{
    const double side = std::min(width(), height());
    // Written as a negation so that a NaN line width returns here too.
    if (!(side > m_lineWidth))
        return;
    const double inset = m_lineWidth / 2;
    // An item of 100 by 60 with a line width of 4 gives side 60, inset 2 and a 56 by 56 square at
    // (22, 2).
    const QRectF circle(
        (width() - side) / 2 + inset, (height() - side) / 2 + inset, side - m_lineWidth, side - m_lineWidth);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setBrush(Qt::NoBrush);
    painter->setPen(QPen(m_trackColor, m_lineWidth));
    painter->drawEllipse(circle);
    // The span below is negative to run clockwise: a progress of 0.25 gives -1440, a quarter turn.
    if (m_progress > 0) {
        QPen pen(m_progressColor, m_lineWidth);
        pen.setCapStyle(Qt::RoundCap);
        painter->setPen(pen);
        // Qt's angles run anticlockwise from three o'clock in sixteenths of a degree.
        painter->drawArc(circle, 90 * 16, -int(std::lround(m_progress * 360 * 16)));
    }
}

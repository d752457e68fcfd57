#include "geometry.h"

#include <QtMath>

#include <algorithm>
#include <cmath>

namespace Geometry {

namespace {

struct Corner
{
    QPointF at; // the sharp corner
    QPointF in; // unit direction of the edge arriving at the corner
    QPointF out; // unit direction of the edge leaving it
};

double angleOf(QPointF centre, QPointF p)
{
    return qRadiansToDegrees(std::atan2(-(p.y() - centre.y()), p.x() - centre.x()));
}

} // namespace

QPainterPath continuousRoundedRect(const QRectF& rect, double radius)
{
    QPainterPath path;
    // An inverted rectangle (a canvas smaller than its insets) has no shape; flipping it would draw one elsewhere.
    const QRectF r = rect;
    if (!(r.width() > 0 && r.height() > 0))
        return path;
    const double budget = std::min(r.width(), r.height()) / 2;
    const double rad = std::clamp(radius, 0.0, budget);
    if (!(rad > 0)) {
        path.addRect(r);
        return path;
    }
    // Corner smoothing of 0.6, reduced when the rectangle is too small to carry the longer corner.
    const double smoothing = std::clamp(budget / rad - 1, 0.0, 0.6);
    const double p = (1 + smoothing) * rad;
    const double arcMeasure = 90 * (1 - smoothing);
    const double arcSection = std::sin(qDegreesToRadians(arcMeasure / 2)) * rad * std::sqrt(2.0);
    const double alpha = (90 - arcMeasure) / 2;
    const double p3ToP4 = rad * std::tan(qDegreesToRadians(alpha / 2));
    const double beta = 45 * smoothing;
    const double c = p3ToP4 * std::cos(qDegreesToRadians(beta));
    const double d = c * std::tan(qDegreesToRadians(beta));
    const double b = (p - arcSection - c - d) / 3;
    const double a = 2 * b;

    const Corner corners[4] = {
        { r.topRight(), { 1, 0 }, { 0, 1 } },
        { r.bottomRight(), { 0, 1 }, { -1, 0 } },
        { r.bottomLeft(), { -1, 0 }, { 0, -1 } },
        { r.topLeft(), { 0, -1 }, { 1, 0 } },
    };
    // Local (x along the arriving edge measured from p before the corner, y along the leaving edge).
    const auto map = [](const Corner& k, double x, double y, double pp) { return k.at + (x - pp) * k.in + y * k.out; };

    for (int i = 0; i < 4; ++i) {
        const Corner& k = corners[i];
        const QPointF start = map(k, 0, 0, p);
        if (i == 0)
            path.moveTo(start);
        else
            path.lineTo(start);
        const QPointF p1 = map(k, a + b + c, d, p);
        path.cubicTo(map(k, a, 0, p), map(k, a + b, 0, p), p1);
        const QPointF p2 = map(k, a + b + c + arcSection, d + arcSection, p);
        const QPointF centre = map(k, p - rad, rad, p);
        const double from = angleOf(centre, p1);
        double sweep = angleOf(centre, p2) - from;
        if (sweep > 180)
            sweep -= 360;
        if (sweep < -180)
            sweep += 360;
        path.arcTo(QRectF(centre.x() - rad, centre.y() - rad, 2 * rad, 2 * rad), from, sweep);
        // Mirror of the first curve, ending on the leaving edge at p past the corner.
        path.cubicTo(map(k, p, p - a - b, p), map(k, p, p - a, p), map(k, p, p, p));
    }
    path.closeSubpath();
    return path;
}

} // namespace Geometry

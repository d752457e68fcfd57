#pragma once

#include <QPainterPath>
#include <QRectF>

namespace Geometry {

//! A rounded rectangle with continuous (squircle-like) corners: the curvature eases into each
//! corner instead of jumping, as on a phone's own rounded shapes. `radius` is the nominal corner radius.
[[nodiscard]] QPainterPath continuousRoundedRect(const QRectF& rect, double radius);

} // namespace Geometry

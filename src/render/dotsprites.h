#pragma once

#include <QPainterPath>
#include <QRectF>

#include "signoptions.h"

namespace DotSprites {

//! The outline of one dot of `shape` in the square `cell` (side D).
[[nodiscard]] QPainterPath dotPath(PixelShape shape, const QRectF& square);

} // namespace DotSprites

#pragma once

#include <QImage>
#include <QRect>

namespace Blur {

//! Gaussian-like blur of `image` in place, three box passes each way, limited to `area` grown by the radius.
void gaussianLike(QImage& image, double radius, QRect area);

} // namespace Blur

#pragma once

#include <QImage>
#include <QRect>

namespace Blur {

//! Gaussian-like blur with standard deviation `sigma` pixels of the part `area` of a premultiplied
//! ARGB32 image, in place: three box passes each way, with transparency assumed outside `area`.
void gaussianLike(QImage& image, double sigma, QRect area);

} // namespace Blur

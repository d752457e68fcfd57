#pragma once

#include <QImage>
#include <QRect>

#include <cstdint>
#include <vector>

namespace Blur {

//! Working rows of the passes, kept by their owner (a FrameCaches) from one blur to the next. They follow the
//! areas blurred lately: larger ones are given back once they stop coming.
struct Buffers
{
    std::vector<uint32_t> first;
    std::vector<uint32_t> second;
    std::vector<uint32_t> sums;
    std::size_t recentPixels = 0;
    int uses = 0;
};

//! Gaussian-like blur with standard deviation `sigma` pixels of the part `area` of a premultiplied
//! ARGB32 image, in place: three box passes each way, with transparency assumed outside `area`.
void gaussianLike(QImage& image, double sigma, QRect area, Buffers& buffers);

//! The same with buffers of its own, for a single blur.
void gaussianLike(QImage& image, double sigma, QRect area);

} // namespace Blur

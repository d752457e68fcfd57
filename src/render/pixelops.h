#pragma once

#include <QColor>

#include <cstdint>

//! The few pixel kernels the renderer runs by hand on premultiplied ARGB32 rows, each with the raster engine's
//! own rounding (x * a / 255 as (t + t / 256 + 128) / 256, two channels at a time), so that a pass done here
//! gives the pixels QPainter would. Branch-free, so that they vectorise (built for AVX2 and any x86-64).
namespace PixelOps {

//! Source-over of `count` premultiplied pixels of `source` onto `target`.
void blendRow(uint32_t* __restrict target, const uint32_t* __restrict source, int count);

//! Each of `count` pixels times a / 255 (0...255): the row drawn at an opacity.
void fadeRow(uint32_t* __restrict row, int count, uint32_t a);

//! Source-over of black at opacity alpha[i] / 255 onto each of `count` pixels.
void darkenRow(uint32_t* __restrict row, const uchar* __restrict alpha, int count);

//! The fractional part, in [0, 1) also for negative values.
[[nodiscard]] double frac(double v);

//! `colour` with its opacity multiplied by `factor`, clamped to 0...1.
[[nodiscard]] QColor withOpacity(QColor colour, double factor);

} // namespace PixelOps

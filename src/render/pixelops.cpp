/*
 * Splits a pixel into two channel pairs, scales each by a / 255 and joins them with OR. The row
 * loops put that result back in place, adding the source where there is one. Nothing is kept
 * between calls.
 */
#include "pixelops.h"

#include <algorithm>
#include <cmath>

namespace PixelOps {

namespace {

// x * a / 255 on the red and blue (low) and on the alpha and green (high) channels of `d`.
inline uint32_t scaledLow(uint32_t d, uint32_t a)
{
    // A product is at most 65025, so with rounding it stays within its 16 bits; 255 at a = 128
    // gives 32640 + 127 + 128, then 128.
    uint32_t low = (d & 0xff00ff) * a;
    return ((low + ((low >> 8) & 0xff00ff) + 0x800080) >> 8) & 0xff00ff;
}

inline uint32_t scaledHigh(uint32_t d, uint32_t a)
{
    uint32_t high = ((d >> 8) & 0xff00ff) * a;
    // The results already sit in the alpha and green bytes, so no shift back.
    return (high + ((high >> 8) & 0xff00ff) + 0x800080) & 0xff00ff00;
}

} // namespace

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void blendRow(uint32_t* __restrict target, const uint32_t* __restrict source, int count)
{
    for (int i = 0; i < count; ++i) {
        const uint32_t s = source[i];
        const uint32_t d = target[i];
        const uint32_t a = 255 - (s >> 24);
        // No channel carries into the next while source colours stay within their alpha.
        target[i] = s + (scaledHigh(d, a) | scaledLow(d, a));
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void fadeRow(uint32_t* __restrict row, int count, uint32_t a)
{
    for (int i = 0; i < count; ++i) {
        const uint32_t d = row[i];
        row[i] = scaledHigh(d, a) | scaledLow(d, a);
    }
}

#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void darkenRow(uint32_t* __restrict row, const uchar* __restrict alpha, int count)
{
    for (int i = 0; i < count; ++i) {
        const uint32_t d = row[i];
        const uint32_t a = 255 - uint32_t(alpha[i]);
        row[i] = (uint32_t(alpha[i]) << 24) + (scaledHigh(d, a) | scaledLow(d, a));
    }
}

double frac(double v)
{
    const double f = v - std::trunc(v);
    // Truncation goes towards zero: -2.25 leaves -0.25, which becomes 0.75.
    return f < 0 ? f + 1 : f;
}

QColor withOpacity(QColor colour, double factor)
{
    colour.setAlphaF(float(std::clamp(colour.alphaF() * factor, 0.0, 1.0)));
    return colour;
}

} // namespace PixelOps

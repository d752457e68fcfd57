#include "blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <vector>

namespace Blur {

namespace {

// Widths of three successive boxes whose combined variance is sigma squared.
std::array<int, 3> boxRadii(double sigma)
{
    constexpr int n = 3;
    const double ideal = std::sqrt(12 * sigma * sigma / n + 1);
    int lower = int(std::floor(ideal));
    if (lower % 2 == 0)
        --lower;
    const int upper = lower + 2;
    const double m = (12 * sigma * sigma - n * lower * lower - 4 * n * lower - 3 * n) / (-4.0 * lower - 4);
    const int lowerCount = int(std::lround(m));
    std::array<int, 3> radii {};
    for (int i = 0; i < n; ++i)
        radii[std::size_t(i)] = ((i < lowerCount ? lower : upper) - 1) / 2;
    return radii;
}

//! Rounded division of a box sum by the box width. Below 155 pixels a 32-bit multiply by the rounded-up
//! reciprocal gives exactly the quotient (checked for every sum a box of bytes can have); wider boxes divide.
struct Divider
{
    explicit Divider(int width)
        : width(uint32_t(width))
        , half(uint32_t(width / 2))
        , reciprocal(((uint32_t(1) << 22) + uint32_t(width) - 1) / uint32_t(width))
        , multiply(width < 155)
    { }

    [[nodiscard]] uint32_t operator()(uint32_t sum) const
    {
        return multiply ? ((sum + half) * reciprocal) >> 22 : (sum + half) / width;
    }

    uint32_t width;
    uint32_t half;
    uint32_t reciprocal;
    bool multiply;
};

// One box pass down all columns at once, a row at a time, so that memory is read in order: every byte of a
// row keeps its own running sum. Built twice, for AVX2 and for any x86-64, chosen when the program loads.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
__attribute__((target_clones("avx2", "default")))
#endif
void columnPass(const uint8_t* __restrict in, std::size_t inStride, uint8_t* __restrict out, std::size_t outStride,
    int bytes, int rows, int radius, std::vector<uint32_t>& sums)
{
    const Divider divide(2 * radius + 1);
    sums.assign(std::size_t(bytes), 0);
    uint32_t* __restrict sum = sums.data();
    for (int i = 0; i < std::min(radius, rows); ++i) {
        const uint8_t* row = in + std::size_t(i) * inStride;
        for (int b = 0; b < bytes; ++b)
            sum[b] += row[b];
    }
    for (int y = 0; y < rows; ++y) {
        if (y + radius < rows) {
            const uint8_t* row = in + std::size_t(y + radius) * inStride;
            for (int b = 0; b < bytes; ++b)
                sum[b] += row[b];
        }
        if (y - radius - 1 >= 0) {
            const uint8_t* row = in + std::size_t(y - radius - 1) * inStride;
            for (int b = 0; b < bytes; ++b)
                sum[b] -= row[b];
        }
        uint8_t* target = out + std::size_t(y) * outStride;
        if (divide.multiply) {
            for (int b = 0; b < bytes; ++b)
                target[b] = uint8_t(((sum[b] + divide.half) * divide.reciprocal) >> 22);
        } else {
            for (int b = 0; b < bytes; ++b)
                target[b] = uint8_t(divide(sum[b]));
        }
    }
}

} // namespace

void gaussianLike(QImage& image, double sigma, QRect area)
{
    Buffers buffers;
    gaussianLike(image, sigma, area, buffers);
}

void gaussianLike(QImage& image, double sigma, QRect area, Buffers& buffers)
{
    area = area.intersected(image.rect());
    if (area.isEmpty() || !(sigma > 0) || image.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const std::array<int, 3> radii = boxRadii(sigma);
    const std::size_t stride = std::size_t(image.bytesPerLine());
    uint8_t* base = image.bits() + std::size_t(area.y()) * stride + std::size_t(area.x()) * 4;
    const int width = area.width();
    const int height = area.height();
    // Every pass runs down columns, which reads memory in order and vectorises; the row passes run on the area
    // turned on its side. Each pass reads clean input from the previous one's buffer.
    std::vector<uint32_t>& first = buffers.first;
    std::vector<uint32_t>& second = buffers.second;
    std::vector<uint32_t>& sums = buffers.sums;
    const std::size_t pixels = std::size_t(width) * std::size_t(height);
    buffers.recentPixels = std::max(buffers.recentPixels, pixels);
    if (++buffers.uses >= 64) {
        // Much more room than any recent blur needed: a larger canvas has gone away.
        if (first.capacity() > 2 * buffers.recentPixels) {
            first = std::vector<uint32_t>();
            second = std::vector<uint32_t>();
            sums = std::vector<uint32_t>();
        }
        buffers.uses = 0;
        buffers.recentPixels = pixels;
    }
    first.resize(pixels);
    second.resize(pixels);
    uint32_t* a = first.data();
    uint32_t* b = second.data();
    const auto bytesOf = [](uint32_t* p) { return reinterpret_cast<uint8_t*>(p); };
    // Turned: row x of the buffer is column x of the area.
    const std::size_t h = std::size_t(height);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(base + std::size_t(y) * stride);
        for (int x = 0; x < width; ++x)
            a[std::size_t(x) * h + std::size_t(y)] = row[x];
    }
    const std::size_t turnedStride = h * 4;
    columnPass(bytesOf(a), turnedStride, bytesOf(b), turnedStride, height * 4, width, radii[0], sums);
    columnPass(bytesOf(b), turnedStride, bytesOf(a), turnedStride, height * 4, width, radii[1], sums);
    columnPass(bytesOf(a), turnedStride, bytesOf(b), turnedStride, height * 4, width, radii[2], sums);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(base + std::size_t(y) * stride);
        for (int x = 0; x < width; ++x)
            row[x] = b[std::size_t(x) * h + std::size_t(y)];
    }
    const std::size_t packed = std::size_t(width) * 4;
    columnPass(base, stride, bytesOf(a), packed, width * 4, height, radii[0], sums);
    columnPass(bytesOf(a), packed, bytesOf(b), packed, width * 4, height, radii[1], sums);
    columnPass(bytesOf(b), packed, base, stride, width * 4, height, radii[2], sums);
}

} // namespace Blur

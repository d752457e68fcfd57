#include "blur.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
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

// One box pass over `count` pixels, read `inStride` and written `outStride` apart; outside is transparent.
void boxPass(const uint32_t* in, std::size_t inStride, uint32_t* out, std::size_t outStride, int count, int radius)
{
    const int width = 2 * radius + 1;
    int sum[4] = {0, 0, 0, 0};
    const auto add = [&](uint32_t px, int sign) {
        for (int c = 0; c < 4; ++c)
            sum[c] += sign * int((px >> (8 * c)) & 0xff);
    };
    for (int i = 0; i < std::min(radius, count); ++i)
        add(in[std::size_t(i) * inStride], 1);
    for (int i = 0; i < count; ++i) {
        const int entering = i + radius;
        const int leaving = i - radius - 1;
        if (entering < count)
            add(in[std::size_t(entering) * inStride], 1);
        if (leaving >= 0)
            add(in[std::size_t(leaving) * inStride], -1);
        uint32_t px = 0;
        for (int c = 0; c < 4; ++c)
            px |= uint32_t((sum[c] + width / 2) / width) << (8 * c);
        out[std::size_t(i) * outStride] = px;
    }
}

} // namespace

void gaussianLike(QImage& image, double sigma, QRect area)
{
    area = area.intersected(image.rect());
    if (area.isEmpty() || !(sigma > 0) || image.format() != QImage::Format_ARGB32_Premultiplied)
        return;
    const std::array<int, 3> radii = boxRadii(sigma);
    const int stride = int(image.bytesPerLine() / 4);
    auto* base = reinterpret_cast<uint32_t*>(image.bits()) + std::size_t(area.y()) * std::size_t(stride) + std::size_t(area.x());
    // Lines are copied out and blurred back in, so each pass reads clean input.
    static std::vector<uint32_t> line;
    static std::vector<uint32_t> scratch;
    const std::size_t longest = std::size_t(std::max(area.width(), area.height()));
    line.resize(longest);
    scratch.resize(longest);
    for (int y = 0; y < area.height(); ++y) {
        uint32_t* row = base + std::size_t(y) * std::size_t(stride);
        boxPass(row, 1, scratch.data(), 1, area.width(), radii[0]);
        boxPass(scratch.data(), 1, line.data(), 1, area.width(), radii[1]);
        boxPass(line.data(), 1, row, 1, area.width(), radii[2]);
    }
    for (int x = 0; x < area.width(); ++x) {
        uint32_t* column = base + x;
        boxPass(column, std::size_t(stride), scratch.data(), 1, area.height(), radii[0]);
        boxPass(scratch.data(), 1, line.data(), 1, area.height(), radii[1]);
        boxPass(line.data(), 1, column, std::size_t(stride), area.height(), radii[2]);
    }
}

} // namespace Blur

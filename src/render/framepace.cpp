#include "framepace.h"

#include <algorithm>
#include <cmath>

namespace {

// Frames measured before the HD rate is chosen, after the first few that fill the caches.
constexpr int warmFrames = 3;
constexpr int measuredFrames = 20;
// An HD frame may take at most this share of its interval: the rest is for putting it on the screen and for
// everything else the machine does.
constexpr double frameBudget = 0.5;

} // namespace

int FramePace::hdFrameInterval(double frameCostMs, double refreshRate, bool fillsWindow)
{
    // Previews and thumbnails keep 30 a second; only the sign that fills its window follows the display.
    if (!fillsWindow || !std::isfinite(frameCostMs) || frameCostMs < 0)
        return 33;
    const double refresh = std::isfinite(refreshRate) && refreshRate >= 20 && refreshRate <= 500 ? refreshRate : 60;
    for (int refreshes = 1; refreshes < 3; ++refreshes) {
        if (frameCostMs <= frameBudget * 1000 * refreshes / refresh)
            return int(std::lround(1000 * refreshes / refresh));
    }
    return int(std::lround(3000 / refresh));
}

bool FramePace::measure(double milliseconds, double refreshRate, bool fillsWindow)
{
    m_frameCosts.push_back(milliseconds);
    if (int(m_frameCosts.size()) != warmFrames + measuredFrames)
        return false;
    std::vector<double> costs(m_frameCosts.begin() + warmFrames, m_frameCosts.end());
    std::nth_element(costs.begin(), costs.begin() + costs.size() / 2, costs.end());
    const int interval = hdFrameInterval(costs[costs.size() / 2], refreshRate, fillsWindow);
    if (interval == m_hdInterval)
        return false;
    m_hdInterval = interval;
    return true;
}

/*
 * Reduces frame times to median, 95th percentile and maximum, and reads the process's peak memory
 * use.
 */
#include "framestatistics.h"

#include <sys/resource.h>

#include <algorithm>
#include <cmath>

FrameStatistics FrameStatistics::of(std::vector<double> samples)
{
    FrameStatistics stats;
    if (samples.empty())
        return stats;
    std::sort(samples.begin(), samples.end());
    const std::size_t n = samples.size();
    stats.medianMs = n % 2 ? samples[n / 2] : (samples[n / 2 - 1] + samples[n / 2]) / 2;
    // For 30 samples 28.5 rounds up to rank 29, which is index 28 of the sorted list.
    const auto rank = std::size_t(std::ceil(0.95 * double(n)));
    stats.p95Ms = samples[std::clamp<std::size_t>(rank, 1, n) - 1];
    stats.maxMs = samples.back();
    return stats;
}

double peakResidentMegabytes()
{
    rusage usage {};
    // A failed query is reported as 0.
    if (getrusage(RUSAGE_SELF, &usage) != 0)
        return 0;
    return double(usage.ru_maxrss) / 1024.0; // kilobytes on Linux
}

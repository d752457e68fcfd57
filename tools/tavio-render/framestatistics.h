#pragma once

#include <vector>

//! Summary of frame draw times in milliseconds.
struct FrameStatistics
{
    double medianMs = 0;
    double p95Ms = 0; //!< nearest rank
    double maxMs = 0;

    [[nodiscard]] static FrameStatistics of(std::vector<double> samples);
};

//! The process's peak resident set size so far, in megabytes.
[[nodiscard]] double peakResidentMegabytes();

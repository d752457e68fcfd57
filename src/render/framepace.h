#pragma once

#include "signoptions.h"

#include <vector>

//! How often a shown sign redraws: every 50 ms in LED mode; in HD mode every 33 ms, or one to three display
//! refreshes for a sign that fills at least half of its window, whichever is the shortest its measured frames fit.
//! Shared by every canvas of the app and the tool's window, so a sign plays at the same rate wherever it shows.
class FramePace
{
public:
    //! Milliseconds between frames of a sign in `mode`.
    [[nodiscard]] int interval(RenderMode mode) const { return mode == RenderMode::led ? 50 : m_hdInterval; }

    //! The interval an HD sign plays at, from the median time its frames take: the display's refresh interval
    //! or two or three of them, the shortest that leaves half of it for putting the frame on the screen. Only a
    //! sign that fills at least half of its window follows the display; any other keeps 33.
    [[nodiscard]] static int hdFrameInterval(double frameCostMs, double refreshRate, bool fillsWindow);

    //! Forgets the frames measured so far: what is drawn, or where, has changed.
    void restart() { m_frameCosts.clear(); }

    //! Counts one HD frame that took `milliseconds`; once enough are measured the HD interval is chosen again.
    //! Returns whether it changed.
    bool measure(double milliseconds, double refreshRate, bool fillsWindow);

private:
    int m_hdInterval = 33;
    std::vector<double> m_frameCosts;
};

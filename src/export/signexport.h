#pragma once

#include "exportformat.h"
#include "ledrenderer.h"

#include <QSize>
#include <QString>

#include <functional>
#include <optional>

//! A moving sign to be written to a file: which frames, how large and where.
struct ExportRequest
{
    LEDRenderer renderer;
    QSize points { 844, 390 };
    double scale = 1;
    double inset = 0;
    //! Seconds since 2001-01-01T00:00:00Z of the first frame.
    double startTime = 0;
    double duration = 4;
    double fps = 20;
    QString path;
    //! WebP only: 0...100 for lossy frames (absent: 82), or lossless.
    std::optional<int> quality;
    bool lossless = false;
};

struct ExportResult
{
    bool ok = false;
    bool cancelled = false;
    QString error;
    //! Something the user should know about a file that was written (an odd size padded); one line, or empty.
    QString note;
    int frames = 0;
    qint64 bytes = 0;
};

namespace SignExport {

inline constexpr double longestDuration = 120;
//! A GIF frame's delay is counted in hundredths of a second in 16 bits.
inline constexpr double longestGifFrame = 655.35;

//! What is wrong with a request before any frame is drawn; empty when it can run.
[[nodiscard]] QString validate(const ExportRequest& request);

//! The number of frames a request draws: its duration at its rate, at least one.
[[nodiscard]] int frameCount(const ExportRequest& request);

//! Draws every frame and writes the file, at `request.path` only once it is complete (a failed or cancelled
//! export leaves nothing behind). A path that is a symbolic link is written through: the file it names is
//! replaced, and the link stays. `progress(done, total)` is called after each frame; false cancels.
//! Runs on any thread: it draws with caches of its own.
ExportResult run(const ExportRequest& request, const std::function<bool(int, int)>& progress = {});

} // namespace SignExport

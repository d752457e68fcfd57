#include "exportcommand.h"
#include "motion.h"

#include "exporttiming.h"
#include "framecaches.h"
#include "ledoutput.h"
#include "signexport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <unistd.h>

namespace RenderCli {

namespace {

// A progress line for runs a person waits for: only on a terminal, only once a second has passed.
class ProgressLine
{
public:
    ProgressLine()
        : m_terminal(::isatty(STDERR_FILENO) == 1)
    {
        m_clock.start();
    }
    ~ProgressLine()
    {
        if (m_shown)
            std::fputc('\n', stderr);
    }

    bool operator()(int done, int total)
    {
        if (!m_terminal || m_clock.elapsed() < 1000 || (done < total && m_last.isValid() && m_last.elapsed() < 100))
            return true;
        m_last.start();
        m_shown = true;
        std::fprintf(stderr, "\rtavio-render: exporting %3d%% (%d of %d frames)", int(100.0 * done / total), done, total);
        std::fflush(stderr);
        return true;
    }

private:
    bool m_terminal;
    bool m_shown = false;
    QElapsedTimer m_clock;
    QElapsedTimer m_last;
};

int signalPipe[2] = { -1, -1 };

void onInterrupt(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

std::optional<CliError> exportSign(const RenderOptions& options, const LEDRenderer& renderer, double time)
{
    ExportRequest request;
    request.renderer = renderer;
    request.points = options.size;
    request.scale = options.scale;
    request.inset = options.inset;
    request.startTime = time;
    request.path = options.exportFile;
    request.fps = options.fps.value_or(Motion::framesPerSecond(renderer.look));
    FrameCaches caches;
    const auto geometry = ExportTiming::textGeometry(renderer.look, QSizeF(options.size), options.inset, caches);
    const auto pass = ExportTiming::passSeconds(renderer.look, geometry.block, geometry.area);
    if (options.loop && pass) {
        if (*pass > SignExport::longestDuration)
            return CliError { QStringLiteral("--loop: one pass of this sign lasts %1 s, more than the %2 s an export may last")
                                  .arg(*pass, 0, 'f', 1)
                                  .arg(SignExport::longestDuration) };
        const auto timing = ExportTiming::looping(*pass, request.fps);
        request.duration = timing.duration;
        request.fps = timing.fps;
    } else {
        request.duration = options.duration.value_or(
            ExportTiming::defaultSeconds(renderer.look, geometry.block, geometry.area, SignExport::longestDuration));
    }
    if (const QString problem = SignExport::validate(request); !problem.isEmpty())
        return CliError { QStringLiteral("--export %1").arg(problem) };
    ProgressLine progress;
    const ExportResult result = SignExport::run(request, [&](int done, int total) { return progress(done, total); });
    if (!result.ok)
        return CliError { result.error, 1 };
    return std::nullopt;
}

std::optional<CliError> playToLeds(const RenderOptions& options, const LEDRenderer& renderer)
{
    const auto destination = LedDestination::fromUrl(options.ledOut);
    if (const auto* error = std::get_if<QString>(&destination))
        return CliError { QStringLiteral("--led-out %1").arg(*error) };
    if (const auto problem = options.ledLayout.problem())
        return CliError { QStringLiteral("LED matrix: %1").arg(*problem) };

    LedOutput output(options.ledLayout, std::get<LedDestination>(destination));
    std::optional<CliError> failure;
    QObject::connect(&output, &LedOutput::failed, [&](const QString& message) {
        failure = CliError { QStringLiteral("--led-out %1").arg(message), 1 };
        QCoreApplication::exit(1);
    });
    // Ctrl+C (or a kill) ends the run with one black frame, so the panel is not left lit.
    if (::pipe(signalPipe) != 0)
        return CliError { QStringLiteral("cannot watch for Ctrl+C"), 1 };
    QSocketNotifier interrupted(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&interrupted, &QSocketNotifier::activated, [] { QCoreApplication::exit(0); });
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);

    const LedLayout layout = options.ledLayout;
    output.start([&](double t) { return matrixPicture(renderer, layout, t); },
        options.fps.value_or(Motion::framesPerSecond(renderer.look)));
    std::fprintf(stderr, "tavio-render: playing to %s, Ctrl+C ends\n", qPrintable(options.ledOut));
    QCoreApplication::exec();
    output.stop();
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    return failure;
}

} // namespace RenderCli

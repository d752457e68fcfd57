/*
 * Carries out three output modes for a sign renderer: an animation or video file, live frames for
 * a networked LED matrix, and a still picture of that matrix. Each entry point checks its options
 * before the real work starts and returns an error value, or nothing on success. The two
 * long-running modes install SIGINT and SIGTERM handlers for the run and put the default ones back
 * afterwards. The export polls a flag between frames, while live play sits in the Qt event loop
 * and is woken through a pipe.
 */
#include "exportcommand.h"
#include "motion.h"

#include "exporttiming.h"
#include "framecaches.h"
#include "imageoutput.h"
#include "ledoutput.h"
#include "signexport.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QMap>
#include <QPainter>
#include <QSaveFile>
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
    // The progress text is redrawn in place without a line end, so one is added here for later
    // messages to start on a fresh line.
    ~ProgressLine()
    {
        if (m_shown)
            std::fputc('\n', stderr);
    }

    // The result is true on every path, so drawing progress never cancels the export it is called
    // from.
    bool operator()(int done, int total)
    {
        // After the first second the line is redrawn at most every 100 ms. The last call, with
        // done equal to total, skips that limit so that the line ends at 100%.
        if (!m_terminal || m_clock.elapsed() < 1000 || (done < total && m_last.isValid() && m_last.elapsed() < 100))
            return true;
        m_last.start();
        m_shown = true;
        // The carriage return overwrites the previous text. The percentage is cut, not rounded: 45
        // of 120 frames is 37.5 and shows as 37.
        std::fprintf(
            stderr, "\rtavio-render: exporting %3d%% (%d of %d frames)", int(100.0 * done / total), done, total);
        std::fflush(stderr);
        return true;
    }

private:
    bool m_terminal;
    bool m_shown = false;
    QElapsedTimer m_clock;
    QElapsedTimer m_last;
};

// Read end first, write end second. It lives at file scope because a signal handler receives
// nothing but the signal number.
int signalPipe[2] = { -1, -1 };
// Zero means no signal yet; otherwise it holds the signal number, which later forms the exit
// status. This type may be written by a handler while ordinary code reads it.
volatile std::sig_atomic_t interruptedBy = 0;

void onExportInterrupt(int signal)
{
    interruptedBy = signal;
}

// Calling into Qt is not allowed in a signal handler, but write() is. The byte makes the pipe
// readable, and the notifier in playToLeds then ends the event loop.
void onInterrupt(int)
{
    const char byte = 1;
    [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
}

} // namespace

// Builds the whole request first, then lets SignExport judge it, so that a bad combination of
// options is reported before a frame is drawn.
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
    request.quality = options.quality;
    request.lossless = options.lossless;
    FrameCaches caches;
    const auto geometry = ExportTiming::textGeometry(renderer.look, QSizeF(options.size), options.inset, caches);
    const auto pass = ExportTiming::passSeconds(renderer.look, geometry.block, geometry.area);
    // Without a pass length --loop has no effect and the ordinary duration below applies. A pass
    // that is too long is refused, since a shortened one would not join up with its start.
    if (options.loop && pass) {
        if (*pass > SignExport::longestDuration)
            return CliError { QStringLiteral(
                "--loop: one pass of this sign lasts %1 s, more than the %2 s an export may last")
                                  .arg(*pass, 0, 'f', 1)
                                  .arg(SignExport::longestDuration) };
        // The loop timing supplies the frame rate as well as the duration, so the rate may differ
        // from the one requested.
        const auto timing = ExportTiming::looping(*pass, request.fps);
        request.duration = timing.duration;
        request.fps = timing.fps;
    } else {
        request.duration = options.duration.value_or(
            ExportTiming::defaultSeconds(renderer.look, geometry.block, geometry.area, SignExport::longestDuration));
    }
    if (const QString problem = SignExport::validate(request); !problem.isEmpty())
        return CliError { QStringLiteral("--export %1").arg(problem) };
    // Ctrl+C or a kill stops the export after the frame in hand, so its temporary file is removed.
    interruptedBy = 0;
    // Installed only after the flag is cleared, so a signal from here on is not wiped out.
    std::signal(SIGINT, onExportInterrupt);
    std::signal(SIGTERM, onExportInterrupt);
    std::optional<ExportResult> result;
    {
        // The inner scope destroys the progress line before the messages below are printed, which
        // gives them a line of their own.
        ProgressLine progress;
        // A false result asks the export to stop. Once a signal is recorded the progress line is
        // no longer redrawn.
        result = SignExport::run(
            request, [&](int done, int total) { return interruptedBy == 0 && progress(done, total); });
    }
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    // A signal that comes too late to stop the export leaves a good result, and that counts as
    // success. Otherwise the status is 128 plus the signal: 130 for SIGINT (2), 143 for SIGTERM
    // (15).
    if (interruptedBy != 0 && !result->ok)
        return CliError { QStringLiteral("interrupted; %1 was not written").arg(options.exportFile),
            128 + int(interruptedBy) };
    if (!result->ok)
        return CliError { result->error, 1 };
    if (!result->note.isEmpty())
        std::fprintf(stderr, "tavio-render: note: %s\n", qPrintable(result->note));
    return std::nullopt;
}

// Checks the address, then the layout, then the two together, and only afterwards opens the
// output. It blocks in the application's event loop until a signal or a failed output ends it.
std::optional<CliError> playToLeds(const RenderOptions& options, const LEDRenderer& renderer)
{
    const auto parsed = LedDestination::fromUrl(options.ledOut);
    if (!parsed)
        return CliError { QStringLiteral("--led-out %1").arg(parsed.error()) };
    const LedDestination& destination = *parsed;
    if (const auto problem = options.ledLayout.problem())
        return CliError { QStringLiteral("LED matrix: %1").arg(*problem) };
    if (const auto problem = destination.problemWith(options.ledLayout))
        return CliError { QStringLiteral("--led-out %1: %2").arg(options.ledOut, *problem) };
    double fps = options.fps.value_or(Motion::framesPerSecond(renderer.look));
    // The limit depends on the matrix size. A rate above it is lowered with a warning instead of
    // being refused.
    if (const double cap = destination.maxFramesPerSecond(options.ledLayout); fps > cap) {
        std::fprintf(stderr,
            "tavio-render: warning: --fps %s is more than a %dx%d matrix takes over this protocol; sending %s frames a "
            "second\n",
            qPrintable(QString::number(fps)), options.ledLayout.size.width(), options.ledLayout.size.height(),
            qPrintable(QString::number(cap)));
        fps = cap;
    }

    LedOutput output(options.ledLayout, destination);
    // Filled in by the handler below while the event loop runs. This value, not the loop's exit
    // code, is what the caller gets.
    std::optional<CliError> failure;
    QObject::connect(&output, &LedOutput::failed, [&](const QString& message) {
        failure = CliError { QStringLiteral("--led-out %1").arg(message), 1 };
        QCoreApplication::exit(1);
    });
    QObject::connect(&output, &LedOutput::sending, [&](const QString& address) {
        std::fprintf(
            stderr, "tavio-render: playing to %s (%s), Ctrl+C ends\n", qPrintable(options.ledOut), qPrintable(address));
    });
    QObject::connect(&output, &LedOutput::unreachable, [](const QString& message) {
        std::fprintf(stderr, "tavio-render: warning: %s; still trying\n", qPrintable(message));
    });
    // Ctrl+C (or a kill) ends the run with one black frame, so the panel is not left lit.
    if (::pipe(signalPipe) != 0)
        return CliError { QStringLiteral("cannot watch for Ctrl+C"), 1 };
    // Turns the handler's byte into an event, so that the exit call runs as ordinary code inside
    // the loop.
    QSocketNotifier interrupted(signalPipe[0], QSocketNotifier::Read);
    QObject::connect(&interrupted, &QSocketNotifier::activated, [] { QCoreApplication::exit(0); });
    // The pipe must exist before this point, because onInterrupt writes to it.
    std::signal(SIGINT, onInterrupt);
    std::signal(SIGTERM, onInterrupt);

    const LedLayout layout = options.ledLayout;
    const LedFrameStyle style = options.ledFrame;
    output.start([&](double t) { return matrixPicture(renderer, layout, t, style); }, fps);
    QCoreApplication::exec();
    // The signal handlers are still in place here, so a second Ctrl+C only writes another byte and
    // does not cut the shutdown short.
    output.stop();
    // The default handlers return before the pipe is closed, so that no handler writes to a closed
    // descriptor.
    std::signal(SIGINT, SIG_DFL);
    std::signal(SIGTERM, SIG_DFL);
    ::close(signalPipe[0]);
    ::close(signalPipe[1]);
    return failure;
}

// Enlarges each LED to a 12 by 12 pixel cell, so a 64x32 matrix becomes a 768x384 picture.
static QImage ledDots(const QImage& picture)
{
    constexpr int cell = 12;
    QImage image(picture.width() * cell, picture.height() * cell, QImage::Format_RGB32);
    image.fill(QColor(8, 8, 8));
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            const QColor colour = picture.pixelColor(x, y);
            // An LED that is off still shows as a dark dot, so the panel's grid can be counted.
            painter.setBrush(qGray(colour.rgb()) < 24 && colour.red() < 24 && colour.green() < 24 && colour.blue() < 24
                    ? QColor(34, 34, 34)
                    : colour);
            // A margin of 1.5 leaves a dot 9 pixels wide: the LED in column 2 spans 25.5 to 34.5.
            painter.drawEllipse(QRectF(x * cell + 1.5, y * cell + 1.5, cell - 3, cell - 3));
        }
    }
    return image;
}

// The same as text: LEDs that are off are one dotted pattern, lit ones round dots of zero length grouped by colour,
// so a 64x32 panel stays a few tens of kilobytes and the docs hold no binary pictures.
static QByteArray ledDotsSvg(const QImage& picture)
{
    // The view box counts in LEDs and only the outer size is multiplied by 12, so the coordinates
    // below are plain column and row numbers. The radius 0.375 equals 4.5 pixels, the same dot as
    // in ledDots.
    QByteArray svg = QStringLiteral(
        "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"%1\" height=\"%2\" viewBox=\"0 0 %3 %4\">\n"
        "<defs><pattern id=\"off\" width=\"1\" height=\"1\" patternUnits=\"userSpaceOnUse\">"
        "<circle cx=\"0.5\" cy=\"0.5\" r=\"0.375\" fill=\"#222\"/></pattern></defs>\n"
        "<rect width=\"%3\" height=\"%4\" fill=\"#080808\"/><rect width=\"%3\" height=\"%4\" fill=\"url(#off)\"/>\n")
                         .arg(picture.width() * 12)
                         .arg(picture.height() * 12)
                         .arg(picture.width())
                         .arg(picture.height())
                         .toUtf8();
    // One path per colour avoids repeating the stroke attributes for each LED. The map is sorted
    // by colour, so the same picture yields the same text.
    QMap<QRgb, QByteArray> dots;
    for (int y = 0; y < picture.height(); ++y) {
        for (int x = 0; x < picture.width(); ++x) {
            // Alpha is dropped so that pixels of equal colour share one key.
            const QRgb c = picture.pixel(x, y) & 0xffffff;
            if (qRed(c) < 24 && qGreen(c) < 24 && qBlue(c) < 24)
                continue;
            // The half steps put the dot in the middle of its cell: column 3, row 2 gives "M3.5
            // 2.5h0". The round caps of the zero-length line draw the dot.
            dots[c] += QStringLiteral("M%1.5 %2.5h0").arg(x).arg(y).toUtf8();
        }
    }
    for (auto it = dots.cbegin(); it != dots.cend(); ++it) {
        svg += QStringLiteral("<path stroke=\"%1\" stroke-width=\"0.75\" stroke-linecap=\"round\" d=\"")
                   .arg(QColor(it.key()).name())
                   .toUtf8();
        svg += it.value() + "\"/>\n";
    }
    return svg + "</svg>\n";
}

// SVG is written here as text; other names go through ImageOutput, which picks the format from the
// extension.
std::optional<CliError> writeLedPicture(const RenderOptions& options, const LEDRenderer& renderer, double time)
{
    if (const auto problem = options.ledLayout.problem())
        return CliError { QStringLiteral("LED matrix: %1").arg(*problem) };
    const QImage picture = matrixPicture(renderer, options.ledLayout, time, options.ledFrame);
    if (picture.isNull())
        return CliError { QStringLiteral("--led-picture: nothing to draw"), 1 };
    if (options.ledPicture.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        // The target is replaced only by a successful commit, so a failed write leaves an existing
        // file as it was.
        QSaveFile file(options.ledPicture);
        if (!file.open(QIODevice::WriteOnly) || file.write(ledDotsSvg(picture)) < 0 || !file.commit())
            return CliError { QStringLiteral("--led-picture %1: %2").arg(options.ledPicture, file.errorString()), 1 };
        return std::nullopt;
    }
    return ImageOutput::write(ledDots(picture), options.ledPicture);
}

} // namespace RenderCli

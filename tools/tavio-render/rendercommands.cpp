/*
 * Carries out one command from options that are already parsed, and returns the exit status of the
 * process. `run` answers help first, then has `prepare` settle the look, fonts, pictures and start
 * time, and hands the resulting PreparedSign to the helper of the command. Still frames and
 * measurements share one FrameCaches made in `run`, so work kept for one frame can serve the next.
 * Most helpers hand back an optional error that `run` prints and turns into a status, while `show`
 * supplies the status itself. Within `prepare` the overrides come before the fonts, because an
 * override can set or clear customFontID.
 */
#include "rendercommands.h"

#include "exportcommand.h"
#include "framecaches.h"
#include "framepattern.h"
#include "framestatistics.h"
#include "imageoutput.h"
#include "lookoverrides.h"
#include "motion.h"
#include "picturecache.h"
#include "pixelmask.h"
#include "referencetime.h"
#include "showwindow.h"
#include "signgeometry.h"

#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>

#include <nlohmann/json.hpp>

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

namespace RenderCli {

namespace {

// The length comes from the array, so a zero byte inside does not cut the line short. The flush
// puts the line out before anything else writes to the same descriptor.
void printLine(FILE* stream, const QByteArray& line)
{
    std::fwrite(line.constData(), 1, size_t(line.size()), stream);
    std::fputc('\n', stream);
    std::fflush(stream);
}

void warn(const QString& message)
{
    printLine(stderr, QStringLiteral("tavio-render: warning: %1").arg(message).toUtf8());
}

// --fps wins over the rate of the look. The look passed in has its overrides applied, so --set
// mode=... can change the default rate.
double frameRate(const RenderOptions& options, const SignLook& look)
{
    return options.fps.value_or(Motion::framesPerSecond(look));
}

// libpng reports a broken picture on standard error by itself, past Qt's logging; the tool's own warning says it
// once. Nothing else runs while a run is being prepared, so standard error can be set aside for the decode.
QImage decodedQuietly(const QByteArray& bytes)
{
    // Text still buffered has to leave before descriptor 2 is swapped, or it would end up in
    // /dev/null.
    std::fflush(stderr);
    const int saved = ::dup(STDERR_FILENO);
    const int sink = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
    // Both calls must have worked: without the saved copy the redirection could not be undone. If
    // either failed, the picture is decoded with standard error left as it is.
    if (saved >= 0 && sink >= 0)
        ::dup2(sink, STDERR_FILENO);
    QImage image = PictureCache::decoded(bytes);
    // Flushed while descriptor 2 still points at the sink, so that buffered notes do not surface
    // after the restore below.
    std::fflush(stderr);
    if (saved >= 0 && sink >= 0)
        ::dup2(saved, STDERR_FILENO);
    if (sink >= 0)
        ::close(sink);
    if (saved >= 0)
        ::close(saved);
    return image;
}

// Three outcomes: no path is a success holding nothing, a file that cannot be read or is over the
// size limit is an error that ends the run, and a file that does not decode is a warning plus a
// success holding nothing. A usable picture is returned as its encoded bytes, not as the decoded
// image.
CliResult<std::optional<QByteArray>> readPicture(const QString& path, const QString& what)
{
    if (path.isEmpty())
        return std::optional<QByteArray>();
    auto bytes = LookOverrides::readFile(path, what, PictureCache::maxEncodedBytes);
    if (!bytes)
        return bytes.error();
    // Decoded the way frames decode it (scaled down when large), and kept decoded for them, so that frames never
    // decode it again.
    if (decodedQuietly(*bytes).isNull()) {
        warn(QStringLiteral("%1 \"%2\" is not a picture that can be decoded; it is left out").arg(what, path));
        return std::optional<QByteArray>();
    }
    return std::optional<QByteArray>(*bytes);
}

std::optional<CliError> writeFrames(const RenderOptions& options, const PreparedSign& sign, FrameCaches& caches)
{
    if (!options.frames)
        return ImageOutput::write(
            renderFrame(caches, sign.renderer, options.size, options.scale, sign.time, options.inset), options.out);
    // The pattern is parsed before any drawing, so a bad one fails with no file written. A write
    // that fails later stops the loop and leaves the earlier files in place.
    auto pattern = FramePattern::parse(options.out);
    if (!pattern)
        return pattern.error();
    const double fps = frameRate(options, sign.renderer.look);
    // Each time is computed from the start instead of being summed up, so rounding does not build
    // up: from time 100 at 20 frames per second, frame 3 is at 100.15. File numbers start at 0.
    for (int i = 0; i < *options.frames; ++i) {
        const QImage frame
            = renderFrame(caches, sign.renderer, options.size, options.scale, sign.time + i / fps, options.inset);
        if (auto error = ImageOutput::write(frame, pattern->fileName(i)))
            return error;
    }
    return std::nullopt;
}

// Needs `measureFrames` to be set, which `checkCommand` ensures for this command. A sample covers
// clearing, painter setup and drawing, but not the allocation of the surface. Whatever the first
// frame adds to the caches counts in its own sample.
QByteArray measure(const RenderOptions& options, const PreparedSign& sign, FrameCaches& caches)
{
    const double interval = sign.renderer.look.mode == RenderMode::led ? 0.05 : 1.0 / 30;
    // Rounded up so that a fractional canvas is covered whole: 845x391 points at scale 1.5 give
    // 1268x587 pixels. `checkCommand` rounds the same way when it checks the limits.
    const QSize pixels(
        int(std::ceil(options.size.width() * options.scale)), int(std::ceil(options.size.height() * options.scale)));
    // One surface drawn over and over, as a canvas does.
    QImage surface(pixels, QImage::Format_ARGB32_Premultiplied);
    std::vector<double> samples;
    samples.reserve(std::size_t(*options.measureFrames));
    for (int i = 0; i < *options.measureFrames; ++i) {
        QElapsedTimer timer;
        timer.start();
        surface.fill(Qt::transparent);
        QPainter painter(&surface);
        painter.scale(options.scale, options.scale);
        sign.renderer.drawFrame(
            caches, painter, sign.time + i * interval, options.size.width(), options.size.height(), options.inset);
        // Ended inside the timed span, so that finishing the painter's work is part of the sample.
        painter.end();
        samples.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    const FrameStatistics stats = FrameStatistics::of(samples);
    nlohmann::ordered_json out;
    out["frames"] = *options.measureFrames;
    out["median_ms"] = stats.medianMs;
    out["p95_ms"] = stats.p95Ms;
    out["max_ms"] = stats.maxMs;
    out["peak_rss_mb"] = peakResidentMegabytes();
    return QByteArray::fromStdString(out.dump());
}

int show(const RenderOptions& options, const PreparedSign& sign)
{
    const auto screens = QGuiApplication::screens();
    // Parsing allows 0 to 64; the real upper bound is only known here, once the application has
    // its screens. With two screens, --screen 2 is answered with "there are 2 screens (0 to 1)".
    if (options.screen && *options.screen >= screens.size()) {
        const QString count = screens.size() == 1
            ? QStringLiteral("there is 1 screen (0)")
            : QStringLiteral("there are %1 screens (0 to %2)").arg(screens.size()).arg(screens.size() - 1);
        printLine(stderr, QStringLiteral("tavio-render: --screen %1: %2").arg(*options.screen).arg(count).toUtf8());
        return 2;
    }
    // Frames follow the wall clock, so live text shows the moment each frame is drawn.
    LEDRenderer renderer = sign.renderer;
    // Drops any offset that `prepare` derived from --clock.
    renderer.clockOffset = 0;
    ShowWindow window(std::move(renderer), options.inset);
    window.setTitle(QStringLiteral("Tavio"));
    if (options.screen)
        window.setScreen(screens.at(*options.screen));
    window.resize(options.size);
    if (options.fullscreen) {
        // Without a window manager nobody acts on the full-screen request, so the window takes the screen's
        // geometry itself as well.
        QScreen* screen = options.screen ? screens.at(*options.screen) : window.screen();
        // The geometry includes the screen's position on the desktop, so it also places the window
        // on the right screen. It replaces the size set from --size above.
        if (screen)
            window.setGeometry(screen->geometry());
        window.showFullScreen();
    } else {
        window.show();
    }
    return QGuiApplication::exec();
}

} // namespace

CliResult<PreparedSign> prepare(const RenderOptions& options, const ImportedFonts& importedFonts)
{
    // A --look file takes precedence over the template's look; with neither, the empty path makes
    // `loadLook` return the default look.
    auto look = options.startLook && options.lookFile.isEmpty() ? CliResult<SignLook>(*options.startLook)
                                                                : LookOverrides::loadLook(options.lookFile);
    if (!look)
        return look.error();
    auto changed = LookOverrides::applyOverrides(*look, options.overrides);
    if (!changed)
        return changed.error();
    PreparedSign sign;
    sign.renderer.look = *changed;
    // Imported fonts are registered only when the look names one, so plain renders touch no data folder.
    if (sign.renderer.look.customFontID && importedFonts)
        importedFonts(options.dataDir);
    auto overlay = readPicture(options.overlayFile, QStringLiteral("overlay picture"));
    if (!overlay)
        return overlay.error();
    sign.renderer.overlayImageData = *overlay;
    auto background = readPicture(options.backgroundFile, QStringLiteral("background picture"));
    if (!background)
        return background.error();
    sign.renderer.backgroundImageData = *background;
    // The clock is read once, so all frames of the run and the offset below count from the same
    // moment.
    sign.time = options.time.value_or(ReferenceTime::now());
    // Kept as a difference so that live text runs on with the frames: --time 100 with --clock 160
    // gives 60, and the frame at 101 then stands for the moment 161.
    if (options.clock)
        sign.renderer.clockOffset = *options.clock - sign.time;
    return sign;
}

QByteArray maskJson(const SignLook& look, bool withPoints)
{
    // Indexed by the value of ScriptClass, so the order must match the enumeration and a new case
    // there needs a name here.
    static const char* const scriptNames[] = { "none", "han", "kana", "hangul", "complex" };
    const QString text = SignGeometry::shownText(look);
    const ScriptClass script = classifyScript(text);
    const int rows = ledRowCount(look, script);
    const PixelMask& mask = maskFor(look, text, rows);
    nlohmann::ordered_json out;
    out["script"] = scriptNames[int(script)];
    out["rows"] = mask.height;
    out["columns"] = mask.width;
    out["threshold"] = int(mask.threshold);
    out["lit"] = mask.litPoints.size();
    out["coloured"] = mask.colouredPoints.size();
    out["key"] = maskCacheKey(look, text, rows).toStdString();
    if (withPoints) {
        // Made an array explicitly, so that a mask without lit points prints [] and not null. Each
        // point becomes an [x, y] pair.
        auto points = nlohmann::ordered_json::array();
        for (const QPoint& p : mask.litPoints)
            points.push_back({ p.x(), p.y() });
        out["points"] = std::move(points);
    }
    return QByteArray::fromStdString(out.dump());
}

int run(const RenderOptions& options, const ImportedFonts& importedFonts)
{
    const auto fail = [](const CliError& error) {
        printLine(stderr, QStringLiteral("tavio-render: %1").arg(error.message).toUtf8());
        return error.status;
    };
    // Answered before `prepare`, so help needs no readable look or picture.
    if (options.command == RenderOptions::Command::help) {
        if (auto error = ImageOutput::toStandardOutput(usage().toUtf8()))
            return fail(*error);
        return 0;
    }
    auto prepared = prepare(options, importedFonts);
    if (!prepared)
        return fail(prepared.error());
    const PreparedSign& sign = *prepared;
    // The tool's own caches, sized for the pixels of its canvas as a screen of that pixel ratio would be.
    FrameCaches caches(FrameCaches::defaultBudget(options.scale));
    std::optional<CliError> failure;
    switch (options.command) {
    case RenderOptions::Command::help:
        break;
    case RenderOptions::Command::writeFrame:
    case RenderOptions::Command::writeFrames:
        failure = writeFrames(options, sign, caches);
        break;
    case RenderOptions::Command::printMask:
        failure = ImageOutput::toStandardOutput(maskJson(sign.renderer.look, options.points) + '\n');
        break;
    case RenderOptions::Command::measure:
        failure = ImageOutput::toStandardOutput(measure(options, sign, caches) + '\n');
        break;
    case RenderOptions::Command::show:
        // Returns the status of the event loop directly; the caches made above are not passed to
        // the window.
        return show(options, sign);
    case RenderOptions::Command::exportFile:
        failure = exportSign(options, sign.renderer, sign.time);
        break;
    case RenderOptions::Command::ledOut:
        // Takes no start time, because its frames follow the clock; `checkCommand` refuses --time
        // with --led-out.
        failure = playToLeds(options, sign.renderer);
        break;
    case RenderOptions::Command::ledPicture:
        failure = writeLedPicture(options, sign.renderer, sign.time);
        break;
    }
    if (failure)
        return fail(*failure);
    return 0;
}

} // namespace RenderCli

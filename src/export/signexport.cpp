/*
 * Turns an export request into a finished file. run validates the request, draws each frame with
 * renderFrame and hands it to the encoder for the format, which writes to a temporary file in the
 * target's folder. Only after the encoder has finished and been destroyed is that file renamed to
 * the target. Until then, each early return lets the temporary file delete itself. Failures come
 * back as a message in the result.
 */
#include "signexport.h"

#include "framecaches.h"
#include "frameencoder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryFile>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>

#include <sys/stat.h>

namespace SignExport {

// Checks run in order and the first problem is the one reported. The format comes first because
// later limits depend on it.
QString validate(const ExportRequest& request)
{
    const auto format = exportFormatForPath(request.path);
    if (!format)
        return QStringLiteral("%1: unknown kind of file; use .gif, .webp, .mp4 or .webm").arg(request.path);
    // Written as a negated comparison so that NaN is refused as well; the rate and scale checks do
    // the same.
    if (!(request.duration > 0))
        return QStringLiteral("the duration must be more than 0 seconds");
    if (request.duration > longestDuration)
        return QStringLiteral("the duration is at most %1 seconds").arg(longestDuration);
    if (!(request.fps > 0))
        return QStringLiteral("the frame rate must be more than 0");
    // With the limit at 655.35 s, the message gives 0.00153 as the lowest rate.
    if (*format == ExportFormat::gif && 1 / request.fps > longestGifFrame)
        return QStringLiteral("a GIF frame lasts at most %1 s: the frame rate must be at least %2")
            .arg(longestGifFrame)
            .arg(1 / longestGifFrame, 0, 'g', 3);
    if (request.quality && (*format != ExportFormat::webp || *request.quality < 0 || *request.quality > 100))
        return *format != ExportFormat::webp ? QStringLiteral("a quality only goes with WebP")
                                             : QStringLiteral("the quality is from 0 to 100");
    if (request.lossless && *format != ExportFormat::webp)
        return QStringLiteral("lossless only goes with WebP (GIF is always exact)");
    if (request.fps > maximumFrameRate(*format))
        return QStringLiteral("%1 plays at most %2 frames per second")
            .arg(exportFormatName(*format))
            .arg(maximumFrameRate(*format));
    if (request.points.isEmpty() || !(request.scale > 0))
        return QStringLiteral("the picture size is empty");
    // Rounded up as in run, but kept as double so that a huge scale is refused before any
    // conversion to int. For 844 points, scale 9.7 gives 8187 pixels and passes, while 9.71 gives
    // 8196 and is refused.
    const double width = std::ceil(request.points.width() * request.scale);
    const double height = std::ceil(request.points.height() * request.scale);
    if (width > 8192 || height > 8192)
        return QStringLiteral("an exported picture is at most 8192 pixels a side");
    return {};
}

int frameCount(const ExportRequest& request)
{
    // 4 s at 20 frames per second gives 80 frames; 0.01 s at 20 rounds to 0 and is raised to 1.
    return std::max(1, int(std::lround(request.duration * request.fps)));
}

ExportResult run(const ExportRequest& request, const std::function<bool(int, int)>& progress)
{
    ExportResult result;
    result.error = validate(request);
    if (!result.error.isEmpty())
        return result;
    // validate has already refused a path without a known format, so the optional holds a value
    // here.
    const ExportFormat format = *exportFormatForPath(request.path);

    // Written beside the target and renamed over it at the end, so no half-written file ever has its name. A
    // link is followed to the file it names, so the link itself is kept.
    QFileInfo target(request.path);
    // Follows one link at a time, and the hop limit ends a chain that loops back on itself.
    for (int hops = 0; target.isSymLink() && hops < 40; ++hops)
        target = QFileInfo(target.symLinkTarget());
    if (target.isSymLink()) {
        result.error = QStringLiteral("%1: too many levels of symbolic links").arg(request.path);
        return result;
    }
    if (target.isDir()) {
        result.error = QStringLiteral("%1 is a folder").arg(request.path);
        return result;
    }
    // The same folder means the same file system, which rename needs to replace the target in one
    // step.
    QTemporaryFile temporary(
        target.absoluteDir().filePath(QStringLiteral(".%1-XXXXXX.%2").arg(target.completeBaseName(), target.suffix())));
    if (!temporary.open()) {
        result.error = QStringLiteral("%1: %2").arg(request.path, temporary.errorString());
        return result;
    }
    const QString temporaryPath = temporary.fileName();
    // Closed but not removed: the encoder opens the file again by its name.
    temporary.close();

    const int total = frameCount(request);
    // Caches of its own: an export may run on any thread beside the screens' drawing.
    FrameCaches caches(FrameCaches::defaultBudget(request.scale));
    auto encoder = FrameEncoder::create(format);
    // An explicit "nothing" asks for lossless. When neither choice was made, setQuality is not
    // called and m_qualitySet stays false, so the two cases remain distinct.
    if (request.lossless)
        encoder->setQuality(std::nullopt);
    else if (request.quality)
        encoder->setQuality(*request.quality);
    const QSize pixels(int(std::ceil(request.points.width() * request.scale)),
        int(std::ceil(request.points.height() * request.scale)));
    if ((format == ExportFormat::mp4 || format == ExportFormat::webm) && (pixels.width() % 2 || pixels.height() % 2)) {
        result.note = QStringLiteral("%1x%2 is padded to %3x%4 (the edge repeated), since 4:2:0 video needs even sides")
                          .arg(pixels.width())
                          .arg(pixels.height())
                          .arg(pixels.width() + pixels.width() % 2)
                          .arg(pixels.height() + pixels.height() % 2);
    }
    bool ok = encoder->open(temporaryPath, pixels, request.fps);
    for (int frame = 0; ok && frame < total; ++frame) {
        // Computed from the frame number rather than by adding a step each time, so rounding
        // errors do not build up.
        const double t = request.startTime + frame / request.fps;
        ok = encoder->addFrame(renderFrame(caches, request.renderer, request.points, request.scale, t, request.inset));
        if (ok && progress && !progress(frame + 1, total)) {
            result.cancelled = true;
            result.error = QStringLiteral("cancelled");
            // The encoder is declared after the temporary file, so it is destroyed first and lets
            // go of the file before that is deleted.
            return result;
        }
        result.frames = frame + 1;
    }
    // Skipped after a failed frame, since a failed encoder may only be destroyed.
    ok = ok && encoder->finish();
    if (!ok) {
        result.error = QStringLiteral("%1: %2").arg(request.path, encoder->error());
        return result;
    }
    // Releases the encoder's hold on the file before its permissions change and it is renamed.
    encoder.reset();
    // A temporary file is private to its owner; the export gets the permissions any new file would.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(QFile::encodeName(temporaryPath).constData(), 0666 & ~mask);
    // An existing target is replaced. On failure the temporary file still has its own name and is
    // deleted on return.
    if (std::rename(
            QFile::encodeName(temporaryPath).constData(), QFile::encodeName(target.absoluteFilePath()).constData())
        != 0) {
        result.error = QStringLiteral("%1: %2").arg(request.path, QString::fromLocal8Bit(std::strerror(errno)));
        return result;
    }
    // The temporary name no longer exists, so there is nothing left to remove.
    temporary.setAutoRemove(false);
    result.ok = true;
    result.bytes = QFileInfo(target.absoluteFilePath()).size();
    return result;
}

} // namespace SignExport

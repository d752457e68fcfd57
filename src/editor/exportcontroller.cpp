/*
 * Runs one export at a time on a worker thread and reports it on the main thread. start builds and
 * checks a self-contained request, then launches the worker, which shares only the atomics and the
 * result object with the controller and never touches the controller itself. A timer turns the
 * frame counter into progress, and the thread's finished signal leads to done, which clears the
 * state and announces the outcome.
 */
#include "exportcontroller.h"

#include "exporttiming.h"
#include "framecaches.h"
#include "motion.h"
#include "notices.h"
#include "signdocument.h"
#include "signsettings.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QThread>

ExportController::ExportController(QObject* parent)
    : QObject(parent)
{
    // Progress is sampled ten times a second rather than signalled per frame, which keeps the
    // worker free of calls into the main thread.
    m_poll.setInterval(100);
    connect(&m_poll, &QTimer::timeout, this, &ExportController::poll);
}

ExportController::~ExportController()
{
    if (m_thread) {
        // The flag must be set before waiting, or closing would block for the rest of the export.
        // A running QThread must not be deleted, hence the wait.
        m_cancel->store(true);
        m_thread->wait();
        delete m_thread;
    }
}

void ExportController::setSettings(SignSettings* settings)
{
    if (m_settings == settings)
        return;
    m_settings = settings;
    Q_EMIT settingsChanged();
}

QStringList ExportController::nameFilters() const
{
    return { QStringLiteral("Animated GIF (*.gif)"), QStringLiteral("Animated WebP (*.webp)"),
        QStringLiteral("MP4 video (*.mp4)") };
}

// Copies the look and both pictures into the request, so later edits do not reach a running
// export. The text is measured at the export's own canvas size, since the default duration depends
// on that geometry.
ExportRequest ExportController::requestFor(const SignSettings& settings, const QString& path, double now)
{
    ExportRequest request;
    request.renderer = LEDRenderer { settings.document().look(), settings.document().overlayImageData(),
        settings.document().backgroundImageData() };
    request.points = exportPoints;
    request.startTime = now;
    request.path = path;
    request.fps = Motion::framesPerSecond(settings.document().look());
    FrameCaches caches;
    const auto geometry = ExportTiming::textGeometry(settings.document().look(), QSizeF(exportPoints), 0, caches);
    request.duration = ExportTiming::defaultSeconds(
        settings.document().look(), geometry.block, geometry.area, SignExport::longestDuration);
    return request;
}

void ExportController::start(const QUrl& file, const QString& nameFilter)
{
    // isExporting follows m_thread, so a second start during a run is ignored.
    if (m_thread || !m_settings)
        return;
    QString path = file.isLocalFile() ? file.toLocalFile() : file.toString();
    if (!exportFormatForPath(path)) {
        // Picks the first lower-case extension in the filter: "Animated WebP (*.webp)" yields
        // ".webp", so "sign" becomes "sign.webp".
        static const QRegularExpression extension(QStringLiteral("\\*(\\.[a-z0-9]+)"));
        const auto match = extension.match(nameFilter);
        path += match.hasMatch() ? match.captured(1) : QStringLiteral(".gif");
    }
    const ExportRequest request = requestFor(*m_settings, path, Motion::referenceSecondsNow());
    // Checked before any state changes, so a refused request leaves no thread or progress to undo.
    if (const QString problem = SignExport::validate(request); !problem.isEmpty()) {
        m_settings->notices().setStatusMessage(QStringLiteral("Export failed: %1").arg(problem));
        return;
    }
    m_fileName = QFileInfo(path).fileName();
    m_done->store(0);
    m_total->store(SignExport::frameCount(request));
    m_cancel->store(false);
    // The worker gets copies of the shared pointers, which keep these objects alive independently
    // of the controller's members.
    m_result = std::make_shared<ExportResult>();
    auto done = m_done;
    auto cancel = m_cancel;
    auto result = m_result;
    m_thread = QThread::create([request, done, cancel, result] {
        *result = SignExport::run(request, [&](int frames, int) {
            // Returning false asks the export to stop, so a cancel takes effect at the next
            // progress call.
            done->store(frames);
            return !cancel->load();
        });
    });
    // The controller is the receiver, so done is queued to its thread. Connecting before the start
    // means even a very short run is noticed.
    connect(m_thread, &QThread::finished, this, &ExportController::done);
    m_progress = 0;
    Q_EMIT progressChanged();
    Q_EMIT isExportingChanged();
    m_thread->start(QThread::LowPriority);
    m_poll.start();
}

void ExportController::cancel()
{
    m_cancel->store(true);
}

void ExportController::poll()
{
    // The floor of 1 prevents a division by zero; 30 of 120 frames gives 0.25.
    const int total = std::max(1, m_total->load());
    const double progress = double(m_done->load()) / total;
    if (progress != m_progress) {
        m_progress = progress;
        Q_EMIT progressChanged();
    }
}

void ExportController::done()
{
    m_poll.stop();
    m_thread->deleteLater();
    // Cleared before the signals below, so listeners see isExporting as false and may start
    // another export.
    m_thread = nullptr;
    // Reading without a lock works because the worker has finished writing. The copy stays intact
    // if a listener starts a new run and replaces m_result.
    const ExportResult result = *m_result;
    m_progress = 0;
    Q_EMIT progressChanged();
    Q_EMIT isExportingChanged();
    // A cancelled run shows no notice but still emits finished.
    if (m_settings && !result.cancelled)
        m_settings->notices().setStatusMessage(result.ok ? QStringLiteral("Exported %1.").arg(m_fileName)
                                                         : QStringLiteral("Export failed: %1").arg(result.error));
    Q_EMIT finished(result.ok);
}

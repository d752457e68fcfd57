// What it costs to play a sign full screen, against what it costs to put the same pixels on this screen.
// Run under an X server of the size to measure, for example
//   xvfb-run -s "-screen 0 1920x1080x24" build/release/bench/bench_play
// For the default, the heavy LED and the heavy HD look it measures in one run, each over the same wall time:
//   (a) process CPU time per second of SignView playing full screen in SignWindow,
//   (b) the same for a bare QRasterWindow that fills and flushes its whole surface at the sign's frame rate,
//   (c) the look's median frame time from `tavio-render --measure` at the screen's size,
// and reports the target a <= b + 1.5 x (fps x c) beside them, with the resident memory while playing.
// TAVIO_RENDER names another tavio-render to take (c) from, for comparing two builds.
#include "benchmain.h"
#include "lookjson.h"
#include "scenegraphbackend.h"
#include "testlaunch.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QRasterWindow>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>

#include <sys/resource.h>

#include <cmath>
#include <cstdio>

void qml_register_types_Tavio_App();
void qml_register_types_Tavio_Controls();
void qml_register_types_Tavio_Render();
void qml_register_types_Tavio_Play();

namespace {

constexpr int settleMs = 1500;
constexpr int measureMs = 5000;

enum class Kind { defaultLook, heavyLED, heavyHD };

// The heavy looks of the frame benchmark.
SignLook lookOf(Kind kind)
{
    SignLook look = SignLook::defaultLook();
    if (kind == Kind::defaultLook)
        return look;
    look.text = QStringLiteral("Heavy sign tonight!!");
    look.textPalette = TextPalette::rainbow;
    look.glowing = true;
    look.shadow = true;
    look.backgroundStyle = BackgroundStyle::starWars;
    look.backgroundMotion = BackgroundMotion::floatingBlobs;
    look.overlay = OverlayStyle::vignette;
    look.frame = FrameStyle::rainbow;
    look.mode = kind == Kind::heavyHD ? RenderMode::hd : RenderMode::led;
    return look;
}

double processCpuSeconds()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
        + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

double residentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

struct Measured
{
    double cores = 0;
    double fps = 0;
    double residentMB = 0;
};

// Settles, then measures CPU per wall second and frames per second over the same span.
template <typename FrameCounter> Measured measure(FrameCounter&& frames)
{
    runFor(settleMs);
    const int startFrames = frames();
    const double startCpu = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(measureMs);
    const double seconds = double(wall.nsecsElapsed()) / 1e9;
    return { (processCpuSeconds() - startCpu) / seconds, (frames() - startFrames) / seconds, residentMegabytes() };
}

Measured playSignView(const SignLook& look)
{
    QTemporaryDir dir;
    Launch launch(dir.path());
    launch.document->setLook(look);
    launch.settings->setHasSeenLockHint(true);
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    component.setData("import Tavio.Play\nSignWindow { visible: settings.isShowingSign }", QUrl());
    std::unique_ptr<QObject> object(component.createWithInitialProperties(
        { { QStringLiteral("settings"), QVariant::fromValue(launch.settings.get()) },
            { QStringLiteral("document"), QVariant::fromValue(launch.document.get()) } }));
    auto* window = qobject_cast<QQuickWindow*>(object.get());
    if (!window)
        qFatal("%s", qPrintable(component.errorString()));
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] { ++frames; });
    launch.settings->setIsShowingSign(true);
    const Measured result = measure([&] { return frames; });
    launch.settings->setIsShowingSign(false);
    return result;
}

// The least a frame costs on this screen: the whole surface filled and flushed.
class FillWindow : public QRasterWindow
{
public:
    int frames = 0;

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.fillRect(QRect(QPoint(), size()), (frames++ % 2) ? QColor(20, 20, 20) : QColor(30, 30, 30));
    }
};

Measured playBareWindow(int intervalMs)
{
    FillWindow window;
    window.setGeometry(QGuiApplication::primaryScreen()->geometry());
    window.showFullScreen();
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, &window, [&] { window.update(); });
    timer.start(intervalMs);
    return measure([&] { return window.frames; });
}

double medianFrameMs(const SignLook& look, QSize size)
{
    QTemporaryDir dir;
    const QString lookFile = dir.filePath(QStringLiteral("look.json"));
    QFile file(lookFile);
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    file.write(LookJson::encodeBytes(look).value_or(QByteArray()));
    file.close();
    QProcess tool;
    const QString binary = qEnvironmentVariable("TAVIO_RENDER", QStringLiteral(TAVIO_RENDER_BINARY));
    tool.start(binary,
        { QStringLiteral("--look"), lookFile, QStringLiteral("--size"),
            QStringLiteral("%1x%2").arg(size.width()).arg(size.height()), QStringLiteral("--measure"),
            QStringLiteral("100") });
    if (!tool.waitForFinished(120000) || tool.exitCode() != 0)
        return -1;
    return QJsonDocument::fromJson(tool.readAllStandardOutput())
        .object()
        .value(QStringLiteral("median_ms"))
        .toDouble(-1);
}

void playCost(benchmark::State& state, Kind kind)
{
    const SignLook look = lookOf(kind);
    const QSize size = QGuiApplication::primaryScreen()->geometry().size();
    for (auto _ : state) {
        const Measured sign = playSignView(look);
        // The bare window flushes as often as the sign did.
        const int intervalMs = sign.fps > 1 ? int(std::lround(1000 / sign.fps)) : 50;
        const Measured bare = playBareWindow(intervalMs);
        const double frameMs = medianFrameMs(look, size);
        const double target = bare.cores + 1.5 * sign.fps * frameMs / 1000;
        state.SetIterationTime(measureMs / 1000.0);
        state.counters["a_signview_cores"] = sign.cores;
        state.counters["b_bare_cores"] = bare.cores;
        state.counters["c_frame_ms"] = frameMs;
        state.counters["fps"] = sign.fps;
        state.counters["bare_fps"] = bare.fps;
        state.counters["target_cores"] = target;
        state.counters["within"] = sign.cores <= target ? 1 : 0;
        state.counters["a_over_b"] = bare.cores > 0 ? sign.cores / bare.cores : 0;
        state.counters["a_over_target"] = target > 0 ? sign.cores / target : 0;
        state.counters["rss_mb"] = sign.residentMB;
    }
    state.SetLabel(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
}

} // namespace

const benchmain::Registration registration({
    .application = benchmain::Application::gui,
    .setUp =
        [] {
            const SceneGraphBackend backend = chooseSceneGraphBackend();
            std::printf("scene graph backend: %s\n",
                backend == SceneGraphBackend::software          ? "software"
                    : backend == SceneGraphBackend::environment ? "QT_QUICK_BACKEND"
                                                                : "default");
            qml_register_types_Tavio_App();
            qml_register_types_Tavio_Controls();
            qml_register_types_Tavio_Render();
            qml_register_types_Tavio_Play();
            benchmark::RegisterBenchmark("play/default", playCost, Kind::defaultLook)->UseManualTime()->Iterations(1);
            benchmark::RegisterBenchmark("play/heavyLED", playCost, Kind::heavyLED)->UseManualTime()->Iterations(1);
            benchmark::RegisterBenchmark("play/heavyHD", playCost, Kind::heavyHD)->UseManualTime()->Iterations(1);
            return true;
        },
});

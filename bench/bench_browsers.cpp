// The Templates tab against the Create tab in one run, at 430x932 in a real window (run under xvfb-run; set
// QT_SCALE_FACTOR=2 for a device pixel ratio of 2). With 80 gallery entries of other users:
// - CPU time per second of the Create tab standing, then of the Templates tab standing on its first screen
//   after it was scrolled from top to bottom in 5 s, and their ratio;
// - the frame times of that scroll (the times between presented frames, while every tick moves the list);
// - the process's peak resident memory at the end.
// And the window dragged from 430 to 1920 points wide on each browsing tab and the Create tab, beside a bare
// window dragged the same way: the frame times of the drag (target: p99 under 33 ms).
#include "benchmain.h"
#include "browserseed.h"
#include "qmlmodules.h"
#include "scenegraphbackend.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <ctime>
#include <memory>
#include <vector>

namespace {

double processCpuSeconds()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

double peakResidentMegabytes()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').first().toDouble() / 1024.0;
    }
    return -1;
}

void runFor(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, &loop, &QEventLoop::quit);
    loop.exec();
}

// CPU seconds per wall second while the event loop runs undisturbed.
double standingCpu(int milliseconds)
{
    const double before = processCpuSeconds();
    QElapsedTimer wall;
    wall.start();
    runFor(milliseconds);
    return (processCpuSeconds() - before) / (double(wall.nsecsElapsed()) * 1e-9);
}

double percentile(std::vector<double> values, double p)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const size_t at = std::min(values.size() - 1, size_t(std::lround(p * double(values.size() - 1))));
    return values[at];
}

struct Screen
{
    QTemporaryDir standard;
    std::unique_ptr<BrowserLaunch> launch;
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
    QQuickItem* list = nullptr;

    Screen()
    {
        qputenv("TAVIO_DATA_DIR", standard.path().toLocal8Bit());
        launch = std::make_unique<BrowserLaunch>();
        seedBrowsers(*launch, 80, 12);
        launch->provideTo(engine);
        engine.addImportPath(QStringLiteral("qrc:/"));
        engine.setInitialProperties({ { QStringLiteral("settings"), QVariant::fromValue(launch->settings.get()) },
            { QStringLiteral("document"), QVariant::fromValue(launch->document.get()) },
            { QStringLiteral("notices"), QVariant::fromValue(launch->notices.get()) },
            { QStringLiteral("gallerySession"), QVariant::fromValue(launch->gallerySession.get()) } });
        engine.loadData(R"(
            import QtQuick
            import Tavio.App
            import Tavio.Controls
            import Tavio.Shell
            Window {
                id: window
                required property SignSettings settings
                required property SignDocument document
                required property Notices notices
                required property GallerySession gallerySession
                width: 430
                height: 932
                visible: true
                color: Theme.background
                EditorView {
                    anchors.fill: parent
                    settings: window.settings
                    document: window.document
                    notices: window.notices
                    gallerySession: window.gallerySession
                }
            }
        )");
        window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        if (window)
            list = window->findChild<QQuickItem*>(QStringLiteral("templateList"));
    }
};

std::unique_ptr<Screen> screen;

void BM_TemplatesTab(benchmark::State& state)
{
    if (!screen || !screen->window || !screen->list) {
        state.SkipWithError("the root screen did not load");
        return;
    }
    SignSettings& settings = *screen->launch->settings;
    QQuickItem* list = screen->list;
    for (auto _ : state) {
        settings.setSelectedTab(RootTab::create);
        runFor(2000); // the appearance refresh and first frames settle
        const double create = standingCpu(10000);

        settings.setSelectedTab(RootTab::templates);
        runFor(1000);
        std::vector<double> frames;
        QElapsedTimer sinceFrame;
        const auto swapped = QObject::connect(screen->window, &QQuickWindow::frameSwapped, list, [&] {
            if (sinceFrame.isValid())
                frames.push_back(double(sinceFrame.nsecsElapsed()) * 1e-6);
            sinceFrame.start();
        });
        const double end = list->property("contentHeight").toDouble() - list->height();
        QElapsedTimer scroll;
        scroll.start();
        QEventLoop loop;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(16);
        QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
            const double f = std::min(1.0, double(scroll.elapsed()) / 5000.0);
            list->setProperty("contentY", f * end);
            if (f >= 1.0)
                loop.quit();
        });
        tick.start();
        loop.exec();
        tick.stop();
        QObject::disconnect(swapped);
        list->setProperty("contentY", 0.0);
        runFor(1000);
        const double templates = standingCpu(10000);

        state.counters["create_cpu_per_s"] = create;
        state.counters["templates_cpu_per_s"] = templates;
        state.counters["templates_over_create"] = create > 0 ? templates / create : 0;
        state.counters["scroll_frames"] = double(frames.size());
        state.counters["frame_p50_ms"] = percentile(frames, 0.5);
        state.counters["frame_p90_ms"] = percentile(frames, 0.9);
        state.counters["frame_p99_ms"] = percentile(frames, 0.99);
        state.counters["frame_max_ms"] = percentile(frames, 1.0);
        state.counters["frames_over_33ms"]
            = double(std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 33; }));
        state.counters["peak_rss_mb"] = peakResidentMegabytes();
        state.counters["dpr"] = screen->window->effectiveDevicePixelRatio();
    }
}
BENCHMARK(BM_TemplatesTab)->Iterations(1)->Unit(benchmark::kSecond);

// A drag of the window's edge from 430 to 1920 points wide in 3 s (and the height from 800 to 1080), one step
// per 16 ms tick: the times between presented frames. `frames` collects them; the window ends at 430x932.
std::vector<double> scriptedResize(QQuickWindow* window)
{
    window->resize(430, 932);
    runFor(1000);
    std::vector<double> frames;
    QElapsedTimer sinceFrame;
    const auto swapped = QObject::connect(window, &QQuickWindow::frameSwapped, window, [&] {
        if (sinceFrame.isValid())
            frames.push_back(double(sinceFrame.nsecsElapsed()) * 1e-6);
        sinceFrame.start();
    });
    QElapsedTimer drag;
    drag.start();
    QEventLoop loop;
    QTimer tick;
    tick.setTimerType(Qt::PreciseTimer);
    tick.setInterval(16);
    QObject::connect(&tick, &QTimer::timeout, &loop, [&] {
        const double f = std::min(1.0, double(drag.elapsed()) / 3000.0);
        window->resize(int(430 + f * (1920 - 430)), int(800 + f * 280));
        if (f >= 1.0)
            loop.quit();
    });
    tick.start();
    loop.exec();
    tick.stop();
    QObject::disconnect(swapped);
    window->resize(430, 932);
    runFor(500);
    return frames;
}

void resizeCounters(benchmark::State& state, const std::vector<double>& frames)
{
    state.counters["resize_frames"] = double(frames.size());
    state.counters["frame_p50_ms"] = percentile(frames, 0.5);
    state.counters["frame_p99_ms"] = percentile(frames, 0.99);
    state.counters["frame_max_ms"] = percentile(frames, 1.0);
    state.counters["frames_over_33ms"]
        = double(std::count_if(frames.begin(), frames.end(), [](double ms) { return ms > 33; }));
}

// The baseline of the resize: a bare window of one rectangle, dragged the same way in the same run.
void BM_ResizeBareWindow(benchmark::State& state)
{
    QQuickWindow bare;
    bare.setColor(Qt::black);
    bare.show();
    for (auto _ : state)
        resizeCounters(state, scriptedResize(&bare));
}
BENCHMARK(BM_ResizeBareWindow)->Iterations(1)->Unit(benchmark::kSecond);

// The root screen's tabs dragged from the phone layout through the switch to the wide one.
void BM_ResizeTab(benchmark::State& state)
{
    if (!screen || !screen->window) {
        state.SkipWithError("the root screen did not load");
        return;
    }
    const auto tab = RootTab(state.range(0));
    state.SetLabel(std::string(rawString(tab)));
    screen->launch->settings->setSelectedTab(tab);
    runFor(1000);
    for (auto _ : state)
        resizeCounters(state, scriptedResize(screen->window));
}
BENCHMARK(BM_ResizeTab)
    ->Arg(int(RootTab::create))
    ->Arg(int(RootTab::templates))
    ->Arg(int(RootTab::saved))
    ->Iterations(1)
    ->Unit(benchmark::kSecond);

} // namespace

const benchmain::Registration registration({
    .application = benchmain::Application::gui,
    .setUp =
        [] {
            chooseSceneGraphBackend();
            // The app's own list, so a module added to the app is here too (Signage was missing).
            registerQmlModules();
            screen = std::make_unique<Screen>();
            return true;
        },
    .tearDown = [] { screen.reset(); },
});

// Whole frames against two baselines drawn on the same canvas in the same run: the canvas filled with a colour
// and one full-canvas picture drawn over it at 0.35 opacity, and a plain opaque fill alone. Frames and baselines
// alternate, so all see the same machine state; each repetition reports the medians, their ratios, and the CPU
// time of the frame beside its wall time (the renderer works wide passes on a few threads: a gain bought only
// with more threads shows as CPU time above wall time).
#include "benchmain.h"
#include "ledrenderer.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>

#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <ctime>

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

struct Canvas
{
    const char* name;
    QSize points;
    double scale;
};

const Canvas canvases[] = {
    { "preview_343x160", { 343, 160 }, 1 },
    { "phone_844x390@3", { 844, 390 }, 3 },
    { "1920x1080", { 1920, 1080 }, 1 },
    { "3840x2160", { 3840, 2160 }, 1 },
};

enum class Kind { defaultLook, heavyLED, heavyHD };

SignLook lookOf(Kind kind)
{
    SignLook look = SignLook::defaultLook();
    if (kind == Kind::defaultLook)
        return look;
    look.text = QStringLiteral("Heavy sign tonight!!"); // 20 characters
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

QImage photoLike(QSize pixels)
{
    QImage image(pixels, QImage::Format_ARGB32_Premultiplied);
    QPainter p(&image);
    QLinearGradient gradient(0, 0, pixels.width(), pixels.height());
    gradient.setColorAt(0, QColor(200, 120, 40));
    gradient.setColorAt(1, QColor(20, 60, 160));
    p.fillRect(image.rect(), gradient);
    p.end();
    return image;
}

double median(std::vector<double> v)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const std::size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

template <typename F> double timedMs(F&& body)
{
    QElapsedTimer timer;
    timer.start();
    body();
    return double(timer.nsecsElapsed()) / 1e6;
}

//! CPU time of the whole process (every thread), in milliseconds.
double processCpuMs()
{
    timespec ts {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e3 + double(ts.tv_nsec) / 1e6;
}

void frameBench(benchmark::State& state, Kind kind, Canvas canvas)
{
    const LEDRenderer renderer { lookOf(kind), std::nullopt, std::nullopt };
    const QSize pixels(
        int(std::ceil(canvas.points.width() * canvas.scale)), int(std::ceil(canvas.points.height() * canvas.scale)));
    QImage surface(pixels, QImage::Format_ARGB32_Premultiplied);
    const QImage picture = photoLike(pixels);
    const QRectF whole(0, 0, canvas.points.width(), canvas.points.height());
    const double interval = renderer.look.mode == RenderMode::led ? 0.05 : 1.0 / 30;
    double t = 790000000; // an ordinary moment; every frame moves on by one frame interval

    const auto drawFrame = [&] {
        QPainter p(&surface);
        p.scale(canvas.scale, canvas.scale);
        renderer.drawFrame(p, t, whole.width(), whole.height(), 0);
    };
    const auto drawBaseline = [&] {
        QPainter p(&surface);
        p.scale(canvas.scale, canvas.scale);
        p.fillRect(whole, QColor(30, 30, 30));
        // The picture has the canvas's pixel size and goes on unscaled: the cheapest full-canvas picture there is.
        p.resetTransform();
        p.setOpacity(0.35);
        p.drawImage(QPoint(0, 0), picture);
    };
    const auto drawFill = [&] {
        QPainter p(&surface);
        p.fillRect(surface.rect(), QColor(30, 30, 30));
    };
    for (int i = 0; i < 3; ++i) { // warm caches, as a canvas on screen has them
        drawFrame();
        drawBaseline();
        drawFill();
        t += interval;
    }
    std::vector<double> frames;
    std::vector<double> frameCpu;
    std::vector<double> baselines;
    std::vector<double> fills;
    for (auto _ : state) {
        const double cpu = processCpuMs();
        const double ms = timedMs(drawFrame);
        frameCpu.push_back(processCpuMs() - cpu);
        state.SetIterationTime(ms / 1000);
        frames.push_back(ms);
        baselines.push_back(timedMs(drawBaseline));
        fills.push_back(timedMs(drawFill));
        benchmark::DoNotOptimize(surface.constBits());
        t += interval;
    }
    const double frame = median(frames);
    const double baseline = median(baselines);
    const double fill = median(fills);
    state.counters["frame_ms"] = frame;
    state.counters["frame_cpu_ms"] = median(frameCpu);
    state.counters["baseline_ms"] = baseline;
    state.counters["fill_ms"] = fill;
    state.counters["ratio"] = baseline > 0 ? frame / baseline : 0;
    state.counters["cpu_ratio"] = baseline > 0 ? median(frameCpu) / baseline : 0;
    state.counters["fill_ratio"] = fill > 0 ? frame / fill : 0;
}

} // namespace

const benchmain::Registration registration({
    .application = benchmain::Application::offscreen,
    .setUp =
        [] {
            const std::pair<Kind, const char*> kinds[]
                = { { Kind::defaultLook, "default" }, { Kind::heavyLED, "heavyLED" }, { Kind::heavyHD, "heavyHD" } };
            for (const auto& [kind, kindName] : kinds) {
                for (const Canvas& canvas : canvases) {
                    const std::string name = std::string("frame/") + kindName + "/" + canvas.name;
                    benchmark::RegisterBenchmark(
                        name.c_str(), [kind = kind, canvas](benchmark::State& s) { frameBench(s, kind, canvas); })
                        ->UseManualTime()
                        ->Unit(benchmark::kMillisecond)
                        ->MinTime(0.3)
                        ->Repetitions(5)
                        ->ReportAggregatesOnly(true);
                }
            }
            return true;
        },
});

// Exporting the default look for 6 s at 844x390, 20 fps, beside drawing the same frames alone in the same run.
// Each format reports its frames per second and file size; the memory runs export in a child process and read
// its peak resident size, for 6 s and 120 s of the same sign.
#include "benchmain.h"
#include "signexport.h"
#include "signlook.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

ExportRequest sixSeconds(const QString& path)
{
    ExportRequest request;
    request.renderer.look = SignLook::defaultLook();
    request.points = QSize(844, 390);
    request.startTime = 1000;
    request.duration = 6;
    request.fps = 20;
    request.path = path;
    return request;
}

void drawOnly(benchmark::State& state)
{
    const ExportRequest request = sixSeconds({});
    const int frames = SignExport::frameCount(request);
    for (auto _ : state)
        for (int frame = 0; frame < frames; ++frame)
            benchmark::DoNotOptimize(
                renderFrame(request.renderer, request.points, 1, request.startTime + frame / request.fps, 0));
    state.counters["fps"]
        = benchmark::Counter(double(frames) * double(state.iterations()), benchmark::Counter::kIsRate);
}

void exportAs(benchmark::State& state, const char* suffix)
{
    QTemporaryDir dir;
    const ExportRequest request = sixSeconds(dir.filePath(QStringLiteral("sign.") + QLatin1String(suffix)));
    ExportResult result;
    for (auto _ : state)
        result = SignExport::run(request);
    if (!result.ok)
        state.SkipWithError(qPrintable(result.error));
    state.counters["fps"]
        = benchmark::Counter(double(result.frames) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["kB"] = double(result.bytes) / 1000;
}

void exportLossless(benchmark::State& state)
{
    QTemporaryDir dir;
    ExportRequest request = sixSeconds(dir.filePath(QStringLiteral("sign.webp")));
    request.lossless = true;
    ExportResult result;
    for (auto _ : state)
        result = SignExport::run(request);
    if (!result.ok)
        state.SkipWithError(qPrintable(result.error));
    state.counters["fps"]
        = benchmark::Counter(double(result.frames) * double(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["kB"] = double(result.bytes) / 1000;
}

void measurePeak(benchmark::State& state, const ExportRequest& request);

// Peak resident size of a child process that exports `seconds` of the sign.
void memory(benchmark::State& state, const char* suffix)
{
    QTemporaryDir dir;
    ExportRequest request = sixSeconds(dir.filePath(QStringLiteral("sign.") + QLatin1String(suffix)));
    request.duration = double(state.range(0));
    measurePeak(state, request);
}

// The same at the largest sizes: 3840x2160 (MP4) and the 8192-pixel cap (WebM), half a second each. The memory
// runs fork: run them in a process of their own (--benchmark_filter=memory), since a child forked after the
// renderer's row-band threads have started waits for threads it does not have.
void memoryLargest(benchmark::State& state, const char* suffix, QSize size)
{
    QTemporaryDir dir;
    ExportRequest request = sixSeconds(dir.filePath(QStringLiteral("sign.") + QLatin1String(suffix)));
    request.points = size;
    request.duration = 0.5;
    measurePeak(state, request);
}

void measurePeak(benchmark::State& state, const ExportRequest& request)
{
    long peakKb = 0;
    for (auto _ : state) {
        const pid_t child = fork();
        if (child == 0)
            _exit(SignExport::run(request).ok ? 0 : 1);
        int status = 0;
        rusage usage {};
        wait4(child, &status, 0, &usage);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("the export failed");
        peakKb = usage.ru_maxrss;
    }
    state.counters["peak_rss_mb"] = double(peakKb) / 1024;
}

} // namespace

BENCHMARK(drawOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(exportAs, gif, "gif")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(exportAs, webp, "webp")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(exportAs, mp4, "mp4")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(exportAs, webm, "webm")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(memory, mp4, "mp4")->Arg(6)->Arg(120)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(memory, gif, "gif")->Arg(6)->Arg(120)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(exportLossless)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(memoryLargest, mp4_3840x2160, "mp4", QSize(3840, 2160))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(memoryLargest, webm_8192x7800, "webm", QSize(8192, 7800))
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK_CAPTURE(memory, webp, "webp")->Arg(6)->Arg(120)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

const benchmain::Registration registration({ .application = benchmain::Application::gui });

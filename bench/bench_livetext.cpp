// What live text costs beside a fixed text: a clock with seconds against the same number of fixed characters
// (frames over several seconds, so the mask is built again once a second), a line of emoji against a line of
// letters, and the first frame of an Arabic text under a palette against the same text in one colour.
#include "benchmain.h"
#include "framecaches.h"
#include "ledrenderer.h"

#include <benchmark/benchmark.h>

#include <QImage>

namespace {

constexpr double start = 851104800.0; // a Sunday evening in December 2027
constexpr QSize canvas(844, 390);

SignLook lookWith(const QString& text, RenderMode mode)
{
    SignLook look = SignLook::defaultLook();
    look.text = text;
    look.mode = mode;
    return look;
}

// Frames at 20 a second over 10 s of the sign, as a screen draws them.
void frames(benchmark::State& state, const SignLook& look)
{
    FrameCaches caches;
    const LEDRenderer renderer { look, {}, {} };
    int n = 0;
    for (auto _ : state) {
        const QImage frame = renderFrame(caches, renderer, canvas, 1, start + (n++ % 200) / 20.0, 0);
        benchmark::DoNotOptimize(frame.constBits());
    }
}

void BM_Clock(benchmark::State& state)
{
    frames(state, lookWith(QStringLiteral("Now {time:HH:mm:ss}"), RenderMode(state.range(0))));
}
void BM_FixedText(benchmark::State& state)
{
    frames(state, lookWith(QStringLiteral("Now 19:41:07"), RenderMode(state.range(0))));
}
BENCHMARK(BM_FixedText)
    ->ArgName("hd")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Clock)
    ->ArgName("hd")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

void BM_Letters(benchmark::State& state)
{
    frames(state, lookWith(QStringLiteral("ABCDEFGHIJKLMNOPQRST"), RenderMode(state.range(0))));
}
void BM_Emoji(benchmark::State& state)
{
    frames(state,
        lookWith(QStringLiteral("😀🎉🍕🌍🚀🎈🐱🌸🍩⚽🎵🌈🍦🐶🎁🌟🍉🚲🦄🔥"),
            RenderMode(state.range(0))));
}
BENCHMARK(BM_Letters)
    ->ArgName("hd")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_Emoji)
    ->ArgName("hd")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A first frame: a text not drawn before, so it is shaped each time.
void firstFrames(benchmark::State& state, TextPalette palette)
{
    SignLook look = lookWith({}, RenderMode::hd);
    look.textPalette = palette;
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        look.text = QStringLiteral("أهلاً وسهلاً بكم في متجرنا %1").arg(n++);
        FrameCaches caches;
        state.ResumeTiming();
        const QImage frame = renderFrame(caches, LEDRenderer { look, {}, {} }, canvas, 1, start, 0);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
void BM_ArabicFirstFrame(benchmark::State& state)
{
    firstFrames(state, TextPalette::solid);
}
void BM_ArabicPaletteFirstFrame(benchmark::State& state)
{
    firstFrames(state, TextPalette::rainbow);
}
BENCHMARK(BM_ArabicFirstFrame)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);
BENCHMARK(BM_ArabicPaletteFirstFrame)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

} // namespace

const benchmain::Registration registration({ .application = benchmain::Application::offscreen });

// The first frame of a sign whose text is long, beside one of the editor's longest (360 characters): every
// frame draws a text not seen before, so the mask and the shaped text are built each time, as when a gallery
// look is first shown. A text of any length should cost about what the 360 characters cost.
#include "benchmain.h"
#include "ledrenderer.h"

#include <benchmark/benchmark.h>

#include <QImage>

namespace {

enum class Style { led, hdPalette };

QString textOf(qsizetype length)
{
    return QStringLiteral("Welcome to Tavio! Next train to Central leaves from platform 4 at 7:15. ")
        .repeated(length / 70 + 1)
        .left(length);
}

void BM_FirstFrame(benchmark::State& state)
{
    const auto style = Style(state.range(0));
    const QString body = textOf(state.range(1));
    SignLook look = SignLook::defaultLook();
    if (style == Style::hdPalette) {
        look.mode = RenderMode::hd;
        look.textPalette = TextPalette::fire;
        look.glowing = true;
    }
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A new first character each time: nothing of the text is cached yet.
        look.text = QString::number(n++ % 10) + body.mid(1);
        state.ResumeTiming();
        const QImage frame = renderFrame(LEDRenderer { look, {}, {} }, QSize(844, 390), 1, 790000000.0 + n, 0);
        benchmark::DoNotOptimize(frame.constBits());
    }
}
BENCHMARK(BM_FirstFrame)
    ->ArgNames({ "hd", "characters" })
    ->Args({ int(Style::led), 360 })
    ->Args({ int(Style::led), 1000000 })
    ->Args({ int(Style::hdPalette), 360 })
    ->Args({ int(Style::hdPalette), 1000000 })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

} // namespace

const benchmain::Registration registration({ .application = benchmain::Application::offscreen });

// LED mask builds and cache hits, and text frames drawn the fast way beside a plain fill of the same canvas.
#include "benchmain.h"
#include "framecaches.h"
#include "hdtext.h"
#include "ledtext.h"
#include "pixelmask.h"

#include <QImage>
#include <QPainter>

#include <benchmark/benchmark.h>

namespace {

constexpr double frameTime = 852000000.25;

SignLook latinLook()
{
    SignLook look = SignLook::defaultLook();
    look.text = QStringLiteral("Welcome to Tavio! Next train to Central leaves from platform 4 at 7:15. ")
                    .repeated(6)
                    .left(360);
    return look;
}

SignLook cjkLook()
{
    SignLook look = SignLook::defaultLook();
    look.text = QString::fromUtf8("\u6B22\u8FCE\u5149\u4E34\u4E0B\u4E00\u73ED\u5217\u8F66\u4E03\u70B9\u51FA\u53D1")
                    .repeated(30)
                    .left(360);
    return look;
}

// A 360-character text, cut to 480 columns while it is built; arg 0 Latin, arg 1 Chinese.
void BM_MaskBuild(benchmark::State& state)
{
    const SignLook look = state.range(0) == 0 ? latinLook() : cjkLook();
    const int rows = ledRowCount(look, classifyScript(look.text));
    int columns = 0;
    for (auto _ : state) {
        PixelMask mask = buildPixelMask(look, look.text, rows);
        columns = mask.width;
        benchmark::DoNotOptimize(mask);
    }
    state.counters["columns"] = columns;
}
BENCHMARK(BM_MaskBuild)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Every frame asks for the mask; with the key unchanged it is the cached one.
void BM_MaskCacheHit(benchmark::State& state)
{
    const SignLook look = latinLook();
    const int rows = ledRowCount(look, classifyScript(look.text));
    (void)maskFor(look, look.text, rows);
    for (auto _ : state) {
        const PixelMask& mask = maskFor(look, look.text, rows);
        benchmark::DoNotOptimize(&mask);
    }
    if (MaskCache::buildCount() < 1)
        state.SkipWithError("the mask was never built");
}
BENCHMARK(BM_MaskCacheHit)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// A browser screen of twelve template cards, each with its own text, drawn frame after frame through the one
// set of caches every canvas shares: after the first round no mask is built again.
void BM_ThumbnailMasks(benchmark::State& state)
{
    FrameCaches caches;
    QList<SignLook> looks;
    for (int i = 0; i < 12; ++i) {
        SignLook look = SignLook::defaultLook();
        look.text = QStringLiteral("Card number %1").arg(i);
        looks.append(look);
    }
    QImage image(343, 160, QImage::Format_ARGB32_Premultiplied);
    double t = frameTime;
    const auto round = [&] {
        for (const SignLook& look : looks) {
            QPainter p(&image);
            TextDrawing::drawLEDText(p, 343, 160, t, QPointF(), look, caches);
        }
        t += 0.05;
    };
    round();
    const int afterFirst = caches.maskBuilds;
    for (auto _ : state)
        round();
    state.counters["builds_first_round"] = afterFirst;
    state.counters["rebuilds_after"] = caches.maskBuilds - afterFirst;
}
BENCHMARK(BM_ThumbnailMasks)->Unit(benchmark::kMillisecond)->Repetitions(3)->ReportAggregatesOnly(true);

enum Frame { plainFill, ledDots, ledPaths, ledRainbowGlow, hdSolid, hdGlowPalette, hdOutlineShadow, hdLongPalette };

// A full-screen 1920 x 1080 frame; arg: the Frame above. plainFill is the baseline for the others;
// hdLongPalette scrolls a 360-character text coloured character by character.
void BM_TextFrame(benchmark::State& state)
{
    const auto frame = Frame(state.range(0));
    SignLook look = latinLook();
    if (frame == hdLongPalette) {
        look.textPalette = TextPalette::fire;
    } else {
        look.text = QStringLiteral("Welcome to Tavio!");
        look.scroll = false;
    }
    if (frame == ledRainbowGlow || frame == hdGlowPalette) {
        look.textPalette = TextPalette::rainbow;
        look.glowing = true;
    }
    if (frame == hdSolid || frame == hdGlowPalette || frame == hdOutlineShadow || frame == hdLongPalette)
        look.mode = RenderMode::hd;
    if (frame == hdOutlineShadow) {
        look.outline = true;
        look.shadow = true;
    }
    QImage image(1920, 1080, QImage::Format_ARGB32_Premultiplied);
    double t = frameTime;
    for (auto _ : state) {
        QPainter p(&image);
        p.fillRect(image.rect(), Qt::black);
        p.setClipRect(image.rect());
        switch (frame) {
        case plainFill:
            break;
        case ledDots:
        case ledRainbowGlow:
            TextDrawing::drawLEDText(p, 1920, 1080, t, QPointF(), look);
            break;
        case ledPaths:
            TextDrawing::drawLEDTextWithPaths(p, 1920, 1080, t, QPointF(), look);
            break;
        case hdSolid:
        case hdGlowPalette:
        case hdOutlineShadow:
        case hdLongPalette:
            TextDrawing::drawHDText(p, 1920, 1080, t, QPointF(), look);
            break;
        }
        p.end();
        t += 0.05;
        benchmark::DoNotOptimize(image.constBits());
    }
    if (look.mode == RenderMode::led)
        state.counters["dots"]
            = double(maskFor(look, look.text, ledRowCount(look, classifyScript(look.text))).litPoints.size());
}
BENCHMARK(BM_TextFrame)
    ->ArgName("frame")
    ->DenseRange(plainFill, hdLongPalette)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(7)
    ->ReportAggregatesOnly(true);

} // namespace

const benchmain::Registration registration({ .application = benchmain::Application::offscreen });

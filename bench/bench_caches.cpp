// Memory of the renderer's caches as an app uses them: all 92 templates drawn in turn at a card's size
// (343 x 160) through one FrameCaches, as the template browser scrolls past them, a few frames each. Reports the
// process's peak resident memory and what the caches hold against their budget.
#include "benchmain.h"
#include "framecaches.h"
#include "ledrenderer.h"
#include "templatecatalog.h"

#include <benchmark/benchmark.h>

#include <QImage>
#include <QPainter>

#include <sys/resource.h>

namespace {

double peakResidentMegabytes()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_maxrss) / 1024.0;
}

void BM_AllTemplatesThroughOneCache(benchmark::State& state)
{
    FrameCaches caches;
    QImage surface(343, 160, QImage::Format_ARGB32_Premultiplied);
    double t = 790000000;
    for (auto _ : state) {
        for (const SignTemplate& entry : TemplateCatalog::all()) {
            const LEDRenderer renderer { entry.look, std::nullopt, std::nullopt };
            for (int frame = 0; frame < 3; ++frame) {
                surface.fill(Qt::transparent);
                QPainter p(&surface);
                renderer.drawFrame(caches, p, t, 343, 160, 0);
                t += 0.05;
            }
        }
    }
    state.counters["peak_rss_mb"] = peakResidentMegabytes();
    state.counters["cache_mb"] = double(caches.bytes()) / (1 << 20);
    state.counters["budget_mb"] = double(caches.budgetBytes()) / (1 << 20);
    state.counters["masks"] = double(caches.masks.count());
}
BENCHMARK(BM_AllTemplatesThroughOneCache)->Unit(benchmark::kMillisecond)->Iterations(2);

} // namespace

const benchmain::Registration registration({ .application = benchmain::Application::offscreen });

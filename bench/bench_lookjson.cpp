// Decoding a look from its stored bytes, beside parsing the same bytes as JSON alone.
#include "benchmain.h"
#include "lookjson.h"

#include <benchmark/benchmark.h>

namespace {

QByteArray storedLook()
{
    SignLook look = SignLook::defaultLook();
    look.text = QStringLiteral("Happy birthday, Lina! 🎉 See you at the station at 7. ").repeated(6).left(360);
    look.customFontID = QStringLiteral("Pacifico-Regular");
    look.textColor = { 0.1 + 0.2, 1.0 / 3.0, 0.04, 1 };
    return *LookJson::encodeBytes(look);
}

// Arg 0: a 360-character text with emoji and a custom font, the longest the editor keeps; arg 1: the default look.
void BM_DecodeLook(benchmark::State& state)
{
    const QByteArray bytes = state.range(0) == 0 ? storedLook() : *LookJson::encodeBytes(SignLook::defaultLook());
    for (auto _ : state) {
        auto decoded = LookJson::decodeBytes(bytes);
        if (!decoded.hasValue()) {
            state.SkipWithError("the look did not decode");
            break;
        }
        benchmark::DoNotOptimize(decoded);
    }
}
BENCHMARK(BM_DecodeLook)->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_ParseJsonOnly(benchmark::State& state)
{
    const QByteArray bytes = storedLook();
    for (auto _ : state) {
        auto parsed = LookJson::parse(bytes);
        benchmark::DoNotOptimize(parsed);
    }
}
BENCHMARK(BM_ParseJsonOnly)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_EncodeLook(benchmark::State& state)
{
    const auto look = LookJson::decodeBytes(storedLook());
    for (auto _ : state) {
        auto bytes = LookJson::encodeBytes(look.value());
        benchmark::DoNotOptimize(bytes);
    }
}
BENCHMARK(BM_EncodeLook)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

} // namespace

const benchmain::Registration registration({ .application = benchmain::Application::none });

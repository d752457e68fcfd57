// Typing into the editor: every character assigns look.text, which stores the whole look at once, while two
// 5 MiB pictures sit in the same store and must never be rewritten.
#include "benchdata.h"
#include "benchmain.h"
#include "keyvaluestore.h"
#include "lookjson.h"
#include "testlaunch.h"
#include "writecounter.h"

#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace {

// Also the number of assignments in one iteration, and therefore the number of look writes the
// check expects.
constexpr int textLength = 360;
constexpr int pictureBytes = 5 * 1024 * 1024;

// The sentence has 51 characters, so 360 / 51 + 1 = 8 copies make 408, cut to 360. The text is
// plain ASCII, so left(n) never splits a surrogate pair.
QString typedText()
{
    const QString sentence = QStringLiteral("Happy birthday, Lina! See you at the station at 7. ");
    return sentence.repeated(textLength / sentence.size() + 1).left(textLength);
}

// Destruction runs upwards: the write counter goes first, then the app, then the directory with
// the database.
struct Fixture
{
    QTemporaryDir dir;
    std::unique_ptr<Launch> app;
    std::unique_ptr<WriteCounter> writes;

    Fixture()
    {
        app = std::make_unique<Launch>(dir.path(), false);
        app->document->setOverlayImageData(noise(pictureBytes, 1));
        app->document->setBackgroundImageData(noise(pictureBytes, 2));
        // Created after both pictures are stored, so those first writes are not in its counts.
        writes = std::make_unique<WriteCounter>(dir.path() + QStringLiteral("/defaults.sqlite"));
    }
};

// Made on first use and gone before the application object, which the database driver needs.
std::unique_ptr<Fixture> g_fixture;

// Both benchmarks share this one instance, so the baseline also runs with the two pictures in the
// store. Each calls it ahead of its timed loop, keeping the set-up cost out of the samples.
Fixture& fixture()
{
    if (!g_fixture)
        g_fixture = std::make_unique<Fixture>();
    return *g_fixture;
}

double percentile(std::vector<double> samples, double p)
{
    std::sort(samples.begin(), samples.end());
    const auto index = std::size_t(std::ceil(p * double(samples.size()))) - 1;
    return samples[std::min(index, samples.size() - 1)];
}

void reportSamples(benchmark::State& state, const std::vector<double>& micros)
{
    state.counters["median_us"] = percentile(micros, 0.5);
    state.counters["p99_us"] = percentile(micros, 0.99);
}

// One iteration types the whole text, one character per assignment.
void BM_TypeLookText(benchmark::State& state)
{
    Fixture& f = fixture();
    SignSettings& settings = *f.app->settings;
    const QString text = typedText();
    std::vector<double> micros;
    // Room for 64 iterations, far more than the three that run, so the vector does not reallocate
    // while the benchmark timer is going.
    micros.reserve(std::size_t(textLength) * 64);
    int assignments = 0;
    f.writes->reset();

    for (auto _ : state) {
        // Clearing the text is an assignment of its own. It happens with the timer paused and
        // ahead of reset(), so it enters neither the time nor the counts. Without it, later
        // iterations would start from the full text.
        state.PauseTiming();
        SignLook cleared = settings.document().look();
        cleared.text.clear();
        settings.document().setLook(cleared);
        f.writes->reset();
        state.ResumeTiming();

        for (int n = 1; n <= textLength; ++n) {
            const auto start = std::chrono::steady_clock::now();
            SignLook look
                = settings.document().look(); // what a QML member write does: read, change one member, write back
            look.text = text.left(n);
            settings.document().setLook(look);
            // The sample spans reading the look, cutting the text and assigning the look back.
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
        assignments += textLength;

        state.PauseTiming();
        // Reading the counts is kept out of the benchmark time as well.
        const int lookWrites = f.writes->writes(QLatin1String(SignDocument::lookKey));
        const int pictureWrites = f.writes->writes(QLatin1String(SignDocument::overlayImageKey))
            + f.writes->writes(QLatin1String(SignDocument::backgroundImageKey));
        state.counters["look_writes"] = lookWrites;
        state.counters["picture_writes"] = pictureWrites;
        // Exactly 360 writes of the look are accepted. The total is compared too, so a write under
        // some third key also fails the run.
        if (lookWrites != textLength || pictureWrites != 0 || f.writes->total() != textLength)
            state.SkipWithError("an assignment wrote something other than the look");
        state.ResumeTiming();
    }
    reportSamples(state, micros);
    state.counters["assignments"] = assignments;
}
// Each repetition calls the function afresh and collects 3 * 360 = 1080 samples. Repeating is also
// what yields the median aggregate.
BENCHMARK(BM_TypeLookText)->Unit(benchmark::kMillisecond)->Iterations(3)->Repetitions(5)->ReportAggregatesOnly(true);

// Baseline: encoding the same looks and storing the bytes straight into the same store, without the settings object.
void BM_StoreLookBytesDirectly(benchmark::State& state)
{
    // Takes its samples the same way as BM_TypeLookText, so the difference between their medians
    // is the cost of going through the document.
    Fixture& f = fixture();
    KeyValueStore& store = *f.app->store;
    const QString text = typedText();
    SignLook look = f.app->document->look();
    std::vector<double> micros;
    micros.reserve(std::size_t(textLength) * 64);

    for (auto _ : state) {
        for (int n = 1; n <= textLength; ++n) {
            const auto start = std::chrono::steady_clock::now();
            look.text = text.left(n);
            // A key of its own leaves the document's stored look alone. Encoding is inside the
            // sample because an assignment has to encode too.
            store.setBytes(QStringLiteral("bench.look"), *LookJson::encodeBytes(look));
            micros.push_back(
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
        }
    }
    reportSamples(state, micros);
}
BENCHMARK(BM_StoreLookBytesDirectly)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(5)
    ->ReportAggregatesOnly(true);

} // namespace

// main() calls tearDown while its application object still exists. Left to static destruction, the
// fixture would close its database after that object had gone. Resetting is harmless if no
// benchmark made a fixture.
const benchmain::Registration registration({
    .application = benchmain::Application::core,
    .tearDown = [] { g_fixture.reset(); },
});

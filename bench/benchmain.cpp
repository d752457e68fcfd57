/*
 * Takes a benchmark executable from its registered hooks to its exit status. A Registration at
 * namespace scope stores the hooks before main() begins; main() then runs start, makes the
 * application, reads the flags, and goes through setUp, the benchmarks, summary and tearDown in
 * that order. MedianReporter sits in front of the display reporter and gathers the medians that
 * summary receives.
 */
#include "benchmain.h"

#include <QCoreApplication>
#include <QGuiApplication>

#include <benchmark/benchmark.h>

#include <memory>
#include <utility>

namespace benchmain {
namespace {

// A function-local static is built on first call, so a Registration in another source file can use
// it whatever the order of static initialisation.
Hooks& registered()
{
    static Hooks hooks;
    return hooks;
}

// Passes everything to the reporter --benchmark_format chose and keeps the medians on the way.
class MedianReporter : public benchmark::BenchmarkReporter
{
public:
    MedianReporter()
        : m_display(benchmark::CreateDefaultDisplayReporter())
    { }

    bool ReportContext(const Context& context) override { return m_display->ReportContext(context); }

    void ReportRuns(const std::vector<Run>& runs) override
    {
        for (const Run& run : runs) {
            // The key leaves out arguments, so variants of one function share an entry and the
            // last one reported stays.
            if (run.aggregate_name == "median" && !run.error_occurred)
                medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
        m_display->ReportRuns(runs);
    }

    void Finalize() override { m_display->Finalize(); }

    [[nodiscard]] bool printsTable() const
    {
        return dynamic_cast<benchmark::ConsoleReporter*>(m_display.get()) != nullptr;
    }

    Medians medians;

private:
    std::unique_ptr<benchmark::BenchmarkReporter> m_display;
};

// Qt keeps the reference to argc, so it must outlive the application; main() passes its own.
std::unique_ptr<QCoreApplication> makeApplication(Application kind, int& argc, char** argv)
{
    switch (kind) {
    case Application::none:
        return nullptr;
    case Application::core:
        return std::make_unique<QCoreApplication>(argc, argv);
    case Application::offscreen:
        // Must be set before the constructor below, which picks the platform.
        if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
            qputenv("QT_QPA_PLATFORM", "offscreen");
        [[fallthrough]];
    case Application::gui:
        return std::make_unique<QGuiApplication>(argc, argv);
    }
    return nullptr;
}

} // namespace

Registration::Registration(Hooks hooks)
{
    registered() = std::move(hooks);
}

} // namespace benchmain

int main(int argc, char** argv)
{
    using namespace benchmain;
    const Hooks& hooks = registered();
    if (hooks.start) {
        if (const std::optional<int> status = hooks.start(argc, argv))
            return *status;
    }
    const std::unique_ptr<QCoreApplication> app = makeApplication(hooks.application, argc, argv);
    benchmark::Initialize(&argc, argv);
    // Stays 1 when setUp returns false; tearDown still runs then.
    int status = 1;
    if (!hooks.setUp || hooks.setUp()) {
        MedianReporter reporter;
        benchmark::RunSpecifiedBenchmarks(&reporter);
        if (hooks.summary)
            hooks.summary(reporter.medians, reporter.printsTable() ? stdout : stderr);
        status = 0;
    }
    if (hooks.tearDown)
        hooks.tearDown();
    benchmark::Shutdown();
    return status;
}

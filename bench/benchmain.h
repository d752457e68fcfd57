#pragma once

// The one main() of every benchmark executable: it makes the Qt application a file asks for, runs the
// benchmarks through a reporter that keeps their medians, then prints the file's summary from them.
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>

namespace benchmain {

enum class Application {
    none, // no Qt application: the benchmarks need no event loop, or start processes that make their own
    core,
    gui, // on the platform QT_QPA_PLATFORM or the session names
    offscreen, // QGuiApplication on the offscreen platform unless QT_QPA_PLATFORM names another
};

//! Median real time of each repeated benchmark that ran without error, by function name, in its own unit.
using Medians = std::map<std::string, double>;

struct Hooks
{
    Application application = Application::core;
    //! Runs first, before any application exists; a value ends the process with that status.
    std::function<std::optional<int>(int argc, char** argv)> start {};
    //! After the application and the benchmark flags, before the runs; false ends the process with status 1.
    std::function<bool()> setUp {};
    //! After the runs. `out` is stdout beside the console table, stderr when stdout carries JSON or CSV.
    std::function<void(const Medians& medians, std::FILE* out)> summary {};
    //! Before the application goes: what holds Qt objects or database connections is released here.
    std::function<void()> tearDown {};
};

//! One per executable, at namespace scope: `const benchmain::Registration registration({ ... });`
class Registration
{
public:
    explicit Registration(Hooks hooks);
};

} // namespace benchmain

// Start-up of the app beside a bare Qt Quick window, on the same platform in the same run: a child process of
// this program runs either a bare window (QGuiApplication, QQmlApplicationEngine, one Window) or the start of the
// app (the steps of tavio's main) and ends at the first frame; the parent times the whole process. Then a later
// `tavio URL` handing over to the running real app, and that app's resident memory and CPU time while it idles
// on the Create tab. Run on a display, e.g. `xvfb-run -a -s "-screen 0 1280x800x24" bench_launch`.
#include "applaunch.h"
#include "benchmain.h"
#include "qmlmodules.h"
#include "scenegraphbackend.h"
#include "singleinstance.h"
#include "tavioapp.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QThread>

#include <benchmark/benchmark.h>

#include <unistd.h>

#include <optional>
#include <string>

namespace {

QString self;

int bareWindow(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QQmlApplicationEngine engine;
    engine.loadData("import QtQuick\nWindow { width: 430; height: 932; visible: true; color: \"black\" }");
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
    if (!window)
        return 1;
    QObject::connect(window, &QQuickWindow::frameSwapped, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    return app.exec();
}

int appWindow(int argc, char** argv, const QString& dataDir)
{
    SingleInstance::ensureRuntimeDirectory();
    QGuiApplication app(argc, argv);
    AppLaunch::nameApplication();
    AppLaunch launch = AppLaunch::begin({ QStringLiteral("tavio"), QStringLiteral("--data-dir"), dataDir });
    if (launch.exitCode)
        return *launch.exitCode;
    chooseSceneGraphBackend();
    registerQmlModules();
    TavioApp tavio(launch.config);
    tavio.takeInstance(std::move(launch.instance));
    if (!tavio.showWindow())
        return 1;
    QObject::connect(tavio.window(), &QQuickWindow::frameSwapped, &app, &QCoreApplication::quit, Qt::QueuedConnection);
    return app.exec();
}

double runToEnd(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    QElapsedTimer timer;
    timer.start();
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return -1;
    return timer.nsecsElapsed() / 1e9;
}

void startUp(benchmark::State& state, const char* mode)
{
    QTemporaryDir data;
    for (auto _ : state) {
        const double seconds = runToEnd(self, { QStringLiteral("--child"), QLatin1String(mode), data.path() });
        if (seconds < 0) {
            state.SkipWithError("the child did not reach its first frame");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

// The real app, started on a data folder of its own, until the benchmark ends.
struct RunningApp
{
    QTemporaryDir dir;
    QProcess process;
    RunningApp()
    {
        QDir(dir.path()).mkpath(QStringLiteral("data"));
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(
            QStringLiteral(TAVIO_BINARY), { QStringLiteral("--data-dir"), dir.filePath(QStringLiteral("data")) });
        const QString socket
            = SingleInstance(dir.filePath(QStringLiteral("data")), SingleInstance::ensureRuntimeDirectory())
                  .socketPath();
        for (int i = 0; i < 300 && !QFileInfo::exists(socket); ++i)
            QThread::msleep(20);
        QThread::msleep(1500); // past the first frames
    }
    ~RunningApp()
    {
        process.terminate();
        process.waitForFinished();
    }
    [[nodiscard]] QString dataDir() const { return dir.filePath(QStringLiteral("data")); }
};

void handOver(benchmark::State& state)
{
    RunningApp app;
    int n = 0;
    for (auto _ : state) {
        const QString link = QStringLiteral("tavio:?text=Hand-over %1").arg(++n);
        const double seconds
            = runToEnd(QStringLiteral(TAVIO_BINARY), { QStringLiteral("--data-dir"), app.dataDir(), link });
        if (seconds < 0) {
            state.SkipWithError("the hand-over failed");
            return;
        }
        state.SetIterationTime(seconds);
    }
}

double cpuSeconds(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = stat.readAll().split(')').value(1).trimmed().split(' ');
    // utime and stime are fields 14 and 15; after the name, 12 and 13 counted from 0 at the state field.
    return (fields.value(11).toDouble() + fields.value(12).toDouble()) / double(::sysconf(_SC_CLK_TCK));
}

double residentMegabytes(qint64 pid)
{
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toDouble() / 1024.0;
    }
    return -1;
}

void idleOnCreateTab(benchmark::State& state)
{
    RunningApp app;
    const qint64 pid = app.process.processId();
    for (auto _ : state) {
        const double before = cpuSeconds(pid);
        QElapsedTimer timer;
        timer.start();
        QThread::sleep(10);
        const double wall = timer.nsecsElapsed() / 1e9;
        state.counters["cpu_s_per_s"] = (cpuSeconds(pid) - before) / wall;
        state.counters["rss_MB"] = residentMegabytes(pid);
        state.SetIterationTime(wall);
    }
}

// The parent only starts and times processes; a child (`--child bare|app DIR`) is one of the windows it times.
std::optional<int> start(int argc, char** argv)
{
    if (argc >= 3 && std::string(argv[1]) == "--child") {
        const std::string mode = argv[2];
        int childArgc = 1;
        return mode == "bare" ? bareWindow(childArgc, argv)
                              : appWindow(childArgc, argv, QString::fromLocal8Bit(argv[3]));
    }
    self = QFileInfo(QString::fromLocal8Bit(argv[0])).absoluteFilePath();
    benchmark::RegisterBenchmark("startup/bare_quick_window", startUp, "bare")
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(9)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("startup/tavio_first_frame", startUp, "app")
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(9)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("startup/tavio_hand_over", handOver)
        ->UseManualTime()
        ->Iterations(1)
        ->Repetitions(9)
        ->ReportAggregatesOnly(true)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("idle/create_tab_10s", idleOnCreateTab)
        ->UseManualTime()
        ->Iterations(1)
        ->Unit(benchmark::kSecond);
    return std::nullopt;
}

} // namespace

const benchmain::Registration registration({ .application = benchmain::Application::none, .start = start });

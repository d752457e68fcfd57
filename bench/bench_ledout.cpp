// A 64x32 matrix played at 40 frames per second to a receiver on loopback, per protocol: how late each frame left
// against its schedule, the process CPU time per second beside the renderer's own frame time at that size times
// the rate, and the packets and bytes per second on the wire. The frame is drawn at the panel's resolution; the
// averaged frame (the sign composed 160 points high and scaled down) is the baseline beside it.
#include "benchmain.h"
#include "ledoutput.h"
#include "signlook.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QNetworkDatagram>
#include <QTimer>

#include <QThread>

#include <arpa/inet.h>
#include <csignal>
#include <ctime>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

constexpr double fps = 40;

double processSeconds()
{
    timespec now {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return now.tv_sec + now.tv_nsec / 1e9;
}

LedLayout matrix()
{
    LedLayout layout;
    layout.size = QSize(64, 32);
    layout.serpentine = true;
    return layout;
}

void frameAlone(benchmark::State& state, LedFrameStyle style)
{
    const LEDRenderer renderer { SignLook::defaultLook(), {}, {} };
    const LedLayout layout = matrix();
    const LedChannelMap map(layout);
    double t = 1000;
    for (auto _ : state) {
        benchmark::DoNotOptimize(map.channels(matrixPicture(renderer, layout, t, style)));
        t += 1 / fps;
    }
}

void play(benchmark::State& state, const char* scheme)
{
    const double seconds = double(state.range(0));
    // The receiver drains the port in a process of its own, so the CPU time measured is the sender's alone.
    const int port = 47000 + int(getpid() % 1000);
    const pid_t drain = fork();
    if (drain == 0) {
        const int fd = socket(AF_INET, SOCK_DGRAM, 0);
        sockaddr_in address {};
        address.sin_family = AF_INET;
        address.sin_port = htons(quint16(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            _exit(1); // the port is taken: nothing to drain
        char buffer[2048];
        for (;;)
            recv(fd, buffer, sizeof buffer, 0);
    }
    QThread::msleep(200);
    const QString url = QStringLiteral("%1://127.0.0.1:%2%3")
                            .arg(QLatin1String(scheme))
                            .arg(port)
                            .arg(qstrcmp(scheme, "ddp") == 0 ? "" : "?universe=1");
    const LEDRenderer renderer { SignLook::defaultLook(), {}, {} };
    const LedLayout layout = matrix();
    for (auto _ : state) {
        LedOutput output(layout, LedDestination::fromUrl(url).value());
        QElapsedTimer clock;
        double worstLate = 0;
        int frames = 0;
        clock.start();
        const double cpuBefore = processSeconds();
        output.start(
            [&](double t) {
                const double scheduled = (frames + 1) / fps;
                worstLate = std::max(worstLate, clock.nsecsElapsed() / 1e9 - scheduled);
                ++frames;
                return matrixPicture(renderer, layout, t);
            },
            fps);
        QTimer::singleShot(int(seconds * 1000), qApp, &QCoreApplication::quit);
        QCoreApplication::exec();
        const double cpu = processSeconds() - cpuBefore;
        output.stop();
        state.counters["worst_late_ms"] = worstLate * 1000;
        state.counters["cpu_per_s"] = cpu / seconds;
        state.counters["packets_per_s"] = double(output.packetsSent()) / seconds;
        state.counters["kB_per_s"] = double(output.bytesSent()) / seconds / 1000;
        state.counters["frames"] = frames;
        state.counters["frame_interval_ms"] = 1000 / fps;
    }
    kill(drain, SIGKILL);
    waitpid(drain, nullptr, 0);
}

} // namespace

BENCHMARK_CAPTURE(frameAlone, panel, LedFrameStyle::panel)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(frameAlone, averaged, LedFrameStyle::averaged)->Unit(benchmark::kMicrosecond);
BENCHMARK_CAPTURE(play, ddp, "ddp")->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(play, e131, "e131")->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(play, artnet, "artnet")->Arg(60)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

const benchmain::Registration registration({ .application = benchmain::Application::gui });

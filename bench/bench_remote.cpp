// Remote Control on loopback: a phone's change (a WebSocket client) until the app has stored it and sent the
// new state back, and the app's CPU with ten phones connected against the same seconds with the feature off.
#include "benchmain.h"
#include "remoteclient.h"
#include "remotecontrol.h"
#include "testlaunch.h"

#include <benchmark/benchmark.h>

#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <atomic>
#include <ctime>
#include <thread>

using nlohmann::json;
using namespace remoteclient;

namespace {

// Members are destroyed in reverse order, so remote goes before the store and settings it was
// built on, and the directory is removed last. Keep dir first: app's initialiser already needs its
// path.
struct Fixture
{
    QTemporaryDir dir;
    Launch app { dir.path() };
    std::unique_ptr<RemoteControl> remote;

    Fixture()
    {
        RemoteConfig config;
        config.addresses = { QHostAddress(QHostAddress::LocalHost) };
        // No fixed port is named, so callers ask remote->port() for the actual one, and do so
        // after setEnabled(true).
        config.port = 0;
        remote = std::make_unique<RemoteControl>(*app.store, *app.settings, config);
    }

    // Pairs one phone over HTTP and returns its token. Remote control must be enabled first, and
    // startPairing() has to come before shortCode() is read for the body. A reply that is not
    // JSON, or has no token, makes the parse or at() throw.
    std::string pair(const std::string& name)
    {
        remote->startPairing();
        Request request;
        request.method = "POST";
        request.target = "/api/pair";
        request.origin = originOf(remote->port());
        request.body = json { { "code", remote->shortCode().toStdString() }, { "name", name } }.dump();
        const quint16 port = remote->port();
        // Port and request are captured by value, so the lambda does not touch remote itself.
        const Reply reply = offMain([=] { return send(port, request); });
        return json::parse(reply.body).at("token").get<std::string>();
    }
};

// Reads a clock as fractional seconds: 2 s and 500,000,000 ns give 2.5. Only differences between
// two readings of the same clock are used.
double seconds(clockid_t clock)
{
    timespec t {};
    clock_gettime(clock, &t);
    return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

//! The event loop, idle between events, for that long.
void runEvents(double forSeconds)
{
    QEventLoop loop;
    // The timer needs a running loop to fire, so starting it before exec() cannot lose the quit.
    // The time is cut to whole milliseconds: 0.5 becomes 500.
    QTimer::singleShot(int(forSeconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

void BM_ChangeToStoredState(benchmark::State& state)
{
    Fixture fixture;
    fixture.remote->setEnabled(true);
    const std::string token = fixture.pair("Bench phone");
    Socket socket;
    const quint16 port = fixture.remote->port();
    // The hello and the first message that answers it are dealt with here, which keeps connecting
    // out of the latencies.
    offMain([&] {
        return socket.open(port, originOf(port))
            && socket.sendText(json { { "type", "hello" }, { "token", token } }.dump()) && socket.readText();
    });
    fixture.app.settings->setIsShowingSign(true);
    std::vector<double> latencies;
    int n = 0;
    for (auto _ : state) {
        // Each change has its own text, so a state message left over from an earlier iteration
        // cannot pass for the answer to this one.
        const std::string text = "Change " + std::to_string(++n);
        const double start = seconds(CLOCK_MONOTONIC);
        const bool ok = offMain([&] {
            if (!socket.sendText(
                    json { { "type", "change" }, { "token", token }, { "look", { { "text", text } } } }.dump()))
                return false;
            // Reads past other messages until a state carries the new text. A failed read ends the
            // wait with false.
            for (;;) {
                const auto message = socket.readText();
                if (!message)
                    return false;
                const json parsed = json::parse(*message);
                if (parsed.value("type", "") == "state" && parsed.at("look").at("text") == text)
                    return true;
            }
        });
        latencies.push_back(seconds(CLOCK_MONOTONIC) - start);
        // Back on this thread, the document itself is compared too, so a matching message alone
        // does not count as success. The latency was taken before this check.
        if (!ok || fixture.app.document->look().text.toStdString() != text) {
            state.SkipWithError("the change did not arrive");
            break;
        }
    }
    std::sort(latencies.begin(), latencies.end());
    if (!latencies.empty()) {
        // With 500 sorted samples the median is index 250 and p99 is index 495. The test for empty
        // protects both lookups.
        state.counters["median_ms"] = latencies[latencies.size() / 2] * 1e3;
        state.counters["p99_ms"] = latencies[std::min(latencies.size() - 1, latencies.size() * 99 / 100)] * 1e3;
    }
}
BENCHMARK(BM_ChangeToStoredState)->Iterations(500)->Unit(benchmark::kMillisecond);

//! Process CPU per second over `wall` seconds of the event loop. The phones' reading threads are in the process
//! too and are counted with it, so the figure is an upper bound of the app's own.
double appCores(Fixture& fixture, int phones, double wall)
{
    std::atomic<bool> stop = false;
    std::vector<std::thread> readers;
    std::vector<std::unique_ptr<Socket>> sockets;
    if (phones > 0) {
        fixture.remote->setEnabled(true);
        for (int i = 0; i < phones; ++i) {
            const std::string token = fixture.pair("Phone " + std::to_string(i));
            auto socket = std::make_unique<Socket>();
            const quint16 port = fixture.remote->port();
            Socket* raw = socket.get();
            offMain([&] {
                return raw->open(port, originOf(port))
                    && raw->sendText(json { { "type", "hello" }, { "token", token } }.dump()) && raw->readText();
            });
            sockets.push_back(std::move(socket));
        }
        // Reading starts once every phone has been paired and greeted, so no reader competes for
        // the answer to hello.
        for (auto& socket : sockets)
            readers.emplace_back([&, raw = socket.get()] {
                while (!stop && raw->readFrame()) { }
            });
    }
    // Half a second to settle, so the work of pairing and connecting stays out of the measured
    // span.
    runEvents(0.5);
    const double cpuStart = seconds(CLOCK_PROCESS_CPUTIME_ID);
    runEvents(wall);
    const double cpu = seconds(CLOCK_PROCESS_CPUTIME_ID) - cpuStart;
    // The flag stops a reader between frames; one blocked inside readFrame() needs its socket
    // closed. Both must happen before join(), or it could wait forever.
    stop = true;
    fixture.remote->setEnabled(false); // closes the sockets, ending the readers
    for (auto& reader : readers)
        reader.join();
    // 1.25 CPU seconds over 5 seconds of wall time give 0.25 cores.
    return cpu / wall;
}

// The argument is the number of phones: compare "cores" of the 0 run with that of the 10 run. The
// reported time also covers building the fixture, pairing and settling, so it is not the result.
void BM_TenPhonesWhilePlaying(benchmark::State& state)
{
    const int phones = int(state.range(0));
    for (auto _ : state) {
        Fixture fixture;
        fixture.app.settings->setIsShowingSign(true);
        state.counters["cores"] = appCores(fixture, phones, 5.0);
    }
}
BENCHMARK(BM_TenPhonesWhilePlaying)->Arg(0)->Arg(10)->Iterations(1)->Unit(benchmark::kSecond);

} // namespace

const benchmain::Registration registration({ .application = benchmain::Application::gui });

// A 20-entry playlist played for the equivalent of seven days through a clock that runs as fast as the player
// lets it: a frame is drawn at every entry change (the first frame of each entry) and once a minute of play
// time, and the resident memory is read after the first hour and at the end. Memory that grows with play time
// shows as rss_end_mb above rss_start_mb; entry_changes against expected_changes shows an entry change missed.
#include "benchmain.h"
#include "framecaches.h"
#include "keyvaluestore.h"
#include "ledrenderer.h"
#include "manualclock.h"
#include "playlistlibrary.h"
#include "playlistplayer.h"
#include "playlistsources.h"
#include "shownsign.h"
#include "templatecatalog.h"

#include <benchmark/benchmark.h>

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <unistd.h>

namespace {

double residentMegabytes()
{
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toDouble() * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0) : 0;
}

void playsForAWeek(benchmark::State& state)
{
    constexpr qint64 weekMs = 7LL * 24 * 3600 * 1000;
    constexpr qint64 sampleMs = 60 * 1000;
    const QSize canvas(640, 360);
    for (auto _ : state) {
        QTemporaryDir dir;
        KeyValueStore store(dir.filePath(QStringLiteral("defaults.sqlite")));
        PlaylistLibrary library(store);
        const QUuid id = library.create(QStringLiteral("Week"));
        const QList<SignTemplate>& templates = TemplateCatalog::all();
        for (int i = 0; i < 20; ++i) {
            PlaylistEntry entry;
            entry.source = PlaylistEntry::Source::templated;
            entry.reference = templates[(i * 7) % templates.size()].id;
            entry.seconds = 20 + (i * 13) % 70;
            if (i % 4 == 3)
                entry.passes = 2;
            entry.transition = i % 2 ? PlaylistEntry::Transition::fade : PlaylistEntry::Transition::cut;
            library.addEntry(id, entry);
        }
        ShownSign shown { nullptr };
        ManualPlayClock clock;
        const auto lookOf = [](const PlaylistEntry& e) -> std::optional<SignLook> {
            const SignTemplate* found = TemplateCatalog::find(e.reference);
            return found ? std::optional(found->look) : std::nullopt;
        };
        PlaylistPlayer player(
            library, shown, clock, lookOf, PlaylistSources::passSeconds([canvas] { return QSizeF(canvas); }));

        FrameCaches caches;
        qint64 frames = 0, changes = 0;
        double pixelSum = 0; // kept so that the frames cannot be optimised away
        const auto draw = [&] {
            const QImage frame = renderFrame(caches, LEDRenderer { shown.look(), {}, {} }, canvas, 1, clock.now(), 0);
            pixelSum += frame.pixel(canvas.width() / 2, canvas.height() / 2) & 0xFF;
            ++frames;
        };
        QObject::connect(&shown, &ShownSign::lookChanged, [&] {
            ++changes;
            draw();
        });
        if (!player.play(id)) {
            state.SkipWithError("the playlist does not play");
            return;
        }
        const double cycle = player.timeline().cycleSeconds();
        double rssStart = 0;
        QElapsedTimer wall;
        wall.start();
        for (qint64 at = sampleMs; at <= weekMs; at += sampleMs) {
            clock.advanceTo(at);
            draw();
            if (at == 3600 * 1000)
                rssStart = residentMegabytes();
        }
        const double seconds = wall.elapsed() / 1000.0;
        const double rssEnd = residentMegabytes();
        state.counters["rss_start_mb"] = rssStart;
        state.counters["rss_end_mb"] = rssEnd;
        state.counters["rss_growth_mb"] = rssEnd - rssStart;
        state.counters["frames"] = double(frames);
        state.counters["entry_changes"] = double(changes);
        // The first entry comes on at the start; every later change is one entry's end.
        const double expected = 1 + std::floor(double(weekMs) / 1000.0 / cycle * 20);
        state.counters["expected_changes"] = expected;
        state.counters["cycle_s"] = cycle;
        state.counters["wall_s"] = seconds;
        state.counters["pending_timers"] = double(clock.pendingTimers());
        benchmark::DoNotOptimize(pixelSum);
    }
}

} // namespace

BENCHMARK(playsForAWeek)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

const benchmain::Registration registration({ .application = benchmain::Application::gui });

// The per-keystroke path: encode the current look and store it, in a store that also holds two 5 MiB pictures,
// beside a bare INSERT OR REPLACE of the same bytes on a comparable SQLite file, measured in the same run.
#include "benchdata.h"
#include "benchmain.h"
#include "keyvaluestore.h"
#include "lookjson.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <memory>

namespace {

// Both files hold two pictures of this size, and the keystroke benchmark checks afterwards that
// one still has it. A single rewritten picture is 5,242,880 bytes, twenty times the limit below.
constexpr qsizetype pictureBytes = 5 * 1024 * 1024;
// Any rewrite of a picture would show as megabytes; a look row is a page or two.
constexpr double rewriteLimitBytes = 256 * 1024;

// Bytes this process has handed to write(2) so far: the WAL, checkpoints into the main file, everything.
qint64 bytesWritten()
{
    // The wchar line counts bytes passed to write calls, whether or not they have reached the
    // disk. Without this file the result is 0, and differences between readings are 0 too.
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return 0;
    for (const QByteArray& line : io.readAll().split('\n')) {
        if (line.startsWith("wchar:"))
            return line.mid(6).trimmed().toLongLong();
    }
    return 0;
}

SignLook typingLook()
{
    SignLook look = SignLook::defaultLook();
    const QString sentence = QStringLiteral("Happy birthday, Lina! See you at the station at 7. ");
    // The sentence has 51 characters; eight copies make 408, cut to 360.
    look.text = sentence.repeated(8).left(360);
    look.customFontID = QStringLiteral("Pacifico-Regular");
    return look;
}

struct Fixture
{
    // Declared first so that it is destroyed last: the directory is deleted only after the store
    // and the bare connection have let go of their files.
    QTemporaryDir dir;
    std::unique_ptr<KeyValueStore> store;
    QSqlDatabase bare;
    std::unique_ptr<QSqlQuery> bareInsert;

    Fixture()
    {
        store = std::make_unique<KeyValueStore>(dir.filePath(QStringLiteral("defaults.sqlite")));
        store->setBytes(QStringLiteral("tavio.overlayImage"), noise(pictureBytes, 1));
        store->setBytes(QStringLiteral("tavio.backgroundImage"), noise(pictureBytes, 2));

        // The baseline file is set up like the store: WAL, synchronous=NORMAL, the same two pictures.
        bare = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bare"));
        bare.setDatabaseName(dir.filePath(QStringLiteral("bare.sqlite")));
        bare.open();
        QSqlQuery q(bare);
        q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
        q.exec(QStringLiteral("PRAGMA synchronous=NORMAL"));
        q.exec(QStringLiteral("CREATE TABLE kv (key TEXT PRIMARY KEY NOT NULL, value BLOB NOT NULL)"));
        bareInsert = std::make_unique<QSqlQuery>(bare);
        // Prepared once and kept, so the baseline times binding and writing, not parsing SQL.
        bareInsert->prepare(QStringLiteral("INSERT OR REPLACE INTO kv (key, value) VALUES (?, ?)"));
        for (const auto& [key, seed] :
            { std::pair { "tavio.overlayImage", 1u }, std::pair { "tavio.backgroundImage", 2u } }) {
            bareInsert->bindValue(0, QString::fromLatin1(key));
            bareInsert->bindValue(1, noise(pictureBytes, seed));
            bareInsert->exec();
        }
    }
    ~Fixture()
    {
        // The order matters: the query goes first, then the connection is closed, and assigning an
        // empty handle drops the member's reference. Only then can removeDatabase run without the
        // connection counting as in use.
        bareInsert.reset();
        bare.close();
        bare = QSqlDatabase();
        QSqlDatabase::removeDatabase(QStringLiteral("bare"));
    }
};

std::unique_ptr<Fixture> g_fixture;

Fixture& fixture()
{
    if (!g_fixture)
        g_fixture = std::make_unique<Fixture>();
    return *g_fixture;
}

// Averages the bytes written since `before` over the iterations and fails the benchmark above the
// limit. A rewrite of one picture on every keystroke would give at least 5,242,880 against
// 262,144.
void reportWrites(benchmark::State& state, qint64 before)
{
    const double perIteration = double(bytesWritten() - before) / double(state.iterations());
    state.counters["written_bytes"] = perIteration;
    if (perIteration > rewriteLimitBytes)
        state.SkipWithError("a keystroke wrote more than the look: the pictures were rewritten");
}

void BM_StoreLookOnKeystroke(benchmark::State& state)
{
    Fixture& f = fixture();
    SignLook look = typingLook();
    const QString key = QStringLiteral("tavio.look");
    int keystroke = 0;
    // Read after fixture() has returned, since building it writes two pictures to each of two
    // files, about 20 MiB in all.
    const qint64 before = bytesWritten();
    for (auto _ : state) {
        // Overwrites one character per round, so the length stays at 360: round 27 puts 'b' at
        // position 27, and round 360 wraps to position 0 with 'w'.
        look.text[keystroke % look.text.size()] = QChar(u'a' + keystroke % 26);
        ++keystroke;
        const auto bytes = LookJson::encodeBytes(look);
        if (!bytes || !f.store->setBytes(key, *bytes)) {
            state.SkipWithError("storing the look failed");
            break;
        }
    }
    reportWrites(state, before);
    if (f.store->bytes(QStringLiteral("tavio.overlayImage"))->size() != pictureBytes)
        state.SkipWithError("a picture was lost");
}
BENCHMARK(BM_StoreLookOnKeystroke)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

void BM_BareInsertOrReplace(benchmark::State& state)
{
    Fixture& f = fixture();
    // Encoded once outside the loop, so only the database write is timed; the keystroke benchmark
    // encodes in every round.
    const QByteArray bytes = *LookJson::encodeBytes(typingLook());
    const QString key = QStringLiteral("tavio.look");
    const qint64 before = bytesWritten();
    for (auto _ : state) {
        f.bareInsert->bindValue(0, key);
        f.bareInsert->bindValue(1, bytes);
        if (!f.bareInsert->exec()) {
            state.SkipWithError(qPrintable(f.bareInsert->lastError().text()));
            break;
        }
        // Resets the statement so that the next round can bind to it again.
        f.bareInsert->finish();
    }
    reportWrites(state, before);
}
BENCHMARK(BM_BareInsertOrReplace)->Unit(benchmark::kMicrosecond)->Repetitions(9)->ReportAggregatesOnly(true);

// Prints only when both medians exist, as a filter may leave one out. The targets are text for the
// reader; missing them does not fail the run.
void summary(const benchmain::Medians& medians, std::FILE* out)
{
    const auto keystroke = medians.find("BM_StoreLookOnKeystroke");
    const auto bare = medians.find("BM_BareInsertOrReplace");
    if (keystroke != medians.end() && bare != medians.end()) {
        std::fprintf(out, "\nstoring the look on a keystroke: median %.1f us (target <= 300 us)\n", keystroke->second);
        std::fprintf(out, "bare INSERT OR REPLACE of the same bytes: median %.1f us\n", bare->second);
        std::fprintf(out, "ratio: %.2fx (target <= 3x)\n", keystroke->second / bare->second);
    }
}

} // namespace

// Resetting the fixture in tearDown closes its databases and deletes the temporary directory
// before static objects are destroyed.
const benchmain::Registration registration({
    .application = benchmain::Application::core,
    .summary = summary,
    .tearDown = [] { g_fixture.reset(); },
});

// fetchGallery on 100,000 creations and 1,000,000 use records, against the same SQL run directly.
#include "benchmain.h"
#include "cloudschema.h"
#include "embeddedclouddatabase.h"
#include "galleryrecords.h"
#include "gallerystore.h"
#include "lookjson.h"
#include "storerows.h"

#include <benchmark/benchmark.h>

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

#include <cstdio>
#include <map>

namespace {

// The fixture file name spells out these two sizes by hand, and an existing file is reused without
// a check, so a change to either count takes effect only with a new name in fixturePath.
constexpr int creationCount = 100000;
constexpr int useCount = 1000000;

QString fixturePath()
{
    const QString dir = QStringLiteral(TAVIO_BENCH_DIR);
    QDir().mkpath(dir);
    return dir + QStringLiteral("/gallery-100k-1m-v3.sqlite");
}

bool exec(QSqlQuery& q)
{
    if (q.exec())
        return true;
    std::fprintf(stderr, "fixture: %s\n", qPrintable(q.lastQuery()));
    return false;
}

// One transaction and one prepared statement; every row is split into columns exactly as the store splits it, and
// every creation carries its exact count, as the store keeps it.
bool buildFixture(const QString& path)
{
    // The build goes to a side name and is renamed only when complete, so an interrupted build
    // never sits under the name that ensureFixture accepts.
    const QString building = path + QStringLiteral(".building");
    // The empty suffix removes the database itself; the other two remove its WAL companions, which
    // must not survive beside a fresh file.
    for (const char* suffix : { "", "-wal", "-shm" })
        QFile::remove(building + QLatin1String(suffix));
    {
        // The records table is set up through the store's own database class, as no CREATE runs
        // here. The scope closes it before the plain connection below opens the same file.
        EmbeddedCloudDatabase schema(building);
        if (!QCoro::waitFor(schema.accountStatus()).hasValue())
            return false;
    }
    // A fixed seed and a fixed start time give the same rows on every build.
    QRandomGenerator random(20261220);
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1735689600000, Qt::UTC);
    QList<QString> names(creationCount);
    QList<qint64> uses(creationCount, 0);
    QList<int> useOf(useCount);
    for (int i = 0; i < useCount; ++i) {
        // Skewed: a few creations are used a lot, most a little.
        const double u = random.generateDouble();
        // Cubing pushes the draw towards low indexes: u = 0.5 gives 0.125 * 100,000 = 12,500, so
        // about half of all uses fall on the first 12,500 creations. The tally is finished before
        // any row is written, because each creation row carries its count.
        const int c = int(double(creationCount) * u * u * u) % creationCount;
        useOf[i] = c;
        ++uses[c];
    }
    const QString connection = QUuid::createUuid().toString();
    bool ok = true;
    {
        // The connection and its queries live in this scope because removeDatabase below needs
        // every handle to be gone.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(building);
        if (!db.open())
            return false;
        QSqlQuery control(db);
        // SQLite does not let the synchronous setting change inside a transaction, so this comes
        // before BEGIN.
        control.exec(QStringLiteral("PRAGMA synchronous=OFF"));
        control.exec(QStringLiteral("BEGIN"));
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO records (record_name, record_type, owner, change_tag, fields, "
                                      "counter, moment, ref, created_ms, modified_ms)"
                                      " VALUES (?, ?, ?, 't', ?, ?, ?, ?, 0, 0)"));
        const auto add = [&](const CloudRecord& record, const QString& owner) {
            const StoreRows::StoredForm form
                = StoreRows::storedForm(record, *CloudSchema::findType(record.recordType()));
            // Values bind by position, so this order must follow the seven placeholders: name,
            // type, owner, fields, counter, moment, ref. The change tag and both times are
            // literals in the statement.
            for (const QVariant& v : { QVariant(record.recordName()), QVariant(record.recordType()), QVariant(owner),
                     QVariant(form.fields), form.counter, form.moment, form.ref })
                insert.addBindValue(v);
            return exec(insert);
        };
        SignLook look = SignLook::defaultLook();
        for (int i = 0; i < creationCount && ok; ++i) {
            look.text = QStringLiteral("Creation number %1, with a little more text to scroll").arg(i);
            look.speed = 0.2 + 0.6 * (i % 7) / 7.0;
            const QDateTime createdAt = start.addSecs(qint64(i) * 300);
            // 100,000 creations over 5,000 authors gives 20 each. The use records below repeat the
            // same modulo to name the creation's author, so both must change together.
            const QString author = QStringLiteral("_author%1").arg(i % 5000);
            CloudRecord record = *GalleryRecords::creation(look, author, createdAt);
            GalleryRecords::setUseCount(record, uses[i]);
            names[i] = record.recordName();
            ok = add(record, author);
        }
        for (int i = 0; i < useCount && ok; ++i) {
            const int c = useOf[i];
            const QString viewer = QStringLiteral("_viewer%1").arg(i);
            // The use falls within a day of its creation: i % 86400 adds 0 to 86,399 seconds to
            // the creation time. Every use has a viewer of its own, who also owns the record.
            ok = add(GalleryRecords::creationUse(names[c], QStringLiteral("_author%1").arg(c % 5000), viewer,
                         start.addSecs(qint64(c) * 300 + i % 86400)),
                viewer);
        }
        // After a failed insert nothing is committed, and closing the connection rolls the
        // transaction back.
        ok = ok && control.exec(QStringLiteral("COMMIT"));
        // Moves what the WAL still holds into the main file, since only that file is renamed
        // below.
        control.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    QSqlDatabase::removeDatabase(connection);
    if (!ok)
        return false;
    // QFile::rename does not overwrite an existing file, so the target has to go first.
    QFile::remove(path);
    return QFile::rename(building, path);
}

// Builds the fixture once and reuses it in later runs; a failed build ends the process, as there
// is nothing to measure without it.
QString ensureFixture()
{
    QString path = fixturePath();
    if (!QFile::exists(path)) {
        QElapsedTimer timer;
        timer.start();
        if (!buildFixture(path)) {
            std::fprintf(stderr, "could not build %s\n", qPrintable(path));
            std::exit(1);
        }
        std::fprintf(stderr, "built %s in %.1f s\n", qPrintable(path), double(timer.elapsed()) / 1000.0);
    }
    return path;
}

// Owned by main, so the stores and their threads end before the application object does.
std::map<bool, std::unique_ptr<GalleryStore>> g_stores;

// `keepLooks` false: every read decodes all 80 looks again, as the first read after start does.
GalleryStore& storeFor(bool keepLooks)
{
    // Indexing inserts an empty pointer for a new key, so the first call for each setting opens
    // the store and later repetitions share it.
    auto& store = g_stores[keepLooks];
    if (!store) {
        GalleryConfig config;
        config.databasePath = ensureFixture();
        config.lookCacheSize = keepLooks ? 1000 : 0;
        store = std::make_unique<GalleryStore>(config);
    }
    return *store;
}

void fetchGallery(benchmark::State& state, bool keepLooks)
{
    // The store, and if needed the fixture, is made before the loop, so neither counts towards the
    // time.
    GalleryStore& store = storeFor(keepLooks);
    qsizetype items = 0;
    for (auto _ : state) {
        auto result = QCoro::waitFor(store.fetchGallery());
        items = result.value().size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = double(items);
}

// The statement fetchGallery runs, through a plain connection on the same file, every column of every row read.
void directSql(benchmark::State& state)
{
    const QString path = ensureFixture();
    const QString connection = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        db.open();
        QSqlQuery gallery(db);
        // Forward-only reading spares Qt from caching rows it has already passed, which would add
        // to the baseline.
        gallery.setForwardOnly(true);
        gallery.prepare(CloudStorage::querySql(GalleryRecords::galleryQuery(), false).value());
        qint64 sink = 0;
        for (auto _ : state) {
            gallery.bindValue(0, GalleryRecords::creationType);
            gallery.bindValue(1, GalleryRecords::galleryLimit);
            gallery.exec();
            while (gallery.next()) {
                // Converting each column to text and summing the lengths makes the read real work
                // that cannot be optimised away.
                for (int column = 0; column < 8; ++column)
                    sink += gallery.value(column).toString().size();
            }
            // Resets the statement, ending its read before the next round binds and runs it again.
            gallery.finish();
            benchmark::DoNotOptimize(sink);
        }
    }
    QSqlDatabase::removeDatabase(connection);
}

// Each store median beside the direct-SQL median of the same run.
void summary(const benchmain::Medians& medians, std::FILE* out)
{
    // These words and "directSql" must match the names registered below. A benchmark left out by a
    // filter has no median, and its line is skipped.
    for (const char* looks : { "warm", "cold" }) {
        const auto store = medians.find(std::string("fetchGallery/") + looks);
        const auto sql = medians.find("directSql");
        if (store != medians.end() && sql != medians.end())
            std::fprintf(out, "median fetchGallery %-5s %9.3f ms, same SQL directly %9.3f ms, ratio %.2f\n", looks,
                store->second, sql->second, store->second / sql->second);
    }
}

} // namespace

BENCHMARK(directSql)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);
// Wall time is used because the calling thread waits for the store, and its own CPU time would
// miss work done on other threads.
BENCHMARK_CAPTURE(fetchGallery, warm, true)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(fetchGallery, cold, false)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->Repetitions(15)
    ->ReportAggregatesOnly(true);

const benchmain::Registration registration({
    .application = benchmain::Application::core,
    .summary = summary,
    .tearDown = [] { g_stores.clear(); },
});

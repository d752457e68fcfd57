// fetchGallery on 100,000 creations and 1,000,000 use records, against the same SQL run directly.
#include "embeddedclouddatabase.h"
#include "embeddedcloudworker.h"
#include "galleryrecords.h"
#include "gallerystore.h"
#include "lookjson.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>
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

constexpr int creationCount = 100000;
constexpr int useCount = 1000000;

enum class Counts {
    stored, //!< every creation carries its real "useCount"
    zero, //!< viewers may not rewrite creations: every count is 0 and is counted from the uses
};

QString fixturePath(Counts counts)
{
    const QString dir = QStringLiteral(TAVIO_BENCH_DIR);
    QDir().mkpath(dir);
    return dir + QStringLiteral("/gallery-100k-1m-%1-v2.sqlite").arg(counts == Counts::stored ? QLatin1String("stored") : QLatin1String("zero"));
}

bool exec(QSqlQuery& q)
{
    if (q.exec())
        return true;
    std::fprintf(stderr, "fixture: %s\n", qPrintable(q.lastQuery()));
    return false;
}

// One transaction and two prepared statements; the fields are encoded exactly as the database itself stores them.
bool buildFixture(const QString& path, Counts counts)
{
    const QString building = path + QStringLiteral(".building");
    for (const char* suffix : { "", "-wal", "-shm" })
        QFile::remove(building + QLatin1String(suffix));
    {
        EmbeddedCloudDatabase schema(building);
        if (!std::holds_alternative<CloudAccountStatus>(QCoro::waitFor(schema.accountStatus())))
            return false;
    }
    QRandomGenerator random(20261220);
    const QDateTime start = QDateTime::fromMSecsSinceEpoch(1735689600000, Qt::UTC);
    QList<QString> names(creationCount);
    QList<qint64> uses(creationCount, 0);
    QList<int> useOf(useCount);
    for (int i = 0; i < useCount; ++i) {
        // Skewed: a few creations are used a lot, most a little.
        const double u = random.generateDouble();
        const int c = int(double(creationCount) * u * u * u) % creationCount;
        useOf[i] = c;
        ++uses[c];
    }
    const QString connection = QUuid::createUuid().toString();
    bool ok = true;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(building);
        if (!db.open())
            return false;
        QSqlQuery control(db);
        control.exec(QStringLiteral("PRAGMA synchronous=OFF"));
        control.exec(QStringLiteral("BEGIN"));
        QSqlQuery insert(db);
        insert.prepare(QStringLiteral("INSERT INTO records(name, type, tag, body, fields) VALUES (?, ?, 1, ?, ?)"));
        const auto add = [&](const CloudRecord& record) {
            QByteArray fields;
            QByteArray body;
            if (EmbeddedCloudWorker::encodeFields(record, fields, body))
                return false;
            insert.bindValue(0, record.recordName());
            insert.bindValue(1, record.recordType());
            insert.bindValue(2, body);
            insert.bindValue(3, QString::fromUtf8(fields));
            return exec(insert);
        };
        SignLook look = SignLook::defaultLook();
        for (int i = 0; i < creationCount && ok; ++i) {
            look.text = QStringLiteral("Creation number %1, with a little more text to scroll").arg(i);
            look.speed = 0.2 + 0.6 * (i % 7) / 7.0;
            const QDateTime createdAt = start.addSecs(qint64(i) * 300);
            CloudRecord record = *GalleryRecords::creation(look, QStringLiteral("_author%1").arg(i % 5000), createdAt);
            GalleryRecords::setUseCount(record, counts == Counts::stored ? uses[i] : 0);
            names[i] = record.recordName();
            ok = add(record);
        }
        for (int i = 0; i < useCount && ok; ++i) {
            const int c = useOf[i];
            ok = add(GalleryRecords::creationUse(names[c], QStringLiteral("_author%1").arg(c % 5000), QStringLiteral("_viewer%1").arg(i),
                start.addSecs(qint64(c) * 300 + i % 86400)));
        }
        ok = ok && control.exec(QStringLiteral("COMMIT"));
        control.exec(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    QSqlDatabase::removeDatabase(connection);
    if (!ok)
        return false;
    QFile::remove(path);
    return QFile::rename(building, path);
}

QString ensureFixture(Counts counts)
{
    const QString path = fixturePath(counts);
    if (!QFile::exists(path)) {
        QElapsedTimer timer;
        timer.start();
        if (!buildFixture(path, counts)) {
            std::fprintf(stderr, "could not build %s\n", qPrintable(path));
            std::exit(1);
        }
        std::fprintf(stderr, "built %s in %.1f s\n", qPrintable(path), double(timer.elapsed()) / 1000.0);
    }
    return path;
}

// Owned by main, so the stores and their threads end before the application object does.
std::map<std::pair<Counts, bool>, std::unique_ptr<GalleryStore>>* g_stores = nullptr;

// `keepLooks` false: every read decodes all 80 looks again, as the first read after start does.
GalleryStore& storeFor(Counts counts, bool keepLooks)
{
    auto& store = (*g_stores)[{ counts, keepLooks }];
    if (!store) {
        GalleryConfig config;
        config.databasePath = ensureFixture(counts);
        config.lookCacheSize = keepLooks ? 1000 : 0;
        store = std::make_unique<GalleryStore>(config);
    }
    return *store;
}

void fetchGallery(benchmark::State& state, Counts counts, bool keepLooks)
{
    GalleryStore& store = storeFor(counts, keepLooks);
    qsizetype items = 0;
    for (auto _ : state) {
        auto result = QCoro::waitFor(store.fetchGallery());
        items = std::get<QList<GalleryItem>>(result).size();
        benchmark::DoNotOptimize(items);
    }
    state.counters["items"] = double(items);
}

// The statements fetchGallery runs, through a plain connection on the same file: the gallery query, every row
// read, then one "creationID ==" query per creation whose count must be counted.
void directSql(benchmark::State& state, Counts counts)
{
    const QString path = ensureFixture(counts);
    const QString connection = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connection);
        db.setDatabaseName(path);
        db.open();
        QSqlQuery gallery(db);
        gallery.setForwardOnly(true);
        gallery.prepare(*EmbeddedCloudWorker::querySql(GalleryRecords::galleryQuery()));
        QSqlQuery uses(db);
        uses.setForwardOnly(true);
        uses.prepare(*EmbeddedCloudWorker::querySql(GalleryRecords::creationUsesQuery(QString())));

        // Which creations need counting is read once, outside the timing, by the store's own rules.
        QSet<QString> counted;
        {
            EmbeddedCloudDatabase plain(path);
            const auto answer = QCoro::waitFor(plain.query(GalleryRecords::galleryQuery()));
            for (const auto& entry : std::get<QList<CloudRecordResult>>(answer)) {
                const auto& record = std::get<CloudRecord>(entry);
                if (GalleryRecords::useCount(record).value_or(0) <= 0)
                    counted.insert(record.recordName());
            }
        }
        qint64 sink = 0;
        for (auto _ : state) {
            gallery.bindValue(0, GalleryRecords::creationType);
            gallery.bindValue(1, GalleryRecords::galleryLimit);
            gallery.exec();
            QStringList toCount;
            while (gallery.next()) {
                const QString name = gallery.value(0).toString();
                sink += gallery.value(1).toString().size() + gallery.value(2).toLongLong() + gallery.value(3).toByteArray().size();
                if (counted.contains(name))
                    toCount.append(name);
            }
            gallery.finish();
            for (const QString& name : std::as_const(toCount)) {
                uses.bindValue(0, GalleryRecords::creationUseType);
                uses.bindValue(1, name);
                uses.bindValue(2, GalleryRecords::creationUsesLimit);
                uses.exec();
                while (uses.next())
                    sink += uses.value(0).toString().size() + uses.value(3).toByteArray().size();
                uses.finish();
            }
            benchmark::DoNotOptimize(sink);
        }
        state.counters["counted"] = double(counted.size());
    }
    QSqlDatabase::removeDatabase(connection);
}

// Prints each store median beside the direct-SQL median of the same run.
class RatioReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.aggregate_name == "median")
                m_medians[run.run_name.function_name] = run.GetAdjustedRealTime();
        }
    }
    void Finalize() override
    {
        ConsoleReporter::Finalize();
        for (const char* counts : { "stored", "zero" }) {
            for (const char* looks : { "", "_cold" }) {
                const std::string store = std::string("fetchGallery/") + counts + looks;
                const std::string sql = std::string("directSql/") + counts;
                if (m_medians.count(store) && m_medians.count(sql))
                    std::printf("median fetchGallery %-11s %9.3f ms, same SQL directly %9.3f ms, ratio %.2f\n", (std::string(counts) + looks).c_str(),
                        m_medians[store], m_medians[sql], m_medians[store] / m_medians[sql]);
            }
        }
    }

private:
    std::map<std::string, double> m_medians;
};

} // namespace

BENCHMARK_CAPTURE(directSql, stored, Counts::stored)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(fetchGallery, stored, Counts::stored, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(fetchGallery, stored_cold, Counts::stored, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(directSql, zero, Counts::zero)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(fetchGallery, zero, Counts::zero, true)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);
BENCHMARK_CAPTURE(fetchGallery, zero_cold, Counts::zero, false)->Unit(benchmark::kMillisecond)->UseRealTime()->Repetitions(15)->ReportAggregatesOnly(true);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    std::map<std::pair<Counts, bool>, std::unique_ptr<GalleryStore>> stores;
    g_stores = &stores;
    benchmark::Initialize(&argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}

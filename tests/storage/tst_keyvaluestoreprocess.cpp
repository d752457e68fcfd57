/*
 * Tests the store from outside, with a helper process that can be killed or launched on a prepared
 * file. In the first test the helper writes and reports in a loop until it is killed, and the
 * surviving file is compared with those reports. In the second, a file is built healthy, damaged
 * or foreign, the helper opens it as a launch would, and the test checks what was moved aside and
 * what took its place. Data comes from fixed seeds, so fixtures repeat from run to run, while the
 * exact moment of a kill does not.
 */
#include "keyvaluestore.h"
#include "kvprocess.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

#include <map>

// The store's two promises, each kept against a real second process.
class TestKeyValueStoreProcess : public QObject
{
    Q_OBJECT

    enum class Fixture { randomBytes, textFile, truncatedDatabase, damagedPages, foreignWal, emptyFile, healthyStore };

    // A file that cannot be opened reads as empty, so callers that need content check the size
    // themselves.
    static QByteArray readAll(const QString& path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // A failed check here returns from this helper alone, so the calling test has to look at
    // currentTestFailed() before going on.
    static void writeAll(const QString& path, const QByteArray& bytes)
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    static QByteArray randomBytes(qsizetype size, quint32 seed)
    {
        QByteArray bytes(size, Qt::Uninitialized);
        QRandomGenerator rng(seed);
        for (char& c : bytes)
            c = char(rng.bounded(256));
        return bytes;
    }

    // A real store with a few pages of table, index and overflow, fully checkpointed into its main file.
    static void makeRealStore(const QString& path)
    {
        KeyValueStore store(path);
        QVERIFY(store.setBytes(QStringLiteral("tavio.look"), QByteArray(700, 'l')));
        // 300 KiB is 75 pages of 4096 bytes, which takes the file well past the 40 pages the
        // truncation case asks for.
        QVERIFY(store.setBytes(QStringLiteral("tavio.overlayImage"), randomBytes(300 * 1024, 1)));
        for (int i = 0; i < 200; ++i)
            QVERIFY(store.setBoolean(QStringLiteral("tavio.flag.%1").arg(i), i % 2));
    }

    // The write-ahead log of some other program's database, with its own schema, never checkpointed.
    static QByteArray foreignWal(const QString& dir)
    {
        const QString other = dir + QStringLiteral("/other.sqlite");
        QByteArray wal;
        {
            // The inner scope makes sure the connection and its query are gone before
            // removeDatabase(), which must not be called while they are in use.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("other"));
            db.setDatabaseName(other);
            if (!db.open())
                return {};
            QSqlQuery q(db);
            q.exec(QStringLiteral("PRAGMA journal_mode=WAL"));
            // With automatic checkpoints off, the rows stay in the log and are not moved to the
            // main file.
            q.exec(QStringLiteral("PRAGMA wal_autocheckpoint=0"));
            q.exec(QStringLiteral("CREATE TABLE photos (id INTEGER PRIMARY KEY, data BLOB)"));
            for (int i = 0; i < 20; ++i) {
                q.prepare(QStringLiteral("INSERT INTO photos (data) VALUES (?)"));
                q.addBindValue(randomBytes(8 * 1024, quint32(100 + i)));
                q.exec();
            }
            q.finish();
            // The log is read while the connection is open: closing the last connection would
            // checkpoint it and delete the file.
            wal = readAll(other + QStringLiteral("-wal"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("other"));
        return wal;
    }

private Q_SLOTS:
    void killedWriterLeavesWholeValues()
    {
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("defaults.sqlite"));
        std::map<int, qint64> stored; // what the file held after the previous round

        // Several kill points; each round resumes on the file the previous kill left behind.
        const int delaysMs[] = { 15, 60, 140, 250, 420, 700 };
        for (int round = 0; round < int(std::size(delaysMs)); ++round) {
            // Rounds start a million apart, the first at 1000000 and the second at 2000000, so a
            // generation also tells which round wrote it.
            const qint64 start = qint64(round + 1) * 1000000;
            QProcess writer;
            writer.start(QStringLiteral(KV_PROCESS_PATH), { QStringLiteral("write"), path, QString::number(start) });
            QVERIFY2(writer.waitForStarted(), qPrintable(writer.errorString()));
            QByteArray out;
            // The delay is timed from "ready", so process start and the opening of the store do
            // not eat into it.
            while (!out.contains("ready\n") && writer.waitForReadyRead(10000))
                out += writer.readAllStandardOutput();
            QVERIFY2(out.contains("ready\n"), writer.readAllStandardError().constData());

            QElapsedTimer timer;
            timer.start();
            while (timer.elapsed() < delaysMs[round]) {
                // Reading all the while keeps the pipe from filling up, which would block the
                // writer and leave nothing in flight at the kill.
                writer.waitForReadyRead(5);
                out += writer.readAllStandardOutput();
            }
            writer.kill(); // SIGKILL: no handler, no flush, no close
            QVERIFY(writer.waitForFinished(10000));
            // A writer that stopped by itself, for example after a failed write, would show a
            // normal exit and fail here.
            QCOMPARE(writer.exitStatus(), QProcess::CrashExit);
            // Collects reports that were still in the pipe at the kill; missing them would make
            // committed values look unreported.
            out += writer.readAllStandardOutput();

            // Committed assignments the writer reported; a torn last line is not a report.
            std::map<int, qint64> acked;
            int reports = 0;
            const QList<QByteArray> lines = out.split('\n');
            // The piece after the last newline is left out, being empty or cut short. From
            // "ready", "0 1000000" and an unfinished "1 10" just the middle one counts, as "ready"
            // has a single part.
            for (qsizetype i = 0; i + 1 < lines.size(); ++i) {
                const QList<QByteArray> parts = lines[i].split(' ');
                if (parts.size() == 2) {
                    // Generations rise, so a later report replaces an earlier one and the map ends
                    // with the newest per key.
                    acked[parts[0].toInt()] = parts[1].toLongLong();
                    ++reports;
                }
            }

            KeyValueStore store(path);
            QVERIFY2(store.movedAsidePath().isEmpty(), "the file a killed writer leaves must open as it is");
            int unreported = 0;
            for (int key = 0; key < KvProcess::keyCount; ++key) {
                const auto bytes = store.bytes(KvProcess::keyName(key));
                const auto ackedIt = acked.find(key);
                const auto storedIt = stored.find(key);
                const bool hadValue = ackedIt != acked.end() || storedIt != stored.end();
                // No value is acceptable just for a key that was neither reported now nor held
                // after an earlier round.
                if (!bytes) {
                    QVERIFY2(
                        !hadValue, qPrintable(QStringLiteral("round %1: key %2 lost its value").arg(round).arg(key)));
                    continue;
                }
                const auto generation = KvProcess::checkValue(key, *bytes);
                QVERIFY2(
                    generation, qPrintable(QStringLiteral("round %1: key %2 holds a torn value").arg(round).arg(key)));
                // The last value known to be committed: this round's report if there is one,
                // otherwise what the previous round left, otherwise -1, which matches no
                // generation.
                const qint64 previous
                    = ackedIt != acked.end() ? ackedIt->second : (storedIt != stored.end() ? storedIt->second : -1);
                // The one newer value the key may hold. If the last report for key 3 is 1000004,
                // the kill may have come while 1000005 was being written, so both are accepted. A
                // key without a report this round could have got no further than start.
                const qint64 inFlight = ackedIt != acked.end() ? ackedIt->second + 1 : start;
                QVERIFY2(*generation == previous || *generation == inFlight,
                    qPrintable(QStringLiteral("round %1: key %2 holds generation %3, expected %4 or %5")
                                   .arg(round)
                                   .arg(key)
                                   .arg(*generation)
                                   .arg(previous)
                                   .arg(inFlight)));
                // The value was committed, but the kill came before its report got through.
                if (*generation != previous)
                    ++unreported;
                // Records what the file really holds, unreported value included, as the baseline
                // for the next round.
                stored[key] = *generation;
            }
            // Only one assignment can have been in flight when the kill came.
            QVERIFY(unreported <= 1);
            qInfo("round %d: killed after %d ms and %d committed assignments", round, delaysMs[round], reports);
        }
    }

    void damagedFileIsMovedAside_data()
    {
        QTest::addColumn<Fixture>("fixture");
        QTest::addColumn<bool>("movedAside");
        QTest::newRow("random bytes") << Fixture::randomBytes << true;
        QTest::newRow("text file") << Fixture::textFile << true;
        QTest::newRow("truncated database") << Fixture::truncatedDatabase << true;
        QTest::newRow("damaged pages past the header") << Fixture::damagedPages << true;
        QTest::newRow("stale wal of another database") << Fixture::foreignWal << true;
        // SQLite takes a file of zero length for a new database, so there is nothing to move
        // aside.
        QTest::newRow("empty file is a usable store") << Fixture::emptyFile << false;
        QTest::newRow("healthy store stays") << Fixture::healthyStore << false;
    }
    void damagedFileIsMovedAside()
    {
        QFETCH(Fixture, fixture);
        QFETCH(bool, movedAside);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QString path = dir.filePath(QStringLiteral("defaults.sqlite"));
        QByteArray wal;
        switch (fixture) {
        case Fixture::randomBytes:
            writeAll(path, randomBytes(16 * 1024, 7));
            break;
        case Fixture::textFile:
            writeAll(path, QByteArray("look=amber\nspeed=0.35\n").repeated(200));
            break;
        case Fixture::truncatedDatabase: {
            makeRealStore(path);
            const QByteArray whole = readAll(path);
            QVERIFY(whole.size() > 40 * 4096);
            // The first third keeps a valid header, so the damage shows only when the missing
            // pages are noticed.
            writeAll(path, whole.first(whole.size() / 3));
            break;
        }
        case Fixture::damagedPages: {
            makeRealStore(path);
            QByteArray bytes = readAll(path);
            // Bytes 4096 to 16383 become noise while the first 4096, with the SQLite header, stay
            // as they were.
            bytes.replace(4096, 3 * 4096, randomBytes(3 * 4096, 9));
            writeAll(path, bytes);
            break;
        }
        case Fixture::foreignWal:
            makeRealStore(path);
            wal = foreignWal(dir.path());
            // foreignWal() gives an empty array when it fails, which would turn this case into a
            // healthy store.
            QVERIFY(wal.size() > 4096);
            // The log is placed after makeRealStore() has closed its store, so it sits beside a
            // complete main file it does not belong to.
            writeAll(path + QStringLiteral("-wal"), wal);
            break;
        case Fixture::emptyFile:
            writeAll(path, {});
            break;
        case Fixture::healthyStore:
            makeRealStore(path);
            break;
        }
        // The helpers' checks return from the helpers alone, so without this the test would go on
        // with a half-built fixture.
        if (QTest::currentTestFailed())
            return;
        // Taken before the helper runs, as opening the path may replace the file.
        const QByteArray original = readAll(path);

        QProcess launch;
        launch.start(QStringLiteral(KV_PROCESS_PATH), { QStringLiteral("open"), path });
        QVERIFY(launch.waitForFinished(30000));
        const QString err = QString::fromUtf8(launch.readAllStandardError());
        const QString out = QString::fromUtf8(launch.readAllStandardOutput()).trimmed();
        QCOMPARE(launch.exitStatus(), QProcess::NormalExit);
        // The helper exits with 0 only after writing a value and reading it back, so the store was
        // usable whatever the file was like.
        QVERIFY2(launch.exitCode() == 0, qPrintable(err));
        QVERIFY(out.startsWith(QStringLiteral("moved:")));
        // Skips the six characters of "moved:"; what remains is the new path, or nothing when the
        // file stayed.
        const QString moved = out.mid(6);
        const QStringList errLines = err.split(u'\n', Qt::SkipEmptyParts);

        if (!movedAside) {
            QVERIFY(moved.isEmpty());
            QVERIFY2(errLines.isEmpty(), qPrintable(err));
            // The helper overwrote another key, so the large value must still be there at its full
            // size.
            if (fixture == Fixture::healthyStore)
                QCOMPARE(KeyValueStore(path).bytes(QStringLiteral("tavio.overlayImage"))->size(), 300 * 1024);
            return;
        }
        QVERIFY2(moved.startsWith(path + QStringLiteral(".corrupt-")), qPrintable(moved));
        // Moving a file aside is reported in exactly one line, which names the new path.
        QCOMPARE(errLines.size(), 1);
        QVERIFY2(errLines.first().contains(moved), qPrintable(err));
        // The old file is kept byte for byte, so its content can still be recovered.
        QCOMPARE(readAll(moved), original);
        // The log moves along under the matching name, since SQLite looks for it as the database
        // path plus "-wal".
        if (!wal.isEmpty())
            QCOMPARE(readAll(moved + QStringLiteral("-wal")), wal);
        // The fresh store may have a log of its own here, so what counts is that it is not the old
        // one.
        QVERIFY(!QFile::exists(path + QStringLiteral("-wal")) || readAll(path + QStringLiteral("-wal")) != wal);

        // The fresh store the launch used is the one the next launch finds.
        KeyValueStore next(path);
        QVERIFY(next.movedAsidePath().isEmpty());
        QCOMPARE(next.bytes(QStringLiteral("tavio.look")), std::optional<QByteArray>(QByteArray("fresh")));
        // Nothing of the old content may leak into the fresh store; several fixtures held this key
        // before they were damaged.
        QVERIFY(!next.contains(QStringLiteral("tavio.overlayImage")));
    }
};

QTEST_GUILESS_MAIN(TestKeyValueStoreProcess)
#include "tst_keyvaluestoreprocess.moc"

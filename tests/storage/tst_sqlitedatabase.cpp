/*
 * Runs the Sqlite helpers against real files in a temporary directory: opening, configuring,
 * migrating from several starting versions, rolling back a failed step and refusing files that
 * cannot be used. The test slots draw on the same three migration steps, and init() gives each
 * data row a new file and connection name. Tests that need an existing file prepare it through a
 * first connection, close that, and only then open the file again for the part under test.
 */
#include "sqlitedatabase.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

namespace {

// Three steps, as a store grows its schema over releases; step 3 optionally fails halfway.
std::vector<Sqlite::Migration> steps(bool thirdFails = false)
{
    // Step 3 creates table c before its second statement can fail, so a failure comes when the
    // step has already changed the schema and there is something to roll back.
    std::vector<Sqlite::Migration> out {
        Sqlite::statements(1, { QStringLiteral("CREATE TABLE a (x INTEGER)") }),
        Sqlite::statements(
            2, { QStringLiteral("CREATE TABLE b (y INTEGER)"), QStringLiteral("INSERT INTO a VALUES (2)") }),
        Sqlite::statements(3,
            { QStringLiteral("CREATE TABLE c (z INTEGER)"),
                thirdFails ? QStringLiteral("INSERT INTO nowhere VALUES (1)")
                           : QStringLiteral("INSERT INTO a VALUES (3)") }),
    };
    return out;
}

QByteArray bytesOf(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestSqliteDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        // init() runs before each data row, so the counter gives db-1.sqlite, db-2.sqlite and so
        // on, and no row sees another's file. The UUID keeps names apart in Qt's process-wide
        // connection list.
        m_path = m_dir.filePath(QStringLiteral("db-%1.sqlite").arg(++m_counter));
        m_name = QUuid::createUuid().toString();
    }
    // Runs even when a failed check has left the test early, so the connection does not outlive
    // its row.
    void cleanup() { Sqlite::close(m_db, m_name); }

    void stepsRunFromTheFilesVersion_data()
    {
        QTest::addColumn<int>("startAt");
        QTest::addColumn<QStringList>("tables");
        QTest::addColumn<QString>("rowsOfA");
        QTest::addRow("fresh file") << 0 << QStringList({ "a", "b", "c" }) << QStringLiteral("2,3");
        // A file at version 1 already has table a; only steps 2 and 3 run.
        QTest::addRow("first version") << 1 << QStringList({ "a", "b", "c" }) << QStringLiteral("2,3");
        // All three steps run during set-up and their rows are then deleted. A rerun of any step
        // would put 2 or 3 back, so the empty result proves none ran.
        QTest::addRow("current") << 3 << QStringList({ "a", "b", "c" }) << QString();
    }
    void stepsRunFromTheFilesVersion()
    {
        QFETCH(int, startAt);
        QFETCH(QStringList, tables);
        QFETCH(QString, rowsOfA);
        if (startAt > 0) {
            m_db = *Sqlite::open(m_name, m_path);
            QVERIFY(Sqlite::configure(m_db, 3));
            std::vector<Sqlite::Migration> first = steps();
            // Keeps the first startAt steps, so the file stops at exactly that version.
            first.resize(size_t(startAt));
            QCOMPARE(*Sqlite::migrate(m_db, first), startAt);
            // What the steps already run wrote stays as it is.
            QSqlQuery(m_db).exec(QStringLiteral("DELETE FROM a"));
            Sqlite::close(m_db, m_name);
        }
        m_db = *Sqlite::open(m_name, m_path);
        QVERIFY(Sqlite::configure(m_db, 3));
        const Result<int, Sqlite::Error> migrated = Sqlite::migrate(m_db, steps());
        QVERIFY(migrated);
        QCOMPARE(*migrated, 3);
        QCOMPARE(*Sqlite::userVersion(m_db), 3);
        QCOMPARE(m_db.tables(), tables);
        QSqlQuery q(m_db);
        // The inner ORDER BY makes the joined text predictable. Over no rows group_concat gives
        // NULL, which reads as an empty string and matches the "current" row.
        QVERIFY(q.exec(QStringLiteral("SELECT group_concat(x) FROM (SELECT x FROM a ORDER BY x)")) && q.next());
        QCOMPARE(q.value(0).toString(), rowsOfA);
        // Running again changes nothing.
        QCOMPARE(*Sqlite::migrate(m_db, steps()), 3);
        QVERIFY(q.exec(QStringLiteral("SELECT count(*) FROM a")) && q.next());
        QCOMPARE(q.value(0).toString(), QString::number(rowsOfA.isEmpty() ? 0 : 2));
    }

    void aFailedStepLeavesTheVersionBefore()
    {
        m_db = *Sqlite::open(m_name, m_path);
        const Result<int, Sqlite::Error> migrated = Sqlite::migrate(m_db, steps(true));
        QVERIFY(!migrated);
        QCOMPARE(migrated.error().kind, Sqlite::Error::Kind::unavailable);
        QVERIFY2(migrated.error().message.contains(QLatin1String("nowhere")), qPrintable(migrated.error().message));
        // Steps 1 and 2 stay; step 3 is rolled back whole, its table with it.
        QCOMPARE(*Sqlite::userVersion(m_db), 2);
        QCOMPARE(m_db.tables(), QStringList({ "a", "b" }));
        // With a working step 3 the migration resumes from version 2. CREATE TABLE c would fail
        // here if the rolled-back table had survived.
        QCOMPARE(*Sqlite::migrate(m_db, steps()), 3);
    }

    void unusableFilesAreLeftUntouched_data()
    {
        QTest::addColumn<QByteArray>("setup");
        QTest::addColumn<int>("kind");
        QTest::addRow("newer schema") << QByteArray("newer") << int(Sqlite::Error::Kind::newerSchema);
        QTest::addRow("not a database") << QByteArray(8192, 'x') << int(Sqlite::Error::Kind::damaged);
    }
    void unusableFilesAreLeftUntouched()
    {
        QFETCH(QByteArray, setup);
        QFETCH(int, kind);
        if (setup == "newer") {
            m_db = *Sqlite::open(m_name, m_path);
            // In this journal mode committed data sits in the main file itself. Turning on
            // write-ahead logging later would alter the file's header, which the byte comparison
            // at the end would notice.
            QSqlQuery(m_db).exec(QStringLiteral("PRAGMA journal_mode=DELETE"));
            QSqlQuery(m_db).exec(QStringLiteral("CREATE TABLE future (x)"));
            QSqlQuery(m_db).exec(QStringLiteral("PRAGMA user_version = 9"));
            Sqlite::close(m_db, m_name);
        } else {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(setup);
        }
        const QByteArray before = bytesOf(m_path);
        // Starts as an error and keeps only the outcome: success becomes 0 and fails the next
        // check. The opened handle lives no longer than the if statement.
        Result<int, Sqlite::Error> outcome = Sqlite::Error {};
        if (Result<QSqlDatabase, Sqlite::Error> opened = Sqlite::openCurrent(m_name, m_path, steps()))
            outcome = 0;
        else
            outcome = opened.error();
        QVERIFY(!outcome);
        QCOMPARE(int(outcome.error().kind), kind);
        // A later step's check must refuse it too, for a caller that migrates a connection of its own.
        if (kind == int(Sqlite::Error::Kind::newerSchema)) {
            // Passing false fetches the registered connection without opening it, so that open()
            // can be checked on its own.
            QSqlDatabase db = QSqlDatabase::database(m_name, false);
            QVERIFY(db.open());
            QCOMPARE(Sqlite::migrate(db, steps()).error().kind, Sqlite::Error::Kind::newerSchema);
        }
        // Version 9 was written during set-up, above the 3 that steps() reaches.
        if (outcome.error().kind == Sqlite::Error::Kind::newerSchema)
            QCOMPARE(outcome.error().version, 9);
        Sqlite::close(m_db, m_name);
        // Compared after closing, so that anything written on close counts too.
        QCOMPARE(bytesOf(m_path), before);
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    QString m_name;
    QSqlDatabase m_db;
    int m_counter = 0;
};

QTEST_GUILESS_MAIN(TestSqliteDatabase)

#include "tst_sqlitedatabase.moc"

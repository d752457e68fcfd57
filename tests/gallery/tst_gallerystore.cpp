/*
 * Runs GalleryStore against real SQLite files and checks both what it answers and what ends up
 * stored. Tests put records in the file through seed, raw SQL or the store itself, drive the
 * store's coroutines to their end with QCoro::waitFor, then compare. Stores from makeStore work on
 * a RecordingDatabase that shares m_log with the test, so a test can make queries or saves fail
 * and see which threads did the work. Row counts are read over separate connections, independent
 * of the store's own answers. The path, log and factory count are renewed in init, so no test
 * depends on an earlier one.
 */
#include "embeddedclouddatabase.h"
#include "galleryrecords.h"
#include "galleryseed.h"
#include "gallerystore.h"
#include "lookjson.h"
#include "recordingdatabase.h"

#include <QCoro/QCoroTask>

#include <QDir>
#include <QFile>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <limits>

// Lets a test data column hold an optional, so that a row can tell a missing counter from a
// counter of 0. The macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(std::optional<qint64>)

namespace {

// Unwraps a result the test cannot go on without. An error ends the whole test program through
// qFatal, not just the current test, so expected errors are read from the result directly.
// Returning a copy keeps the value usable after the temporary result from waitFor is gone.
template <typename T> T value(const GalleryResult<T>& result)
{
    if (!result)
        qFatal("unexpected gallery error: %s", qPrintable(result.error().message()));
    return *result;
}

// The same for results of the database layer, whose error carries its text in a description field
// instead of a message() method.
template <typename T> T cloudValue(const CloudResult<T>& result)
{
    if (!result)
        qFatal("unexpected cloud error: %s", qPrintable(result.error().description));
    return *result;
}

// Starts from the default look and changes the text alone, so two calls with the same text give
// equal looks. Tests rely on this when they build the expected look a second time instead of
// keeping the first.
SignLook lookSaying(const QString& text)
{
    SignLook look = SignLook::defaultLook();
    look.text = text;
    return look;
}

// A creation as another user's device would have written it.
CloudRecord foreignCreation(const QString& text, const QDateTime& createdAt, std::optional<qint64> useCount)
{
    CloudRecord record = *GalleryRecords::creation(lookSaying(text), QStringLiteral("_someoneelse"), createdAt);
    // An empty optional takes the field out altogether, which is a different case from a stored 0:
    // the one has no counter to read, the other has a counter that says none.
    if (useCount)
        GalleryRecords::setUseCount(record, *useCount);
    else
        record.removeValue(QStringLiteral("useCount"));
    return record;
}

// Keeps the order of the items, so one comparison checks which creations are listed and how they
// are sorted.
QStringList texts(const QList<GalleryItem>& items)
{
    QStringList out;
    for (const GalleryItem& item : items)
        out.append(item.text);
    return out;
}

// Counts the rows of one record type straight from the file. A query that cannot run, for example
// because the table does not exist, leaves -1, so it cannot pass for a count of 0.
int countRows(const QString& path, const QString& type)
{
    // Connection names are shared by the whole process, and adding a name twice replaces the
    // earlier connection. A fresh UUID avoids a clash with connections that are still open.
    const QString name = QUuid::createUuid().toString();
    int n = -1;
    {
        // The database handle and the query live in an inner block so that both are gone before
        // removeDatabase. Removing a connection that is still referenced makes Qt warn and leaves
        // its queries unusable.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot open %s", qPrintable(path));
        QSqlQuery q(db);
        q.prepare(QStringLiteral("SELECT count(*) FROM records WHERE record_type = ?"));
        q.addBindValue(type);
        if (q.exec() && q.next())
            n = q.value(0).toInt();
    }
    QSqlDatabase::removeDatabase(name);
    return n;
}

// Makes states the database layer would refuse or repair, such as a creation without an author.
// The statement goes in as written, without bound values, and a failure ends the test program,
// because the test would otherwise check a file that was never changed.
void rawSql(const QString& path, const QString& sql)
{
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open() || !QSqlQuery(db).exec(sql))
            qFatal("raw sql failed: %s", qPrintable(sql));
    }
    QSqlDatabase::removeDatabase(name);
}

// SQLite answers a sound file with the single row "ok" and a damaged one with descriptions of the
// problems, so the first row is enough. If the check cannot run, the empty answer does not equal
// "ok" either.
QString integrity(const QString& path)
{
    const QString name = QUuid::createUuid().toString();
    QString answer;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        if (q.exec(QStringLiteral("PRAGMA integrity_check")) && q.next())
            answer = q.value(0).toString();
    }
    QSqlDatabase::removeDatabase(name);
    return answer;
}

} // namespace

class TestGalleryStore : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test function and again before each data row, so rows of one
    // table do not see each other's records either.
    void init()
    {
        QVERIFY(m_dir.isValid());
        // The counter goes up before it is used, giving case-1, case-2 and so on. The paths differ
        // even when the same test function runs for several rows.
        m_path = m_dir.filePath(QStringLiteral("case-%1/gallery.sqlite").arg(++m_counter));
        // SQLite creates a missing file but not a missing directory, so the directory has to exist
        // before a database is opened.
        QDir().mkpath(QFileInfo(m_path).path());
        // A new log also clears the failure switches an earlier test may have left on. A database
        // made before this keeps its own share of the old log.
        m_log = std::make_shared<RecordingDatabase::Log>();
        m_factoryCalls = 0;
    }

    void publishListAndUseOnOneMachine()
    {
        GalleryStore store = makeStore();
        QVERIFY(QCoro::waitFor(store.refreshStatus()));
        const SignLook look = lookSaying(QStringLiteral("Open late 🎉"));
        const QString name = value(QCoro::waitFor(store.publish(look)));
        QVERIFY(name.startsWith(QLatin1String("Creation-")));
        // 9 characters for "Creation-" and 36 for a UUID without braces: 32 hex digits and 4
        // hyphens.
        QCOMPARE(name.size(), 9 + 36);
        // Upper-casing leaves digits and hyphens as they are, so this fails only if the UUID part
        // holds a lower-case letter.
        QCOMPARE(name.mid(9), name.mid(9).toUpper());

        const QList<GalleryItem> items = value(QCoro::waitFor(store.fetchGallery()));
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().id, name);
        QCOMPARE(items.first().look, look);
        QCOMPARE(items.first().text, look.text);
        QCOMPARE(items.first().useCount, 0);
        // The date is set while publishing, so the exact value is unknown here. A minute either
        // way allows for a slow machine but still catches a wrong time zone.
        QVERIFY(qAbs(items.first().createdAt.secsTo(QDateTime::currentDateTimeUtc())) < 60);

        // The payload is the compact stored form of the look, as any other reader expects it.
        const CloudRecord stored = cloudValue(QCoro::waitFor(EmbeddedCloudDatabase(m_path).fetch(name)));
        // Compares bytes, not decoded looks, so a change in key order or spacing would fail here
        // even if the look still decoded to the same value.
        QCOMPARE(stored.string(QStringLiteral("payload"))->toUtf8(), *LookJson::encodeBytes(look));
        QCOMPARE(stored.int64(QStringLiteral("useCount")), 0);

        // Publishing the same look again makes a second creation.
        QVERIFY(value(QCoro::waitFor(store.publish(look))) != name);
        QCOMPARE(countRows(m_path, GalleryRecords::creationType), 2);
    }

    void rewrittenPayloadIsReadAnew_data()
    {
        QTest::addColumn<int>("cacheSize");
        // Both rows expect the same results, since the cache size may change the work done but not
        // what is shown.
        QTest::addRow("looks kept") << 1000;
        QTest::addRow("no looks kept") << 0;
    }
    // The gallery is fetched twice before the rewrite so that a store keeping looks has had the
    // chance to reuse one. The payload then changes under the same record name, so a store that
    // looked up kept looks by name alone would go on answering "before".
    void rewrittenPayloadIsReadAnew()
    {
        QFETCH(int, cacheSize);
        const CloudRecord first = seed(foreignCreation(QStringLiteral("before"), QDateTime::currentDateTimeUtc(), 1));
        GalleryConfig c = config();
        c.lookCacheSize = cacheSize;
        GalleryStore store(c);
        QCOMPARE(value(QCoro::waitFor(store.fetchGallery())).first().look, lookSaying(QStringLiteral("before")));
        QCOMPARE(value(QCoro::waitFor(store.fetchGallery())).first().look, lookSaying(QStringLiteral("before")));
        // A copy of the record as seeded keeps its name, so saving it again replaces the creation
        // instead of adding a second one.
        CloudRecord rewritten = first;
        rewritten.setValue(
            QStringLiteral("payload"), QString::fromUtf8(*LookJson::encodeBytes(lookSaying(QStringLiteral("after")))));
        seed(rewritten);
        const GalleryItem item = value(QCoro::waitFor(store.fetchGallery())).first();
        QCOMPARE(item.look, lookSaying(QStringLiteral("after")));
        // The text is a record field of its own beside the payload. Only the payload was
        // rewritten, so the item now shows the new look with the old text.
        QCOMPARE(item.text, QStringLiteral("before"));
    }

    void ownUseIsNeverCounted()
    {
        GalleryStore store = makeStore();
        const QString name = value(QCoro::waitFor(store.publish(lookSaying(QStringLiteral("mine")))));
        // The local user's record name is not known beforehand, so it is taken from the creation
        // just published. Passing it as the author below makes viewer and author the same user.
        const QString me = value(QCoro::waitFor(store.fetchGallery())).first().authorRecordName;
        // An empty optional means no error, not that the use was counted. The two checks that
        // follow show that nothing was written.
        QCOMPARE(QCoro::waitFor(store.recordUse(name, me)), std::nullopt);
        QCOMPARE(countRows(m_path, GalleryRecords::creationUseType), 0);
        QCOMPARE(value(QCoro::waitFor(store.fetchGallery())).first().useCount, 0);
    }

    void useCountedOncePerViewer()
    {
        // The counter starts at 0, so the 1 expected below means exactly one raise: the first use
        // takes it from 0 to 1, and the second and third leave it there.
        const CloudRecord theirs = seed(foreignCreation(QStringLiteral("theirs"), QDateTime::currentDateTimeUtc(), 0));
        GalleryStore store = makeStore();
        for (int i = 0; i < 3; ++i)
            QCOMPARE(
                QCoro::waitFor(store.recordUse(theirs.recordName(), QStringLiteral("_someoneelse"))), std::nullopt);
        QCOMPARE(countRows(m_path, GalleryRecords::creationUseType), 1);
        // Reads the record through another database object as well, so the raised value is known
        // to be in the file and not just in what the store remembers.
        const CloudRecord raised = cloudValue(QCoro::waitFor(EmbeddedCloudDatabase(m_path).fetch(theirs.recordName())));
        QCOMPARE(GalleryRecords::useCount(raised), 1);
        QCOMPARE(value(QCoro::waitFor(store.fetchGallery())).first().useCount, 1);
    }

    void useOfAnythingButACreationRaisesNothing()
    {
        GalleryStore store = makeStore();
        // Creates rank-neon with a count of 1, the record that the use below then names.
        QCoro::waitFor(store.recordTemplateUse(QStringLiteral("neon")));
        // A use naming a rank record must not rewrite that rank.
        QCOMPARE(QCoro::waitFor(store.recordUse(QStringLiteral("rank-neon"), QStringLiteral("_x"))), std::nullopt);
        // A rank raised by mistake would read 2 here.
        QCOMPARE(
            QCoro::waitFor(store.fetchTemplateRanks()), (QHash<QString, qint64> { { QStringLiteral("neon"), 1 } }));
    }

    void useCountsShown_data()
    {
        QTest::addColumn<std::optional<qint64>>("stored");
        QTest::addColumn<int>("uses");
        QTest::addColumn<qint64>("shown");
        // Every store keeps exact counters: what is stored is shown, and use records are never counted again.
        QTest::addRow("stored count") << std::optional<qint64>(3) << 1 << qint64(3);
        QTest::addRow("zero stays zero") << std::optional<qint64>(0) << 2 << qint64(0);
        QTest::addRow("no counter reads as none") << std::optional<qint64>() << 1 << qint64(0);
    }
    // The stored counter and the number of use records differ in every row, so the answer tells
    // which of them was read. In the first row 3 is stored beside 1 use, and 3 must be shown;
    // adding the use would give 4.
    void useCountsShown()
    {
        QFETCH(std::optional<qint64>, stored);
        QFETCH(int, uses);
        QFETCH(qint64, shown);
        const CloudRecord creation
            = seed(foreignCreation(QStringLiteral("counted"), QDateTime::currentDateTimeUtc(), stored));
        // A different viewer for each record keeps them apart, so two uses are two rows. The last
        // check confirms that they were there and were left out of the count on purpose.
        for (int i = 0; i < uses; ++i) {
            seed(GalleryRecords::creationUse(creation.recordName(), QStringLiteral("_someoneelse"),
                QStringLiteral("_viewer%1").arg(i), QDateTime::currentDateTimeUtc()));
        }
        GalleryStore store = makeStore();
        const QList<GalleryItem> items = value(QCoro::waitFor(store.fetchGallery()));
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().useCount, shown);
        QCOMPARE(countRows(m_path, GalleryRecords::creationUseType), uses);
    }

    void unreadableCreationsAreLeftOut_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("replacement"); // empty: the field is removed
        QTest::addRow("no payload") << QStringLiteral("payload") << QString();
        QTest::addRow("payload not a look") << QStringLiteral("payload") << QStringLiteral("{\"text\":\"half\"}");
        QTest::addRow("payload not json") << QStringLiteral("payload") << QStringLiteral("{oops");
        QTest::addRow("no text") << QStringLiteral("text") << QString();
        QTest::addRow("no author") << QStringLiteral("author") << QString();
    }
    void unreadableCreationsAreLeftOut()
    {
        QFETCH(QString, field);
        QFETCH(QString, replacement);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The good creations have a count of 1 and dates 10 and 20 seconds back, while the broken
        // one has a count of 9 and the newest date. If it slipped through, it would come first and
        // not hide at the end.
        seed(foreignCreation(QStringLiteral("good one"), now.addSecs(-10), 1));
        CloudRecord broken = foreignCreation(QStringLiteral("broken"), now, 9);
        if (replacement.isEmpty())
            broken.removeValue(field);
        else
            broken.setValue(field, replacement);
        seed(broken);
        // The store gives every creation its author; one without comes only from a damaged file.
        if (field == u"author")
            rawSql(m_path,
                QStringLiteral("UPDATE records SET ref = NULL WHERE record_name = '%1'").arg(broken.recordName()));
        seed(foreignCreation(QStringLiteral("good two"), now.addSecs(-20), 1));
        GalleryStore store = makeStore();
        // The good creations must survive beside the broken one: a bad record is left out by
        // itself and does not fail the whole list.
        QCOMPARE(texts(value(QCoro::waitFor(store.fetchGallery()))), QStringList({ "good one", "good two" }));
    }

    void orderIsCountThenNewestThenQueryOrder()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The oldest creation has the highest count, so sorting by date before count would put it
        // last instead of first.
        seed(foreignCreation(QStringLiteral("old popular"), now.addDays(-30), 7));
        seed(foreignCreation(QStringLiteral("older"), now.addDays(-2), 2));
        seed(foreignCreation(QStringLiteral("newer"), now.addDays(-1), 2));
        // The twins agree in count and date, so nothing but the order of the query separates them.
        // A sort that is not stable could swap them.
        seed(foreignCreation(QStringLiteral("twin first"), now.addDays(-5), 1));
        seed(foreignCreation(QStringLiteral("twin second"), now.addDays(-5), 1));
        CloudRecord undated = foreignCreation(QStringLiteral("undated"), now, 2);
        // The date passed in two lines above is thrown away here, so the record reaches the file
        // without one.
        undated.removeValue(QStringLiteral("createdAt"));
        seed(undated);
        GalleryStore store = makeStore();
        const QList<GalleryItem> items = value(QCoro::waitFor(store.fetchGallery()));
        // A creation without a date reads as made now, so it is the newest among its equals.
        QCOMPARE(
            texts(items), QStringList({ "old popular", "undated", "newer", "older", "twin first", "twin second" }));
        QVERIFY(qAbs(items.at(1).createdAt.secsTo(QDateTime::currentDateTimeUtc())) < 60);
    }

    void secondQueryWhenTheFirstFails_data()
    {
        QTest::addColumn<int>("failing");
        QTest::addColumn<bool>("listed");
        QTest::addRow("first fails") << 1 << true;
        QTest::addRow("both fail") << 2 << false;
    }
    void secondQueryWhenTheFirstFails()
    {
        QFETCH(int, failing);
        QFETCH(bool, listed);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // The creation with more uses is the older one. A list sorted by date alone would be
        // fresh, popular, so the expected order shows that the store sorted again after its second
        // query.
        seed(foreignCreation(QStringLiteral("popular"), now.addDays(-1), 5));
        seed(foreignCreation(QStringLiteral("fresh"), now, 1));
        GalleryStore store = makeStore();
        // This is how many queries are to fail from now on. With 1 the second query of the same
        // fetch gets through; with 2 both fail and the fetch has nothing left to try.
        m_log->failQueries = failing;
        const auto result = QCoro::waitFor(store.fetchGallery());
        if (listed) {
            // The second try sorts by date only; the store's own sort still puts the count first.
            QCOMPARE(texts(value(result)), QStringList({ "popular", "fresh" }));
        } else {
            QVERIFY(!result);
            QCOMPARE(result.error().kind, GalleryError::Kind::cloudError);
            QCOMPARE(result.error().message(), QStringLiteral("Query failed for the test."));
        }
    }

    void templateUseCountedOnceAndRanked()
    {
        GalleryStore store = makeStore();
        // A file without ranks or uses gives an empty table, not an error.
        QCOMPARE(QCoro::waitFor(store.fetchTemplateRanks()), (QHash<QString, qint64> {}));
        QCoro::waitFor(store.recordTemplateUse(QStringLiteral("neon-open")));
        const CloudRecord first
            = cloudValue(QCoro::waitFor(EmbeddedCloudDatabase(m_path).fetch(QStringLiteral("rank-neon-open"))));
        // The same viewer using the same template again must add neither a row nor a count. Three
        // calls therefore end in two use records, one for neon-open and one for sale, and both
        // ranks stay at 1.
        QCoro::waitFor(store.recordTemplateUse(QStringLiteral("neon-open")));
        QCoro::waitFor(store.recordTemplateUse(QStringLiteral("sale")));
        QCOMPARE(countRows(m_path, GalleryRecords::templateUseType), 2);
        QCOMPARE(QCoro::waitFor(store.fetchTemplateRanks()),
            (QHash<QString, qint64> { { QStringLiteral("neon-open"), 1 }, { QStringLiteral("sale"), 1 } }));
        QCOMPARE(first.date(QStringLiteral("updatedAt")).has_value(), true);
    }

    void rankRaisedKeepsItsFirstDate()
    {
        // A fixed date years back, so a raise that wrote the current time into updatedAt could not
        // go unnoticed.
        const QDateTime longAgo = QDateTime::fromMSecsSinceEpoch(1600000000000, Qt::UTC);
        seed(GalleryRecords::templateRank(QStringLiteral("neon"), longAgo));
        GalleryStore store = makeStore();
        QCoro::waitFor(store.recordTemplateUse(QStringLiteral("neon")));
        const CloudRecord rank
            = cloudValue(QCoro::waitFor(EmbeddedCloudDatabase(m_path).fetch(QStringLiteral("rank-neon"))));
        // A new rank starts at 1 for the use that creates it, so one more use makes 2.
        QCOMPARE(GalleryRecords::useCount(rank), 2);
        QCOMPARE(rank.date(QStringLiteral("updatedAt")), longAgo);
    }

    void raisedCountsStopAtTheLargestValue_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<qint64>("stored");
        QTest::addColumn<qint64>("raised");
        // Adding 1 to this value would overflow, which is undefined for signed integers in C++.
        // The row one below checks that the last possible raise still happens, the rows at the
        // limit that the count then stays put.
        constexpr qint64 largest = std::numeric_limits<qint64>::max();
        QTest::addRow("creation at the largest") << QStringLiteral("creation") << largest << largest;
        QTest::addRow("creation one below") << QStringLiteral("creation") << largest - 1 << largest;
        QTest::addRow("template rank at the largest") << QStringLiteral("rank") << largest << largest;
    }
    void raisedCountsStopAtTheLargestValue()
    {
        QFETCH(QString, kind);
        QFETCH(qint64, stored);
        QFETCH(qint64, raised);
        GalleryStore store = makeStore();
        QString name;
        if (kind == u"creation") {
            name
                = seed(foreignCreation(QStringLiteral("famous"), QDateTime::currentDateTimeUtc(), stored)).recordName();
            QCOMPARE(QCoro::waitFor(store.recordUse(name, QStringLiteral("_someoneelse"))), std::nullopt);
        } else {
            // A rank made here starts at 1, so its count is overwritten before it is saved. The
            // use below then has to find that rank by the template's name.
            CloudRecord rank = GalleryRecords::templateRank(QStringLiteral("neon"), QDateTime::currentDateTimeUtc());
            GalleryRecords::setUseCount(rank, stored);
            name = seed(rank).recordName();
            QCoro::waitFor(store.recordTemplateUse(QStringLiteral("neon")));
        }
        QCOMPARE(
            GalleryRecords::useCount(cloudValue(QCoro::waitFor(EmbeddedCloudDatabase(m_path).fetch(name)))), raised);
    }

    void ranksFromUsesWhenNoRankExists()
    {
        const QDateTime now = QDateTime::currentDateTimeUtc();
        // Three viewers for neon and one for sale, so the counts 3 and 1 expected below can come
        // only from adding up the use records.
        for (const auto& [id, viewer] :
            { std::pair { "neon", "_a" }, { "neon", "_b" }, { "neon", "_c" }, { "sale", "_a" } })
            seed(GalleryRecords::templateUse(QLatin1String(id), QLatin1String(viewer), now));
        // A rank without a template id is no usable rank; the store refuses to make one, so it goes in by hand.
        rawSql(m_path,
            QStringLiteral("INSERT INTO records (record_name, record_type, owner, change_tag, fields, counter, "
                           "created_ms, modified_ms)"
                           " VALUES ('rank-unnamed', 'TemplateRank', '_a', 't', '{}', 40, 0, 0)"));
        // The rank put in by hand has a count of 40 but no template id. It must neither show up in
        // the answer nor count as an existing rank, or the uses would not be added up.
        GalleryStore store = makeStore();
        QCOMPARE(QCoro::waitFor(store.fetchTemplateRanks()),
            (QHash<QString, qint64> { { QStringLiteral("neon"), 3 }, { QStringLiteral("sale"), 1 } }));
        // Once a rank query fails, the uses are counted too.
        seed(GalleryRecords::templateRank(QStringLiteral("neon"), now));
        // Fails just the rank query of the next fetch; the query for uses that follows it gets
        // through.
        m_log->failQueries = 1;
        // The seeded rank says 1 and the uses add up to 3, so the number shows where it came from:
        // 3 while the rank query fails, 1 once it works again.
        QCOMPARE(QCoro::waitFor(store.fetchTemplateRanks()).value(QStringLiteral("neon")), 3);
        QCOMPARE(QCoro::waitFor(store.fetchTemplateRanks()).value(QStringLiteral("neon")), 1);
    }

    void notEntitledNeverTouchesTheCloud_data()
    {
        QTest::addColumn<QString>("container");
        QTest::addColumn<QString>("endpoint");
        QTest::addColumn<int>("factoryCalls");
        // Without a container or an endpoint the store decides by itself and does not ask the
        // factory. In the later rows both are given, so the factory is called once and its default
        // database turns the endpoint down.
        QTest::addRow("no container") << QString() << QStringLiteral("embedded") << 0;
        QTest::addRow("no endpoint") << QStringLiteral("app.tavio.gallery") << QString() << 0;
        QTest::addRow("endpoint not usable")
            << QStringLiteral("app.tavio.gallery") << QStringLiteral("ftp://gallery.example") << 1;
        QTest::addRow("credential in clear to a remote host")
            << QStringLiteral("app.tavio.gallery") << QStringLiteral("http://gallery.example") << 1;
    }
    void notEntitledNeverTouchesTheCloud()
    {
        QFETCH(QString, container);
        QFETCH(QString, endpoint);
        QFETCH(int, factoryCalls);
        GalleryConfig config;
        config.containerIdentifier = container;
        config.endpoint = endpoint;
        config.databasePath = m_path;
        int calls = 0;
        // Counts the calls but returns the default database unwrapped, so the configuration is
        // judged as it would be outside the tests.
        GalleryStore store(config, [&calls](const GalleryConfig& c) {
            ++calls;
            return GalleryStore::defaultDatabase(c);
        });
        // The second round shows that a refusal is remembered. Without that, the rows that expect
        // 1 call would count more, as every method below would ask again.
        for (int round = 0; round < 2; ++round) {
            QVERIFY(!QCoro::waitFor(store.refreshStatus()));
            const auto published = QCoro::waitFor(store.publish(lookSaying(QStringLiteral("nope"))));
            QCOMPARE(published.error().kind, GalleryError::Kind::galleryUnavailable);
            QCOMPARE(QCoro::waitFor(store.fetchGallery()).error().kind, GalleryError::Kind::galleryUnavailable);
            QCOMPARE(QCoro::waitFor(store.recordUse(QStringLiteral("Creation-X"), QStringLiteral("_a")))->kind,
                GalleryError::Kind::galleryUnavailable);
            QCoro::waitFor(store.recordTemplateUse(QStringLiteral("neon")));
            QVERIFY(QCoro::waitFor(store.fetchTemplateRanks()).isEmpty());
        }
        QCOMPARE(calls, factoryCalls);
        // Opening a database would have created the file, so its absence shows that not even a
        // local one was opened.
        QVERIFY(!QFile::exists(m_path));
    }

    void containerCheckedOncePerStore()
    {
        int calls = 0;
        bool available = false;
        GalleryStore store(config(), [&](const GalleryConfig& c) -> std::unique_ptr<CloudDatabase> {
            ++calls;
            return available ? GalleryStore::defaultDatabase(c) : nullptr;
        });
        QVERIFY(!QCoro::waitFor(store.refreshStatus()));
        // The factory would now succeed, but the store keeps its first answer. A new store is
        // needed to try again, which is why calls stays at 1.
        available = true;
        QVERIFY(!QCoro::waitFor(store.refreshStatus()));
        QVERIFY(QCoro::waitFor(store.fetchTemplateRanks()).isEmpty());
        QCOMPARE(calls, 1);

        // The same rule for a store that did get a database: three status checks share one factory
        // call.
        GalleryStore entitled = makeStore();
        for (int i = 0; i < 3; ++i)
            QVERIFY(QCoro::waitFor(entitled.refreshStatus()));
        QCOMPARE(m_factoryCalls, 1);
    }

    void failuresAndMessages()
    {
        GalleryStore store = makeStore();
        SignLook unencodable = lookSaying(QStringLiteral("nan"));
        // JSON has no way to write NaN, so this look cannot be encoded.
        unencodable.sizePercent = std::numeric_limits<double>::quiet_NaN();
        const auto encode = QCoro::waitFor(store.publish(unencodable)).error();
        QCOMPARE(encode.kind, GalleryError::Kind::encodeFailed);
        QCOMPARE(encode.message(), QStringLiteral("Could not encode this creation."));

        // Stays on for the rest of this test, so the use and the template use below fail for the
        // same reason.
        m_log->failSaves = true;
        const auto save = QCoro::waitFor(store.publish(lookSaying(QStringLiteral("offline")))).error();
        QCOMPARE(save, GalleryError::publishFailed(QStringLiteral("The gallery service did not answer.")));
        QCOMPARE(save.message(), QStringLiteral("The gallery service did not answer."));
        // This is 0 and not -1, so the table exists and the failed publish left no row in it.
        QCOMPARE(countRows(m_path, GalleryRecords::creationType), 0);
        // A use whose save fails passes the service's error on; a template use swallows it.
        const auto use = QCoro::waitFor(store.recordUse(QStringLiteral("Creation-1"), QStringLiteral("_a")));
        QVERIFY(use);
        QCOMPARE(use->kind, GalleryError::Kind::cloudError);
        QCOMPARE(use->message(), QStringLiteral("The gallery service did not answer."));
        // The task carries no result, so there is no error to compare; the check is that it
        // finishes although the save fails.
        QCoro::waitFor(store.recordTemplateUse(QStringLiteral("neon")));

        QCOMPARE(GalleryError::missingIdentity().message(), QStringLiteral("Could not read your iCloud user."));
        QVERIFY(!GalleryError::galleryUnavailable().message().contains(QLatin1String("iCloud")));
    }

    void accountErrorsPassOnOrGiveFalse()
    {
        {
            // A file from a newer version: the account status itself fails.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("newer"));
            db.setDatabaseName(m_path);
            QVERIFY(db.open());
            // Has to be written before a store opens the file, because the version is looked at
            // when the database is first used.
            QSqlQuery(db).exec(QStringLiteral("PRAGMA user_version = 9"));
            db.close();
        }
        QSqlDatabase::removeDatabase(QStringLiteral("newer"));
        GalleryStore store = makeStore();
        // This method can answer only yes or no, so the error turns into false. The calls after it
        // do carry an error, and there the cause must come through.
        QVERIFY(!QCoro::waitFor(store.refreshStatus()));
        const auto published = QCoro::waitFor(store.publish(lookSaying(QStringLiteral("x")))).error();
        QCOMPARE(published.kind, GalleryError::Kind::cloudError);
        QVERIFY(published.message().contains(QLatin1String("newer version")));
        QCOMPARE(QCoro::waitFor(store.recordUse(QStringLiteral("Creation-1"), QStringLiteral("_a")))->kind,
            GalleryError::Kind::cloudError);
        // Ranks have no way to report an error either, and an empty table stands for the failure.
        QVERIFY(QCoro::waitFor(store.fetchTemplateRanks()).isEmpty());
    }

    void runsOffTheCallingThreadAndResumesOnIt()
    {
        GalleryStore store = makeStore();
        QThread* const main = QThread::currentThread();
        QVERIFY(QCoro::waitFor(store.refreshStatus()));
        QCOMPARE(QThread::currentThread(), main);
        value(QCoro::waitFor(store.publish(lookSaying(QStringLiteral("threads")))));
        value(QCoro::waitFor(store.fetchGallery()));
        // The log is written from another thread, so it is read under its mutex.
        QMutexLocker lock(&m_log->mutex);
        QVERIFY(!m_log->threads.isEmpty());
        // as_const keeps the range loop from detaching, and so copying, the shared Qt container.
        for (QThread* t : std::as_const(m_log->threads)) {
            QVERIFY(t != main);
            QCOMPARE(t, m_log->threads.first()); // one serial executor
        }
    }

    void twoStoresOnOneFile()
    {
        const CloudRecord theirs = seed(foreignCreation(QStringLiteral("shared"), QDateTime::currentDateTimeUtc(), 0));
        GalleryStore first = makeStore();
        GalleryStore second = makeStore();

        // A QCoro task starts running when it is created, so collecting all thirty before the
        // first wait lets the two stores write to the file at the same time. Waiting for each one
        // in turn would never make them compete.
        std::vector<QCoro::Task<GalleryResult<QString>>> publishes;
        for (int i = 0; i < 15; ++i) {
            publishes.push_back(first.publish(lookSaying(QStringLiteral("first %1").arg(i))));
            publishes.push_back(second.publish(lookSaying(QStringLiteral("second %1").arg(i))));
        }
        QSet<QString> names;
        for (auto& task : publishes)
            names.insert(value(QCoro::waitFor(task)));
        // A set drops repeats, so 30 means that no two publishes were given the same record name.
        QCOMPARE(names.size(), 30);

        // Both instances are the same local user: one use record, one raise, and at most a lost race reported.
        auto a = first.recordUse(theirs.recordName(), QStringLiteral("_someoneelse"));
        auto b = second.recordUse(theirs.recordName(), QStringLiteral("_someoneelse"));
        const auto ra = QCoro::waitFor(a);
        const auto rb = QCoro::waitFor(b);
        // At least one of the two must have gone through; both may, if the later one found the use
        // already recorded.
        QVERIFY(!ra || !rb);
        for (const auto& r : { ra, rb }) {
            // The only error allowed is the one saying that the other store changed the record
            // first. A busy or locked file must not reach the caller.
            if (r)
                QCOMPARE(r->cloud->kind, CloudError::Kind::serverRecordChanged);
        }
        QCOMPARE(countRows(m_path, GalleryRecords::creationUseType), 1);

        // Ten overlapping uses of one template by one user, which must end as a single use record
        // and a single rank.
        std::vector<QCoro::Task<void>> templateUses;
        for (int i = 0; i < 5; ++i) {
            templateUses.push_back(first.recordTemplateUse(QStringLiteral("neon")));
            templateUses.push_back(second.recordTemplateUse(QStringLiteral("neon")));
        }
        for (auto& task : templateUses)
            QCoro::waitFor(task);
        QCOMPARE(countRows(m_path, GalleryRecords::templateUseType), 1);
        QCOMPARE(countRows(m_path, GalleryRecords::templateRankType), 1);

        // 30 published creations and the one seeded at the start.
        QCOMPARE(value(QCoro::waitFor(first.fetchGallery())).size(), 31);
        QCOMPARE(value(QCoro::waitFor(second.fetchGallery())).size(), 31);
        QCOMPARE(integrity(m_path), QStringLiteral("ok"));
        // The shared creation is the only one that was used, so its count of 1 puts it ahead of
        // the thirty with 0.
        QCOMPARE(value(QCoro::waitFor(first.fetchGallery())).first().useCount, 1);
    }

private:
    // Sets nothing but the path. Container and endpoint keep the defaults of GalleryConfig, and
    // stores made from these are expected to be available.
    GalleryConfig config() const
    {
        GalleryConfig c;
        c.databasePath = m_path;
        return c;
    }

    // The factory reads m_log when the store calls it, not when the store is made. As the log is
    // shared, a test can still switch failures on after this returns. The factory also keeps a
    // pointer to this object, so the store must not outlive it.
    GalleryStore makeStore()
    {
        return GalleryStore(config(), [this](const GalleryConfig& c) -> std::unique_ptr<CloudDatabase> {
            ++m_factoryCalls;
            return std::make_unique<RecordingDatabase>(GalleryStore::defaultDatabase(c), m_log);
        });
    }

    // Writes by path and is not handed m_log, so seeding is not part of what a test records.
    // Returns the record for tests that need its name or want to save it again.
    CloudRecord seed(const CloudRecord& record) { return seedGalleryRecord(m_path, record); }

    // Removes the directory with all case files when the test object is destroyed.
    QTemporaryDir m_dir;
    QString m_path;
    int m_counter = 0;
    // Counts factory calls of stores made by makeStore only; tests with a factory of their own
    // keep a local count.
    int m_factoryCalls = 0;
    std::shared_ptr<RecordingDatabase::Log> m_log;
};

QTEST_GUILESS_MAIN(TestGalleryStore)
#include "tst_gallerystore.moc"

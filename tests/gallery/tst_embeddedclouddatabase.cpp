/*
 * Tests EmbeddedCloudDatabase against real SQLite files, from field types and change tags to old,
 * damaged and foreign files. Each test gets a path of its own from init, runs the asynchronous
 * calls to their end with QCoro::waitFor, and unwraps the answers with value, failure, records and
 * names. Where the public calls are not enough, rawRows reads or alters the file through a
 * separate connection, seedGalleryRecord puts in records of other users, and writeFirstSchemaFile
 * builds a file in the older layout. Order matters in those tests: the file is prepared first, and
 * the database that is checked is opened after that.
 */
#include "embeddedclouddatabase.h"
#include "galleryrecords.h"
#include "galleryseed.h"

#include <QCoro/QCoroTask>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <limits>

// Lets a CloudQuery be a column in a test data table, as galleryQueriesUseIndexes needs.
Q_DECLARE_METATYPE(CloudQuery)

namespace {

// Unwraps a success. An error ends the whole run through qFatal, because QVERIFY returns without a
// value and so cannot be used in a function that returns one. Calling it just for its check, with
// the result dropped, is therefore a real assertion.
template <typename T> T value(const CloudResult<T>& result)
{
    if (!result)
        qFatal("unexpected cloud error: %s", qPrintable(result.error().description));
    return *result;
}

// The opposite of value: a success here ends the run, so a test that expects a refusal cannot pass
// by accident.
template <typename T> CloudError failure(const CloudResult<T>& result)
{
    if (result)
        qFatal("expected a cloud error");
    return result.error();
}

// Unwraps both levels, the query as a whole and then each entry, and keeps the order of the
// answer. Entries are taken as successes, so use it where no single record is expected to fail.
QList<CloudRecord> records(const CloudResult<QList<CloudRecordResult>>& result)
{
    QList<CloudRecord> out;
    for (const CloudRecordResult& entry : value(result))
        out.append(entry.value());
    return out;
}

// Keeps the order, so comparing with a list of names checks the sorting as well as which records
// came back.
QStringList names(const QList<CloudRecord>& list)
{
    QStringList out;
    for (const CloudRecord& r : list)
        out.append(r.recordName());
    return out;
}

// Runs `sql` on the file through a connection of its own, as an outside tool would.
QStringList rawRows(const QString& path, const QString& sql)
{
    // Qt keeps connections in one registry for the whole process, and adding a name already there
    // replaces that connection. A fresh UUID keeps this one apart from those of the database under
    // test.
    const QString name = QUuid::createUuid().toString();
    QStringList rows;
    {
        // The inner scope destroys the query and the handle before removeDatabase runs; Qt warns
        // of a connection still in use otherwise.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot open %s", qPrintable(path));
        QSqlQuery q(db);
        if (!q.exec(sql))
            qFatal("raw sql failed: %s", qPrintable(sql));
        // One string per row, with columns joined by a bar. Statements such as UPDATE or DROP give
        // no rows, so the list is then empty.
        while (q.next()) {
            QStringList cols;
            for (int i = 0; i < q.record().count(); ++i)
                cols.append(q.value(i).toString());
            rows.append(cols.join(u'|'));
        }
    }
    QSqlDatabase::removeDatabase(name);
    return rows;
}

// A record in the typed body the gallery's first schema stored: field count, then type byte, key and value.
QByteArray firstSchemaBody(const CloudRecord& record)
{
    // Builds the bytes in memory order, without padding. A record with the single field "a"
    // holding an integer takes 4 bytes for the count, 1 for the type, 4 for the key length, 1 for
    // the key and 8 for the value: 18 in all.
    QByteArray body;
    // Copies the value as it lies in memory, so numbers get the byte order of the machine that
    // runs the test.
    const auto put = [&body](const void* data, qsizetype size) { body.append(static_cast<const char*>(data), size); };
    // Text and keys carry their length in bytes, not characters, ahead of their UTF-8 form.
    const auto putBytes = [&](const QByteArray& bytes) {
        const quint32 size = quint32(bytes.size());
        put(&size, sizeof size);
        body.append(bytes);
    };
    const quint32 count = quint32(record.fields().size());
    put(&count, sizeof count);
    for (auto it = record.fields().cbegin(); it != record.fields().cend(); ++it) {
        // The type byte is the position of the held type in the field variant. Reordering the
        // variant's types would change the bytes written here, and the fixture would no longer be
        // in the old format.
        const quint8 type = quint8(it.value().index());
        put(&type, 1);
        putBytes(it.key().toUtf8());
        if (const auto* text = std::get_if<QString>(&it.value())) {
            putBytes(text->toUtf8());
        } else if (const auto* i = std::get_if<qint64>(&it.value())) {
            put(i, sizeof *i);
        } else if (const auto* d = std::get_if<double>(&it.value())) {
            put(d, sizeof *d);
        } else {
            // What is left is taken to be a date, stored as milliseconds since the epoch in 8
            // bytes. A new field type needs its own branch above, since std::get throws when the
            // variant holds something else.
            const qint64 ms = std::get<QDateTime>(it.value()).toMSecsSinceEpoch();
            put(&ms, sizeof ms);
        }
    }
    return body;
}

// A gallery.sqlite as the first schema left it: its tables and indexes, its local user, and `rows`.
void writeFirstSchemaFile(
    const QString& path, const QString& localUser, const QList<std::pair<CloudRecord, QByteArray>>& rows)
{
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot make %s", qPrintable(path));
        QSqlQuery q(db);
        // The statements run one by one because the SQLite driver takes a single statement per
        // exec. The last one sets the version number in the file header, which marks the file as
        // the first schema.
        for (const char* sql : { "PRAGMA journal_mode=WAL",
                 "CREATE TABLE records (id INTEGER PRIMARY KEY, name TEXT NOT NULL UNIQUE, type TEXT NOT NULL, tag "
                 "INTEGER NOT NULL, body BLOB NOT NULL, fields TEXT NOT NULL)",
                 "CREATE TABLE meta (key TEXT PRIMARY KEY NOT NULL, value TEXT NOT NULL)",
                 "CREATE INDEX records_by_type ON records(type)",
                 "CREATE INDEX records_by_use_count ON records(type, json_extract(fields, '$.useCount') DESC, "
                 "json_extract(fields, '$.createdAt') DESC)",
                 "CREATE INDEX records_by_created_at ON records(type, json_extract(fields, '$.createdAt') DESC)",
                 "CREATE INDEX records_by_creation_id ON records(type, json_extract(fields, '$.creationID'))",
                 "PRAGMA user_version = 1" }) {
            if (!q.exec(QLatin1String(sql)))
                qFatal("fixture: %s", sql);
        }
        q.prepare(QStringLiteral("INSERT INTO meta VALUES ('userRecordName', ?)"));
        q.addBindValue(localUser);
        q.exec();
        // The tag and the JSON column are the same for each row, so what tells the rows apart is
        // the name, the type and the body.
        q.prepare(QStringLiteral("INSERT INTO records (name, type, tag, body, fields) VALUES (?, ?, 1, ?, '{}')"));
        for (const auto& [record, body] : rows) {
            q.addBindValue(record.recordName());
            q.addBindValue(record.recordType());
            // A null body means that the record is encoded here. Any other body goes in as given,
            // which lets a test store one that does not match its record.
            q.addBindValue(body.isNull() ? firstSchemaBody(record) : body);
            if (!q.exec())
                qFatal("fixture row %s", qPrintable(record.recordName()));
        }
    }
    QSqlDatabase::removeDatabase(name);
}

} // namespace

// Qt Test runs the private slots in the order they are declared, and a slot ending in _data
// supplies the rows for the slot named before that ending.
class TestEmbeddedCloudDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs before each test and again before each data row. The counter rises every time, so the
    // first run gets gallery-1.sqlite and the next gallery-2.sqlite, and no run sees what an
    // earlier one stored. The path is only chosen here; the file does not exist yet.
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("gallery-%1.sqlite").arg(++m_counter));
    }

    void typedFieldsRoundTrip()
    {
        EmbeddedCloudDatabase db(m_path);
        CloudRecord record(QStringLiteral("Creation"), QStringLiteral("Creation-1"));
        // The odd 123 milliseconds would be lost if dates were kept in whole seconds.
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(1766190000123, Qt::UTC);
        // Mixes characters that SQL or JSON quoting must handle with letters outside ASCII and one
        // that takes two UTF-16 units.
        record.setValue(QStringLiteral("text"), QStringLiteral("quote \" back\\slash ' ünï 😀 \n"));
        // The largest 64-bit integer has no exact double, so it would come back changed if numbers
        // passed through one on the way.
        record.setValue(QStringLiteral("big"), std::numeric_limits<qint64>::max());
        record.setValue(QStringLiteral("small"), std::numeric_limits<qint64>::min());
        record.setValue(QStringLiteral("whole"), 3.0);
        record.setValue(QStringLiteral("ratio"), 0.1);
        record.setValue(QStringLiteral("createdAt"), date);

        const CloudRecord saved = value(QCoro::waitFor(db.save(record)));
        QVERIFY(!saved.changeTag().isEmpty());
        const CloudRecord fetched = value(QCoro::waitFor(db.fetch(QStringLiteral("Creation-1"))));
        // Compares with the saved answer and not with the record sent, since the answer carries
        // the change tag that the store gave it.
        QCOMPARE(fetched, saved);
        // Types survive exactly: a whole double stays a double, an integer never becomes one.
        QCOMPARE(fetched.real(QStringLiteral("whole")), 3.0);
        // Reading a field as another type gives nothing instead of converting it, which is how the
        // test can tell 3.0 from 3.
        QVERIFY(!fetched.int64(QStringLiteral("whole")));
        QCOMPARE(fetched.int64(QStringLiteral("big")), std::numeric_limits<qint64>::max());
        QCOMPARE(fetched.date(QStringLiteral("createdAt")), date);
        QVERIFY(!fetched.int64(QStringLiteral("createdAt")));
    }

    void notFoundIsDistinguishable()
    {
        EmbeddedCloudDatabase db(m_path);
        // A valid name with no record behind it is reported as not found, so a caller can tell
        // that from a real failure. The name with a space below is refused as a bad argument and
        // not looked up as merely absent.
        const CloudError missing = failure(QCoro::waitFor(db.fetch(QStringLiteral("use-nothing"))));
        QVERIFY(missing.isNotFound());
        QVERIFY(!missing.description.isEmpty());
        const CloudError bad = failure(QCoro::waitFor(db.fetch(QStringLiteral("has space"))));
        QCOMPARE(bad.kind, CloudError::Kind::invalidArguments);
    }

    void changeTagsGuardSaves()
    {
        EmbeddedCloudDatabase db(m_path);
        const QString me = value(QCoro::waitFor(db.currentUserRecordName()));
        CloudRecord creation = *GalleryRecords::creation(SignLook::defaultLook(), me, QDateTime::currentDateTimeUtc());
        const CloudRecord first = value(QCoro::waitFor(db.save(creation)));
        // The copy keeps the tag of the first save, which is what lets the second save through as
        // an edit of that version.
        CloudRecord edited = first;
        edited.setValue(QStringLiteral("text"), QStringLiteral("second"));
        const CloudRecord second = value(QCoro::waitFor(db.save(edited)));
        QVERIFY(second.changeTag() != first.changeTag());

        // A write based on the old version loses the race instead of overwriting the newer one.
        CloudRecord stale = first;
        // This copy still holds the first tag although the store has moved on to the second.
        stale.setValue(QStringLiteral("text"), QStringLiteral("stale"));
        QCOMPARE(failure(QCoro::waitFor(db.save(stale))).kind, CloudError::Kind::serverRecordChanged);
        // The refusal alone does not show that nothing was written, so the text is read back too.
        QCOMPARE(value(QCoro::waitFor(db.fetch(first.recordName()))).string(QStringLiteral("text")),
            QStringLiteral("second"));
    }

    void queriesSeeChangesMadeElsewhere()
    {
        // Records read before are kept decoded; a change through another instance (another app) must still show.
        EmbeddedCloudDatabase db(m_path);
        const QString me = value(QCoro::waitFor(db.currentUserRecordName()));
        const CloudRecord first = value(QCoro::waitFor(
            db.save(*GalleryRecords::creation(SignLook::defaultLook(), me, QDateTime::currentDateTimeUtc()))));
        // Makes this instance read the record before the other one edits it. Without this read the
        // last check would say little about records already held.
        QCOMPARE(records(QCoro::waitFor(db.query(GalleryRecords::galleryQuery()))).first(), first);
        EmbeddedCloudDatabase elsewhere(m_path);
        CloudRecord edited = first;
        edited.setValue(QStringLiteral("text"), QStringLiteral("edited elsewhere"));
        // The answer carries a new tag and text, so the final comparison with it fails if either
        // is out of date.
        const CloudRecord second = value(QCoro::waitFor(elsewhere.save(edited)));
        QCOMPARE(records(QCoro::waitFor(db.query(GalleryRecords::galleryQuery()))).first(), second);
    }

    void countersRiseOncePerUser()
    {
        // The local user made the rank, which already counts its use: raising it again, or creating it anew, or
        // sending any number, counts nothing more.
        EmbeddedCloudDatabase db(m_path);
        const CloudRecord first = value(QCoro::waitFor(
            db.save(GalleryRecords::templateRank(QStringLiteral("neon"), QDateTime::currentDateTimeUtc()))));
        QCOMPARE(GalleryRecords::useCount(first), 1);
        CloudRecord raised = first;
        // Sends 7, but the stored count stays at 1: the number in the record is not taken as the
        // count.
        GalleryRecords::setUseCount(raised, 7);
        value(QCoro::waitFor(db.save(raised)));
        // Saving a newly built rank over the existing one must succeed, not just leave the count
        // alone, because value ends the run on an error.
        value(QCoro::waitFor(
            db.save(GalleryRecords::templateRank(QStringLiteral("neon"), QDateTime::currentDateTimeUtc()))));
        QCOMPARE(GalleryRecords::useCount(value(QCoro::waitFor(db.fetch(QStringLiteral("rank-neon"))))), 1);

        // Another device's creation: the local user raises it by one, once.
        const CloudRecord theirs = seedGalleryRecord(m_path,
            *GalleryRecords::creation(
                SignLook::defaultLook(), QStringLiteral("_other"), QDateTime::currentDateTimeUtc()));
        // Three rounds of fetch, raise and save by the same user. The later saves succeed but add
        // nothing, so the count ends at 1 and not 3.
        for (int i = 0; i < 3; ++i) {
            CloudRecord use = value(QCoro::waitFor(db.fetch(theirs.recordName())));
            GalleryRecords::setUseCount(use, GalleryRecords::raisedCount(GalleryRecords::useCount(use)));
            value(QCoro::waitFor(db.save(use)));
        }
        QCOMPARE(GalleryRecords::useCount(value(QCoro::waitFor(db.fetch(theirs.recordName())))), 1);
        // Nor may it change what the other device wrote.
        CloudRecord taken = value(QCoro::waitFor(db.fetch(theirs.recordName())));
        // The record was fetched just before, so its tag is current. The refusal therefore comes
        // from who owns the record and not from a lost race.
        taken.setValue(QStringLiteral("text"), QStringLiteral("mine now"));
        QCOMPARE(failure(QCoro::waitFor(db.save(taken))).kind, CloudError::Kind::permissionFailure);
    }

    void hostileTextStaysData_data()
    {
        // Each text would change the meaning of a statement it was pasted into: the first two
        // close a quoted string, and the third also brings in the wildcard of LIKE.
        QTest::addColumn<QString>("text");
        QTest::addRow("quote") << QStringLiteral("x');DROP_TABLE_records;--");
        QTest::addRow("json path") << QStringLiteral("$.useCount')OR(1=1)--");
        QTest::addRow("percent") << QStringLiteral("%'OR'%'='");
    }
    void hostileTextStaysData()
    {
        QFETCH(QString, text);
        EmbeddedCloudDatabase db(m_path);
        const QString me = value(QCoro::waitFor(db.currentUserRecordName()));
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const CloudRecord use
            = value(QCoro::waitFor(db.save(GalleryRecords::creationUse(text, QStringLiteral("_a"), me, now))));
        // A second record that must not match. If the text turned the filter into one that is true
        // for each row, the query would find two records and the size check would fail.
        value(QCoro::waitFor(
            db.save(GalleryRecords::creationUse(QStringLiteral("plain"), QStringLiteral("_a"), me, now))));

        const QList<CloudRecord> found = records(QCoro::waitFor(db.query(GalleryRecords::creationUsesQuery(text))));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().string(QStringLiteral("creationID")), text);
        // Reads the record by its name as well, so both ways to it give back the text unchanged.
        QCOMPARE(value(QCoro::waitFor(db.fetch(use.recordName()))).string(QStringLiteral("creationID")), text);
    }

    void malformedRequestsAreRefused_data()
    {
        // Each row fills in one query for the test below, which expects the same kind of error for
        // all of them.
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("sortKey");
        QTest::addColumn<int>("limit");
        QTest::addRow("quote in field") << QStringLiteral("a')--") << QStringLiteral("useCount") << 10;
        QTest::addRow("path in sort") << QStringLiteral("creationID") << QStringLiteral("a.b") << 10;
        QTest::addRow("zero limit") << QStringLiteral("creationID") << QStringLiteral("useCount") << 0;
        QTest::addRow("huge limit") << QStringLiteral("creationID") << QStringLiteral("useCount") << 5000;
        // The service's rules hold here too: only indexed fields filter or sort.
        QTest::addRow("field not indexed") << QStringLiteral("viewer") << QStringLiteral("createdAt") << 10;
        // Here and in the row before, the names are well formed, so the refusal has to come from
        // the schema and not from a check of spelling.
        QTest::addRow("sort not indexed") << QStringLiteral("creationID") << QStringLiteral("viewer") << 10;
    }
    void malformedRequestsAreRefused()
    {
        QFETCH(QString, field);
        QFETCH(QString, sortKey);
        QFETCH(int, limit);
        EmbeddedCloudDatabase db(m_path);
        CloudQuery q;
        q.recordType = QStringLiteral("CreationUse");
        q.predicate = CloudPredicate { field, QStringLiteral("x") };
        q.sort = { { sortKey, false } };
        q.resultLimit = limit;
        QCOMPARE(failure(QCoro::waitFor(db.query(q))).kind, CloudError::Kind::invalidArguments);

        // The saves from here on do not use the data row; they simply run again with each one.
        CloudRecord bad(QStringLiteral("Creation"), QStringLiteral("Creation-bad"));
        bad.setValue(QStringLiteral("not a key"), qint64(1));
        QCOMPARE(failure(QCoro::waitFor(db.save(bad))).kind, CloudError::Kind::invalidArguments);
        CloudRecord nan(QStringLiteral("Creation"), QStringLiteral("Creation-nan"));
        // JSON has no way to write NaN, so such a value could not be read back from the fields
        // column.
        nan.setValue(QStringLiteral("ratio"), std::numeric_limits<double>::quiet_NaN());
        QCOMPARE(failure(QCoro::waitFor(db.save(nan))).kind, CloudError::Kind::invalidArguments);
        CloudRecord huge(QStringLiteral("Creation"), QStringLiteral("Creation-huge"));
        // The payload alone has as many characters as a record may have bytes, so its key already
        // takes the record over the limit.
        huge.setValue(QStringLiteral("payload"), QString(CloudStorage::maxRecordBytes, u'x'));
        QCOMPARE(failure(QCoro::waitFor(db.save(huge))).kind, CloudError::Kind::invalidArguments);
        // The type is unknown to the schema. The same type turns up in the old file of
        // firstSchemaFilesMoveOverOnFirstOpen, where it is set aside.
        QCOMPARE(failure(QCoro::waitFor(db.save(CloudRecord(QStringLiteral("Note"), QStringLiteral("n"))))).kind,
            CloudError::Kind::invalidArguments);
    }

    void sortLimitAndMissingFields()
    {
        EmbeddedCloudDatabase db(m_path);
        const QDateTime base = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
        // The gallery query sorts by count and then by date, newest first: b has 5; a, c and e
        // have 2, with c and e at minute 3 ahead of a at minute 0; d has no count. The fallback
        // goes by date alone: d at 9, c and e at 3, b at 1, a at 0.
        const struct
        {
            const char* name;
            // Optional, so that a record without a count differs from one with a count of zero.
            std::optional<qint64> count;
            int minutes;
        } rows[] = { { "a", 2, 0 }, { "b", 5, 1 }, { "c", 2, 3 }, { "d", std::nullopt, 9 }, { "e", 2, 3 } };
        for (const auto& row : rows) {
            CloudRecord r(QStringLiteral("Creation"), QLatin1String(row.name));
            if (row.count)
                r.setValue(QStringLiteral("useCount"), *row.count);
            r.setValue(QStringLiteral("createdAt"), base.addSecs(60 * row.minutes));
            // Seeded and not saved through db, because the count in a saved record would not be
            // stored. Insertion follows the table, which the ties below depend on.
            seedGalleryRecord(m_path, r);
        }
        // Another type must never leak into the answer.
        value(QCoro::waitFor(db.save(GalleryRecords::templateRank(QStringLiteral("x"), base))));

        CloudQuery q = GalleryRecords::galleryQuery();
        // Equal keys keep insertion order ("c" before "e"); a missing count sorts lowest.
        QCOMPARE(names(records(QCoro::waitFor(db.query(q)))), QStringList({ "b", "c", "e", "a", "d" }));
        // The cut falls between c and e, which have equal keys, so a limited answer must break
        // ties the same way as a full one.
        q.resultLimit = 2;
        QCOMPARE(names(records(QCoro::waitFor(db.query(q)))), QStringList({ "b", "c" }));
        q = GalleryRecords::galleryFallbackQuery();
        QCOMPARE(names(records(QCoro::waitFor(db.query(q)))), QStringList({ "d", "c", "e", "b", "a" }));
    }

    void galleryQueriesUseIndexes_data()
    {
        QTest::addColumn<CloudQuery>("query");
        QTest::addRow("gallery") << GalleryRecords::galleryQuery();
        QTest::addRow("gallery second try") << GalleryRecords::galleryFallbackQuery();
        QTest::addRow("uses of one creation") << GalleryRecords::creationUsesQuery(QStringLiteral("Creation-1"));
        QTest::addRow("ranks") << GalleryRecords::templateRanksQuery();
    }
    void galleryQueriesUseIndexes()
    {
        QFETCH(CloudQuery, query);
        {
            EmbeddedCloudDatabase db(m_path);
            // Waiting for an answer makes sure that the file, its tables and its indexes exist
            // before the plan is asked for.
            value(QCoro::waitFor(db.accountStatus()));
        }
        const CloudResult<QString> sql = CloudStorage::querySql(query, false);
        QVERIFY2(sql, qPrintable(sql ? QString() : sql.error().description));
        QString explain = QStringLiteral("EXPLAIN QUERY PLAN ") + *sql;
        // Literal stand-ins for the bound values; the plan does not depend on them.
        explain.replace(QStringLiteral("record_type = ?"), QStringLiteral("record_type = '%1'").arg(query.recordType));
        // Must come after the replacement for record_type, which this pattern would match as well:
        // the type would then become 'x' instead of the real one.
        explain.replace(QStringLiteral("= ?"), QStringLiteral("= 'x'"));
        explain.replace(QStringLiteral("LIMIT ?"), QStringLiteral("LIMIT 80"));
        const QString plan = rawRows(m_path, explain).join(u'\n');
        // SQLite names the index in its plan when it uses one; a plain scan of the table has no
        // such words.
        QVERIFY2(plan.contains(QLatin1String("USING INDEX")), qPrintable(plan));
        // A temporary B-tree in the plan means that SQLite sorts the rows itself. Its absence
        // shows that the index also delivers them in the requested order.
        QVERIFY2(!plan.contains(QLatin1String("TEMP B-TREE")), qPrintable(plan));
    }

    void damagedRowIsLeftOut()
    {
        {
            EmbeddedCloudDatabase db(m_path);
            // Cutting off the first five characters leaves the template ID, so "rank-b" is made
            // from the template "b".
            for (const char* name : { "rank-a", "rank-b", "rank-c" })
                value(QCoro::waitFor(db.save(
                    GalleryRecords::templateRank(QLatin1String(name).mid(5), QDateTime::currentDateTimeUtc()))));
        }
        rawRows(m_path, QStringLiteral("UPDATE records SET fields = '{oops' WHERE record_name = 'rank-b'"));
        // A new instance, so that no record decoded before the damage can stand in for the broken
        // row.
        EmbeddedCloudDatabase db(m_path);
        QCOMPARE(names(records(QCoro::waitFor(db.query(GalleryRecords::templateRanksQuery())))),
            QStringList({ "rank-a", "rank-c" }));
        const CloudError unreadable = failure(QCoro::waitFor(db.fetch(QStringLiteral("rank-b"))));
        // The kind is not the one for a missing record, so a caller can tell an unreadable row
        // from one that is not there.
        QCOMPARE(unreadable.kind, CloudError::Kind::other);
        QVERIFY(!unreadable.description.isEmpty());
    }

    // Files damaged or trimmed by hand: the gallery keeps listing what it can read.
    void damagedFilesStillServeTheGallery_data()
    {
        // The damage is a list of SQL statements run in turn; the other column holds the names
        // expected afterwards, highest count first.
        QTest::addColumn<QStringList>("damage");
        QTest::addColumn<QStringList>("listed");
        // The queries must still give the right answer without the indexes, only by a slower way.
        const QStringList dropIndexes
            = { QStringLiteral("DROP INDEX records_by_type"), QStringLiteral("DROP INDEX records_by_count"),
                  QStringLiteral("DROP INDEX records_by_moment"), QStringLiteral("DROP INDEX records_by_ref") };
        // The owner is copied from an existing row, so the new row belongs to a user who is there.
        // Its count of 9 beats the highest seeded one, 5, so the row would come first if it got
        // into the list.
        const QString notJson
            = QStringLiteral("INSERT INTO records (record_name, record_type, owner, change_tag, fields, counter, "
                             "created_ms, modified_ms)"
                             " SELECT 'Creation-z', 'Creation', owner, 't', '{oops', 9, 0, 0 FROM records LIMIT 1");
        QTest::addRow("without indexes") << dropIndexes << QStringList({ "Creation-b", "Creation-a", "Creation-c" });
        QTest::addRow("fields not JSON") << QStringList { notJson }
                                         << QStringList({ "Creation-b", "Creation-a", "Creation-c" });
        // Keeps the same row but gives it valid JSON and another type, so only the type is out of
        // place.
        QTest::addRow("type of another release") << QStringList { QString(notJson).replace(
            QStringLiteral("'Creation', owner, 't', '{oops'"), QStringLiteral("'Note', owner, 't', '{}'")) }
                                                 << QStringList({ "Creation-b", "Creation-a", "Creation-c" });
    }
    void damagedFilesStillServeTheGallery()
    {
        QFETCH(QStringList, damage);
        QFETCH(QStringList, listed);
        // Counts of 2, 5 and 1 give the order b, a, c.
        for (const auto& [name, count] : { std::pair { "Creation-a", 2 }, { "Creation-b", 5 }, { "Creation-c", 1 } }) {
            CloudRecord r(QStringLiteral("Creation"), QLatin1String(name));
            r.setValue(QStringLiteral("useCount"), qint64(count));
            seedGalleryRecord(m_path, r);
        }
        for (const QString& sql : damage)
            rawRows(m_path, sql);
        EmbeddedCloudDatabase db(m_path);
        QCOMPARE(names(records(QCoro::waitFor(db.query(GalleryRecords::galleryQuery())))), listed);
        // The seeded records have no createdAt, so the fallback has no date to order them by and
        // just the number of records is compared.
        QCOMPARE(
            names(records(QCoro::waitFor(db.query(GalleryRecords::galleryFallbackQuery())))).size(), listed.size());
    }

    void firstSchemaFilesMoveOverOnFirstOpen()
    {
        const QDateTime day = QDateTime::fromMSecsSinceEpoch(1766190000000, Qt::UTC);
        // Builds a full creation and copies its fields into a record with a fixed name, so that
        // the checks can refer to it. The age in days sets createdAt back from the common day.
        const auto creation = [&](const char* name, const char* author, std::optional<qint64> count, int age) {
            const CloudRecord made
                = *GalleryRecords::creation(SignLook::defaultLook(), QLatin1String(author), day.addDays(-age));
            CloudRecord r(made.recordType(), QLatin1String(name));
            for (auto it = made.fields().cbegin(); it != made.fields().cend(); ++it)
                r.setValue(it.key(), it.value());
            // No count means that the field is taken out altogether, unlike a stored zero:
            // Creation-C lacks the field, while Creation-B has 0.
            if (count)
                GalleryRecords::setUseCount(r, *count);
            else
                r.removeValue(QStringLiteral("useCount"));
            return std::pair { r, QByteArray() };
        };
        CloudRecord note(QStringLiteral("Note"), QStringLiteral("note-1"));
        note.setValue(QStringLiteral("text"), QStringLiteral("kept"));
        CloudRecord rank = GalleryRecords::templateRank(QStringLiteral("neon"), day);
        GalleryRecords::setUseCount(rank, 2);
        // The expected counts follow from these rows. Creation-A keeps its stored 3. Creation-B
        // has 0 stored but two uses, so it shows 2. Creation-C has neither and shows 0. The rank
        // keeps its stored 2, although the file holds only one use of its template.
        writeFirstSchemaFile(m_path, QStringLiteral("_local"),
            { creation("Creation-A", "_other", 3, 3), creation("Creation-B", "_other", 0, 2),
                creation("Creation-C", "_local", std::nullopt, 1),
                { GalleryRecords::creationUse(
                      QStringLiteral("Creation-B"), QStringLiteral("_other"), QStringLiteral("_v1"), day),
                    {} },
                { GalleryRecords::creationUse(
                      QStringLiteral("Creation-B"), QStringLiteral("_other"), QStringLiteral("_local"), day),
                    {} },
                { rank, {} },
                { GalleryRecords::templateUse(QStringLiteral("neon"), QStringLiteral("_local"), day), {} },
                { note, {} },
                { CloudRecord(QStringLiteral("Creation"), QStringLiteral("Creation-damaged")),
                    QByteArray("\x05\0\0\0\x01") } });

        // The first pass opens the old file and moves it; the second opens the result. Equal
        // answers in both show that moving happens once and adds nothing to the counts later.
        for (int open = 0; open < 2; ++open) {
            EmbeddedCloudDatabase db(m_path);
            QCOMPARE(value(QCoro::waitFor(db.currentUserRecordName())), QStringLiteral("_local"));
            // The counts the earlier gallery showed, now stored: a count as stored, else the uses it counted.
            QList<CloudRecord> listed = records(QCoro::waitFor(db.query(GalleryRecords::galleryQuery())));
            QCOMPARE(names(listed), QStringList({ "Creation-A", "Creation-B", "Creation-C" }));
            QCOMPARE(GalleryRecords::useCount(listed.at(0)), 3);
            QCOMPARE(GalleryRecords::useCount(listed.at(1)), 2);
            QCOMPARE(GalleryRecords::useCount(listed.at(2)), 0);
            QCOMPARE(listed.at(0).date(QStringLiteral("createdAt")), day.addDays(-3));
            QCOMPARE(GalleryRecords::useCount(value(QCoro::waitFor(db.fetch(QStringLiteral("rank-neon"))))), 2);
            // Both uses of Creation-B must come over as records of their own and not just as a
            // number.
            QCOMPARE(records(QCoro::waitFor(db.query(GalleryRecords::creationUsesQuery(QStringLiteral("Creation-B")))))
                         .size(),
                2);
        }
        QCOMPARE(rawRows(m_path, QStringLiteral("PRAGMA user_version")),
            QStringList { QString::number(CloudStorage::sqliteSchemaVersion) });
        // What the store cannot take (another type, a damaged body) stays in the file, set aside.
        QCOMPARE(rawRows(m_path, QStringLiteral("SELECT name FROM gallery_v1_records ORDER BY id")),
            QStringList({ "note-1", "Creation-damaged" }));

        EmbeddedCloudDatabase db(m_path);
        // Does what a client does to count a use, and returns the count from the answer to the
        // save, not the number it sent.
        const auto raise = [&](const QString& name) {
            CloudRecord r = value(QCoro::waitFor(db.fetch(name)));
            GalleryRecords::setUseCount(r, GalleryRecords::raisedCount(GalleryRecords::useCount(r)));
            return GalleryRecords::useCount(value(QCoro::waitFor(db.save(r))));
        };
        // Uses made before count as raises already made: the local user's earlier use of B and of the template.
        QCOMPARE(raise(QStringLiteral("Creation-B")), 2);
        QCOMPARE(raise(QStringLiteral("rank-neon")), 2);
        // The local user has no use of this creation in the old file, so the raise counts and 3
        // becomes 4.
        QCOMPARE(raise(QStringLiteral("Creation-A")), 4);
        // Each creation stays its author's.
        CloudRecord theirs = value(QCoro::waitFor(db.fetch(QStringLiteral("Creation-A"))));
        theirs.setValue(QStringLiteral("text"), QStringLiteral("taken"));
        QCOMPARE(failure(QCoro::waitFor(db.save(theirs))).kind, CloudError::Kind::permissionFailure);
        // The old file names the local user as the author of Creation-C, so this edit must go
        // through where the one above was refused.
        CloudRecord mine = value(QCoro::waitFor(db.fetch(QStringLiteral("Creation-C"))));
        mine.setValue(QStringLiteral("text"), QStringLiteral("edited"));
        value(QCoro::waitFor(db.save(mine)));
    }

    void userRecordNameIsKept()
    {
        QString first;
        {
            EmbeddedCloudDatabase db(m_path);
            QCOMPARE(value(QCoro::waitFor(db.accountStatus())), CloudAccountStatus::available);
            // Kept past the end of the scope, where the instance closes, so that the later ones
            // can get the name only from the file.
            first = value(QCoro::waitFor(db.currentUserRecordName()));
        }
        QVERIFY(first.startsWith(u'_'));
        QVERIFY(CloudDatabase::isValidRecordName(first));
        EmbeddedCloudDatabase again(m_path);
        // Both instances are open at once, and neither may make up a user of its own.
        EmbeddedCloudDatabase alongside(m_path);
        QCOMPARE(value(QCoro::waitFor(again.currentUserRecordName())), first);
        QCOMPARE(value(QCoro::waitFor(alongside.currentUserRecordName())), first);
    }

    void unusableFilesAreLeftAlone_data()
    {
        // The value picks a branch in the test and is not the content of the file.
        QTest::addColumn<QByteArray>("setup");
        QTest::addRow("not a database") << QByteArray("garbage");
        QTest::addRow("newer schema") << QByteArray("newer");
    }
    void unusableFilesAreLeftAlone()
    {
        QFETCH(QByteArray, setup);
        if (setup == "newer") {
            rawRows(m_path, QStringLiteral("PRAGMA user_version = 9"));
        } else {
            QFile file(m_path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            // Long enough to be a database by size, but without the header that SQLite looks for.
            file.write(QByteArray(8192, 'x'));
        }
        QFile before(m_path);
        QVERIFY(before.open(QIODevice::ReadOnly));
        // Taken before the database opens the file, to be compared byte for byte at the end.
        const QByteArray bytes = before.readAll();
        before.close();
        {
            EmbeddedCloudDatabase db(m_path);
            const CloudError status = failure(QCoro::waitFor(db.accountStatus()));
            QCOMPARE(status.kind, CloudError::Kind::serviceUnavailable);
            // The message has to help the user: it either names the file or says that it is newer.
            QVERIFY(status.description.contains(m_path) || status.description.contains(QLatin1String("newer")));
            // A save on a database that could not open must come back as an error, and it must not
            // write to the file either.
            QVERIFY(!QCoro::waitFor(db.save(CloudRecord(QStringLiteral("Creation"), QStringLiteral("c")))));
        }
        // Read only after the scope above has closed the database, so a write made while closing
        // would show as well.
        QFile after(m_path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytes);
    }

    void callsAnsweredBeforeClose()
    {
        // Calls still queued when the database goes away get their answers first.
        auto db = std::make_unique<EmbeddedCloudDatabase>(m_path);
        const QString me = value(QCoro::waitFor(db->currentUserRecordName()));
        std::vector<QCoro::Task<CloudResult<CloudRecord>>> saves;
        saves.reserve(20);
        // QCoro tasks start when they are called, so all twenty saves are under way and none has
        // been waited for when reset destroys the database. Each uses a template of its own, t0 to
        // t19, so no two write the same record.
        for (int i = 0; i < 20; ++i)
            saves.push_back(db->save(
                GalleryRecords::templateUse(QStringLiteral("t%1").arg(i), me, QDateTime::currentDateTimeUtc())));
        db.reset();
        int done = 0;
        // The tasks outlive the database, and waiting for them must still give each one its
        // answer.
        for (auto& task : saves)
            done += QCoro::waitFor(task).hasValue() ? 1 : 0;
        QCOMPARE(done, 20);
        // Counts the rows through a new connection, to show that the answers stand for records
        // really in the file.
        QCOMPARE(rawRows(m_path, QStringLiteral("SELECT count(*) FROM records")), QStringList({ "20" }));
    }

private:
    // One directory for the whole run; Qt deletes it with its contents when the test object goes.
    QTemporaryDir m_dir;
    QString m_path;
    int m_counter = 0;
};

// Sets up an application object without a GUI, which gives QCoro::waitFor the event loop it runs
// while it waits. The moc file is included below because the class with Q_OBJECT is defined in a
// source file and not in a header.
QTEST_GUILESS_MAIN(TestEmbeddedCloudDatabase)
#include "tst_embeddedclouddatabase.moc"

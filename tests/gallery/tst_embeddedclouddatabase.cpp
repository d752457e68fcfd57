#include "embeddedclouddatabase.h"
#include "embeddedcloudworker.h"
#include "galleryrecords.h"

#include <QCoro/QCoroTask>

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QTest>
#include <QUuid>

#include <limits>

Q_DECLARE_METATYPE(CloudQuery)

namespace {

template <typename T>
T value(const CloudResult<T>& result)
{
    if (const auto* e = std::get_if<CloudError>(&result))
        qFatal("unexpected cloud error: %s", qPrintable(e->description));
    return std::get<T>(result);
}

template <typename T>
CloudError failure(const CloudResult<T>& result)
{
    if (!std::holds_alternative<CloudError>(result))
        qFatal("expected a cloud error");
    return std::get<CloudError>(result);
}

QList<CloudRecord> records(const CloudResult<QList<CloudRecordResult>>& result)
{
    QList<CloudRecord> out;
    for (const CloudRecordResult& entry : value(result))
        out.append(std::get<CloudRecord>(entry));
    return out;
}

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
    const QString name = QUuid::createUuid().toString();
    QStringList rows;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path);
        if (!db.open())
            qFatal("cannot open %s", qPrintable(path));
        QSqlQuery q(db);
        if (!q.exec(sql))
            qFatal("raw sql failed: %s", qPrintable(sql));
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

} // namespace

class TestEmbeddedCloudDatabase : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_dir.isValid());
        m_path = m_dir.filePath(QStringLiteral("gallery-%1.sqlite").arg(++m_counter));
    }

    void typedFieldsRoundTrip()
    {
        EmbeddedCloudDatabase db(m_path);
        CloudRecord record(QStringLiteral("Creation"), QStringLiteral("Creation-1"));
        const QDateTime date = QDateTime::fromMSecsSinceEpoch(1766190000123, Qt::UTC);
        record.setValue(QStringLiteral("text"), QStringLiteral("quote \" back\\slash ' ünï 😀 \n"));
        record.setValue(QStringLiteral("big"), std::numeric_limits<qint64>::max());
        record.setValue(QStringLiteral("small"), std::numeric_limits<qint64>::min());
        record.setValue(QStringLiteral("whole"), 3.0);
        record.setValue(QStringLiteral("ratio"), 0.1);
        record.setValue(QStringLiteral("createdAt"), date);

        const CloudRecord saved = value(QCoro::waitFor(db.save(record)));
        QVERIFY(!saved.changeTag().isEmpty());
        const CloudRecord fetched = value(QCoro::waitFor(db.fetch(QStringLiteral("Creation-1"))));
        QCOMPARE(fetched, saved);
        // Types survive exactly: a whole double stays a double, an integer never becomes one.
        QCOMPARE(fetched.real(QStringLiteral("whole")), 3.0);
        QVERIFY(!fetched.int64(QStringLiteral("whole")));
        QCOMPARE(fetched.int64(QStringLiteral("big")), std::numeric_limits<qint64>::max());
        QCOMPARE(fetched.date(QStringLiteral("createdAt")), date);
        QVERIFY(!fetched.int64(QStringLiteral("createdAt")));
    }

    void notFoundIsDistinguishable()
    {
        EmbeddedCloudDatabase db(m_path);
        const CloudError missing = failure(QCoro::waitFor(db.fetch(QStringLiteral("use-nothing"))));
        QVERIFY(missing.isNotFound());
        QVERIFY(!missing.description.isEmpty());
        const CloudError bad = failure(QCoro::waitFor(db.fetch(QStringLiteral("has space"))));
        QCOMPARE(bad.kind, CloudError::Kind::invalidArguments);
    }

    void changeTagsGuardSaves()
    {
        EmbeddedCloudDatabase db(m_path);
        CloudRecord rank = GalleryRecords::templateRank(QStringLiteral("neon"), QDateTime::currentDateTimeUtc());
        const CloudRecord first = value(QCoro::waitFor(db.save(rank)));

        // A second "new" record of the same name must not reset the stored counter.
        CloudRecord fresh = GalleryRecords::templateRank(QStringLiteral("neon"), QDateTime::currentDateTimeUtc());
        QCOMPARE(failure(QCoro::waitFor(db.save(fresh))).kind, CloudError::Kind::serverRecordChanged);

        CloudRecord raised = first;
        GalleryRecords::setUseCount(raised, 2);
        const CloudRecord second = value(QCoro::waitFor(db.save(raised)));
        QVERIFY(second.changeTag() != first.changeTag());

        // A write based on the old version loses the race instead of overwriting the newer one.
        CloudRecord stale = first;
        GalleryRecords::setUseCount(stale, 7);
        QCOMPARE(failure(QCoro::waitFor(db.save(stale))).kind, CloudError::Kind::serverRecordChanged);
        QCOMPARE(GalleryRecords::useCount(value(QCoro::waitFor(db.fetch(QStringLiteral("rank-neon"))))), 2);
    }

    void hostileTextStaysData_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addRow("quote") << QStringLiteral("x'); DROP TABLE records; --");
        QTest::addRow("json path") << QStringLiteral("$.useCount') OR 1=1 --");
        QTest::addRow("percent") << QStringLiteral("%' OR '%'='");
    }
    void hostileTextStaysData()
    {
        QFETCH(QString, text);
        EmbeddedCloudDatabase db(m_path);
        CloudRecord use(QStringLiteral("CreationUse"), QStringLiteral("use-") + text.simplified().remove(u' '));
        use.setValue(QStringLiteral("creationID"), text);
        value(QCoro::waitFor(db.save(use)));
        CloudRecord other(QStringLiteral("CreationUse"), QStringLiteral("use-other"));
        other.setValue(QStringLiteral("creationID"), QStringLiteral("plain"));
        value(QCoro::waitFor(db.save(other)));

        CloudQuery q;
        q.recordType = QStringLiteral("CreationUse");
        q.predicate = CloudPredicate { QStringLiteral("creationID"), text };
        const QList<CloudRecord> found = records(QCoro::waitFor(db.query(q)));
        QCOMPARE(found.size(), 1);
        QCOMPARE(found.first().string(QStringLiteral("creationID")), text);
        QCOMPARE(value(QCoro::waitFor(db.fetch(use.recordName()))).string(QStringLiteral("creationID")), text);
    }

    void malformedRequestsAreRefused_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addColumn<QString>("sortKey");
        QTest::addColumn<int>("limit");
        QTest::addRow("quote in field") << QStringLiteral("a')--") << QStringLiteral("useCount") << 10;
        QTest::addRow("path in sort") << QStringLiteral("creationID") << QStringLiteral("a.b") << 10;
        QTest::addRow("zero limit") << QStringLiteral("creationID") << QStringLiteral("useCount") << 0;
        QTest::addRow("huge limit") << QStringLiteral("creationID") << QStringLiteral("useCount") << 5000;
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

        CloudRecord bad(QStringLiteral("Creation"), QStringLiteral("Creation-bad"));
        bad.setValue(QStringLiteral("not a key"), qint64(1));
        QCOMPARE(failure(QCoro::waitFor(db.save(bad))).kind, CloudError::Kind::invalidArguments);
        CloudRecord nan(QStringLiteral("Creation"), QStringLiteral("Creation-nan"));
        nan.setValue(QStringLiteral("ratio"), std::numeric_limits<double>::quiet_NaN());
        QCOMPARE(failure(QCoro::waitFor(db.save(nan))).kind, CloudError::Kind::invalidArguments);
        CloudRecord huge(QStringLiteral("Creation"), QStringLiteral("Creation-huge"));
        huge.setValue(QStringLiteral("payload"), QString(EmbeddedCloudDatabase::maxRecordBytes, u'x'));
        QCOMPARE(failure(QCoro::waitFor(db.save(huge))).kind, CloudError::Kind::invalidArguments);
    }

    void sortLimitAndMissingFields()
    {
        EmbeddedCloudDatabase db(m_path);
        const QDateTime base = QDateTime::fromMSecsSinceEpoch(1700000000000, Qt::UTC);
        const struct {
            const char* name;
            std::optional<qint64> count;
            int minutes;
        } rows[] = { { "a", 2, 0 }, { "b", 5, 1 }, { "c", 2, 3 }, { "d", std::nullopt, 9 }, { "e", 2, 3 } };
        for (const auto& row : rows) {
            CloudRecord r(QStringLiteral("Creation"), QLatin1String(row.name));
            if (row.count)
                r.setValue(QStringLiteral("useCount"), *row.count);
            r.setValue(QStringLiteral("createdAt"), base.addSecs(60 * row.minutes));
            value(QCoro::waitFor(db.save(r)));
        }
        // Another type must never leak into the answer.
        value(QCoro::waitFor(db.save(CloudRecord(QStringLiteral("TemplateRank"), QStringLiteral("rank-x")))));

        CloudQuery q = GalleryRecords::galleryQuery();
        // Equal keys keep insertion order ("c" before "e"); a missing count sorts lowest.
        QCOMPARE(names(records(QCoro::waitFor(db.query(q)))), QStringList({ "b", "c", "e", "a", "d" }));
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
            value(QCoro::waitFor(db.accountStatus()));
        }
        const std::optional<QString> sql = EmbeddedCloudWorker::querySql(query);
        QVERIFY(sql);
        QString explain = QStringLiteral("EXPLAIN QUERY PLAN ") + *sql;
        // Literal stand-ins for the bound values; the plan does not depend on them.
        explain.replace(QStringLiteral("type = ?"), QStringLiteral("type = 'Creation'"));
        explain.replace(QStringLiteral("= ?"), QStringLiteral("= 'x'"));
        explain.replace(QStringLiteral("LIMIT ?"), QStringLiteral("LIMIT 80"));
        const QString plan = rawRows(m_path, explain).join(u'\n');
        QVERIFY2(plan.contains(QLatin1String("USING INDEX")), qPrintable(plan));
        QVERIFY2(!plan.contains(QLatin1String("TEMP B-TREE")), qPrintable(plan));
    }

    void damagedRowIsOneFailedResult()
    {
        {
            EmbeddedCloudDatabase db(m_path);
            for (const char* name : { "rank-a", "rank-b", "rank-c" })
                value(QCoro::waitFor(db.save(GalleryRecords::templateRank(QLatin1String(name).mid(5), QDateTime::currentDateTimeUtc()))));
        }
        rawRows(m_path, QStringLiteral("UPDATE records SET body = x'0500000001' WHERE name = 'rank-b'"));
        EmbeddedCloudDatabase db(m_path);
        const QList<CloudRecordResult> answer = value(QCoro::waitFor(db.query(GalleryRecords::templateRanksQuery())));
        QCOMPARE(answer.size(), 3);
        QVERIFY(std::holds_alternative<CloudRecord>(answer.at(0)));
        QVERIFY(std::get<CloudError>(answer.at(1)).description.contains(QLatin1String("rank-b")));
        QVERIFY(std::holds_alternative<CloudRecord>(answer.at(2)));
        QCOMPARE(failure(QCoro::waitFor(db.fetch(QStringLiteral("rank-b")))).kind, CloudError::Kind::serviceUnavailable);
    }

    // Files damaged or trimmed by hand: the gallery keeps listing what it can read, as fast as before.
    void damagedFilesStillServeTheGallery_data()
    {
        QTest::addColumn<QStringList>("damage");
        QTest::addColumn<QStringList>("listed");
        QTest::addColumn<int>("indexes");
        const QStringList dropIndexes = { QStringLiteral("DROP INDEX records_by_type"), QStringLiteral("DROP INDEX records_by_use_count"),
            QStringLiteral("DROP INDEX records_by_created_at"), QStringLiteral("DROP INDEX records_by_creation_id") };
        const QString notJson = QStringLiteral("INSERT INTO records(name, type, tag, body, fields) VALUES ('Creation-z', 'Creation', 1, x'00000000', '{oops')");
        QTest::addRow("version 1 without indexes") << dropIndexes << QStringList({ "Creation-b", "Creation-a", "Creation-c" }) << 4;
        // Without an index such a row can be there; the indexes over fields then cannot be made.
        QTest::addRow("fields not JSON") << (dropIndexes + QStringList { notJson }) << QStringList({ "Creation-b", "Creation-a", "Creation-c" }) << 1;
        QTest::addRow("oversized row") << QStringList { QStringLiteral("UPDATE records SET body = zeroblob(2097152) WHERE name = 'Creation-a'") }
                                       << QStringList({ "Creation-b", "Creation-c" }) << 4;
    }
    void damagedFilesStillServeTheGallery()
    {
        QFETCH(QStringList, damage);
        QFETCH(QStringList, listed);
        QFETCH(int, indexes);
        {
            EmbeddedCloudDatabase db(m_path);
            for (const auto& [name, count] : { std::pair { "Creation-a", 2 }, { "Creation-b", 5 }, { "Creation-c", 1 } }) {
                CloudRecord r(QStringLiteral("Creation"), QLatin1String(name));
                r.setValue(QStringLiteral("useCount"), qint64(count));
                value(QCoro::waitFor(db.save(r)));
            }
        }
        for (const QString& sql : damage)
            rawRows(m_path, sql);
        EmbeddedCloudDatabase db(m_path);
        QCOMPARE(names(records(QCoro::waitFor(db.query(GalleryRecords::galleryQuery())))), listed);
        QCOMPARE(names(records(QCoro::waitFor(db.query(GalleryRecords::galleryFallbackQuery())))).size(), listed.size());
        QCOMPARE(rawRows(m_path, QStringLiteral("SELECT count(*) FROM sqlite_master WHERE type = 'index' AND name LIKE 'records_by_%'")),
            QStringList { QString::number(indexes) });
        if (!listed.contains(QLatin1String("Creation-a"))) {
            const CloudError tooLarge = failure(QCoro::waitFor(db.fetch(QStringLiteral("Creation-a"))));
            QVERIFY2(tooLarge.description.contains(QLatin1String("too large")), qPrintable(tooLarge.description));
        }
    }

    void userRecordNameIsKept()
    {
        QString first;
        {
            EmbeddedCloudDatabase db(m_path);
            QCOMPARE(value(QCoro::waitFor(db.accountStatus())), CloudAccountStatus::available);
            first = value(QCoro::waitFor(db.currentUserRecordName()));
        }
        QVERIFY(first.startsWith(u'_'));
        QVERIFY(CloudDatabase::isValidRecordName(first));
        EmbeddedCloudDatabase again(m_path);
        EmbeddedCloudDatabase alongside(m_path);
        QCOMPARE(value(QCoro::waitFor(again.currentUserRecordName())), first);
        QCOMPARE(value(QCoro::waitFor(alongside.currentUserRecordName())), first);
    }

    void unusableFilesAreLeftAlone_data()
    {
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
            file.write(QByteArray(8192, 'x'));
        }
        QFile before(m_path);
        QVERIFY(before.open(QIODevice::ReadOnly));
        const QByteArray bytes = before.readAll();
        before.close();
        {
            EmbeddedCloudDatabase db(m_path);
            const CloudError status = failure(QCoro::waitFor(db.accountStatus()));
            QCOMPARE(status.kind, CloudError::Kind::serviceUnavailable);
            QVERIFY(status.description.contains(m_path) || status.description.contains(QLatin1String("newer")));
            QVERIFY(std::holds_alternative<CloudError>(QCoro::waitFor(db.save(CloudRecord(QStringLiteral("Creation"), QStringLiteral("c"))))));
        }
        QFile after(m_path);
        QVERIFY(after.open(QIODevice::ReadOnly));
        QCOMPARE(after.readAll(), bytes);
    }

    void callsAnsweredBeforeClose()
    {
        // Calls still queued when the database goes away get their answers first.
        auto db = std::make_unique<EmbeddedCloudDatabase>(m_path);
        std::vector<QCoro::Task<CloudResult<CloudRecord>>> saves;
        for (int i = 0; i < 20; ++i)
            saves.push_back(db->save(CloudRecord(QStringLiteral("TemplateUse"), QStringLiteral("tpl-%1").arg(i))));
        db.reset();
        int done = 0;
        for (auto& task : saves)
            done += std::holds_alternative<CloudRecord>(QCoro::waitFor(task)) ? 1 : 0;
        QCOMPARE(done, 20);
        QCOMPARE(rawRows(m_path, QStringLiteral("SELECT count(*) FROM records")), QStringList({ "20" }));
    }

private:
    QTemporaryDir m_dir;
    QString m_path;
    int m_counter = 0;
};

QTEST_GUILESS_MAIN(TestEmbeddedCloudDatabase)
#include "tst_embeddedclouddatabase.moc"

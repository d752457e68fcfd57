/*
 * Checks how templates are ranked from two sets of use counts: local ones, stored in a
 * KeyValueStore as a JSON object of id to count, and cloud ones handed in while the program runs.
 * The larger of the two is the score; sorting goes by score, then title, then catalog order, and
 * the top list drops what scores zero. freshStore gives a test its own store file, so counts do
 * not carry over between tests or rows. Persistence is checked by opening a second TemplateRanking
 * on the same store, and the last test covers handing one ranking to several QML engines.
 */
#include "keyvaluestore.h"
#include "qmlinstances.h"
#include "templatecatalog.h"
#include "templateranking.h"

#include <QQmlEngine>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Reduces templates to their ids in the order given, so an expected order can be written as plain
// strings.
QStringList idsOf(const QList<SignTemplate>& templates)
{
    QStringList ids;
    for (const SignTemplate& t : templates)
        ids << t.id;
    return ids;
}

} // namespace

class TestTemplateRanking : public QObject
{
    Q_OBJECT

private:
    // Members are destroyed in reverse order, so the directory must stay declared before the store
    // whose file lies in it.
    QTemporaryDir m_dir;
    // Owns the current store. Rankings write to it after they are built, so it has to outlive
    // them.
    std::unique_ptr<KeyValueStore> m_store;
    // Raised before each use, so the first file is defaults-1.sqlite and no name comes twice in a
    // run.
    int m_files = 0;

    // Opens a store on a new file and drops the previous one, which leaves references from an
    // earlier call dangling. Call it once per test run, before the ranking is made.
    KeyValueStore& freshStore()
    {
        m_store = std::make_unique<KeyValueStore>(m_dir.filePath(QStringLiteral("defaults-%1.sqlite").arg(++m_files)));
        return *m_store;
    }

private Q_SLOTS:
    void scoreIsTheLargerCountNeverTheSum_data()
    {
        QTest::addColumn<qint64>("cloud");
        QTest::addColumn<qint64>("local");
        QTest::addColumn<qint64>("score");
        // A count of -1 stands for no entry on that side, which the test turns into skipping the
        // write or the call. For 5 and 7 the score must be 7, where a sum would give 12.
        QTest::newRow("local above cloud") << qint64(5) << qint64(7) << qint64(7);
        QTest::newRow("cloud only") << qint64(5) << qint64(-1) << qint64(5);
        QTest::newRow("local only") << qint64(-1) << qint64(3) << qint64(3);
        QTest::newRow("cloud above local") << qint64(9) << qint64(2) << qint64(9);
        QTest::newRow("neither") << qint64(-1) << qint64(-1) << qint64(0);
    }
    void scoreIsTheLargerCountNeverTheSum()
    {
        QFETCH(qint64, cloud);
        QFETCH(qint64, local);
        QFETCH(qint64, score);
        KeyValueStore& store = freshStore();
        // The count is planted as raw JSON, {"sos":7} in the first row, and has to be in the store
        // before the ranking reads it.
        if (local >= 0)
            store.setBytes(TemplateRanking::localKey(), QStringLiteral("{\"sos\":%1}").arg(local).toUtf8());
        TemplateRanking ranking(store);
        if (cloud >= 0)
            ranking.setCloudRanks({ { QStringLiteral("sos"), cloud } });
        QCOMPARE(ranking.score(QStringLiteral("sos")), score);
        QCOMPARE(ranking.score(QStringLiteral("help")), qint64(0));
    }

    void localUsesAreCountedAndStored()
    {
        KeyValueStore& store = freshStore();
        {
            // The inner block ends this ranking before the store is examined, so the checks after
            // it see only what was stored.
            TemplateRanking ranking(store);
            QSignalSpy local(&ranking, &TemplateRanking::localRanksChanged);
            QSignalSpy cloud(&ranking, &TemplateRanking::cloudRanksChanged);
            // party gets a count on both sides: the cloud's 1 must stay while local uses rise to
            // 3, and the score is then 3, not 4.
            ranking.setCloudRanks({ { QStringLiteral("party"), 1 } });
            for (int i = 0; i < 3; ++i)
                ranking.recordLocalUse(QStringLiteral("party"));
            ranking.recordLocalUse(QStringLiteral("no-hard-feelings"));
            // One signal comes per recorded use, three for party and one for no-hard-feelings, and
            // none of them touches the cloud signal.
            QCOMPARE(local.count(), 4);
            QCOMPARE(cloud.count(), 1);
            QCOMPARE(ranking.localRanks().value(QStringLiteral("party")), 3);
            QCOMPARE(ranking.cloudRanks().value(QStringLiteral("party")), 1);
            QCOMPARE(ranking.score(QStringLiteral("party")), 3);
        }
        // The key is written out instead of taken from localKey(), so a change of key, which would
        // lose the counts users already have, fails here.
        const auto stored = TemplateRanking::decodeCounts(*store.bytes(QStringLiteral("tavio.template.localUses")));
        QVERIFY(stored.complete);
        QCOMPARE(stored.value,
            (TemplateRanking::Counts { { QStringLiteral("party"), 3 }, { QStringLiteral("no-hard-feelings"), 1 } }));

        // A later launch starts from the stored counts; cloud counts live only in memory.
        TemplateRanking again(store);
        QCOMPARE(again.localRanks().value(QStringLiteral("party")), 3);
        QVERIFY(again.cloudRanks().isEmpty());
    }

    void damagedStoredCountsKeepWhatReads_data()
    {
        QTest::addColumn<QByteArray>("stored");
        QTest::addColumn<qint64>("help"); // the count of "help" that reads
        QTest::newRow("not json") << QByteArray("{\"sos\":") << qint64(0);
        QTest::newRow("array") << QByteArray("[1,2]") << qint64(0);
        // Entries are judged one by one: the string "3" is not converted to a number, while help
        // beside it keeps its 2. Bytes that do not parse, or that hold no object, give no counts
        // at all.
        QTest::newRow("string count beside a good one") << QByteArray("{\"sos\":\"3\",\"help\":2}") << qint64(2);
        QTest::newRow("fractional count") << QByteArray("{\"sos\":1.5,\"help\":4}") << qint64(4);
        QTest::newRow("nested object") << QByteArray("{\"sos\":{\"n\":1}}") << qint64(0);
        // This is 2^64 - 1, which fits an unsigned 64-bit integer but not qint64. A plain cast
        // would make it -1, so the entry has to be dropped.
        QTest::newRow("beyond 64 bits") << QByteArray("{\"help\":7,\"sos\":18446744073709551615}") << qint64(7);
        QTest::newRow("empty bytes") << QByteArray() << qint64(0);
        // The byte 0xFF does not occur in valid UTF-8, so the whole text is refused.
        QTest::newRow("invalid utf-8") << QByteArray("{\"s\xff\":1}") << qint64(0);
    }
    void damagedStoredCountsKeepWhatReads()
    {
        QFETCH(QByteArray, stored);
        QFETCH(qint64, help);
        KeyValueStore& store = freshStore();
        const QString backup = QStringLiteral("tavio.template.localUses.unreadable");
        store.setBytes(TemplateRanking::localKey(), stored);
        TemplateRanking ranking(store);
        QCOMPARE(ranking.localRanks().value(QStringLiteral("help")), help);
        QCOMPARE(ranking.score(QStringLiteral("sos")), qint64(0));
        // Nothing rewrites the damaged value until the next use does, and that keeps it aside first.
        QCOMPARE(*store.bytes(TemplateRanking::localKey()), stored);
        QVERIFY(!store.contains(backup));
        ranking.recordLocalUse(QStringLiteral("help"));
        // The old value is kept byte for byte, so the "empty bytes" row expects an entry that is
        // present and empty, not a missing one.
        QCOMPARE(store.bytes(backup), std::optional<QByteArray>(stored));
        // Only the readable count goes into the new value, raised by one: the "fractional count"
        // row had help at 4 and gives {"help":5}. Where nothing could be read, counting starts
        // over and gives {"help":1}.
        QCOMPARE(
            *store.bytes(TemplateRanking::localKey()), QByteArray("{\"help\":") + QByteArray::number(help + 1) + '}');
    }

    void unusedTemplatesSortByTitleThenCatalogOrder()
    {
        TemplateRanking ranking(freshStore());
        const QList<SignTemplate> all = ranking.sortedTemplates();
        QCOMPARE(all.size(), TemplateCatalog::all().size());
        // toUcs4 compares by code point. QString's own < compares UTF-16 units, which would put
        // characters above U+FFFF, such as emoji, before those from U+E000 to U+FFFF.
        for (qsizetype i = 1; i < all.size(); ++i)
            QVERIFY2(all[i - 1].title.toUcs4() <= all[i].title.toUcs4(), qPrintable(all[i].id));
        // Identical titles keep catalog order.
        QVERIFY(idsOf(all).indexOf(u"love-you-everyday") + 1 == idsOf(all).indexOf(u"love-you"));
        QVERIFY(idsOf(all).indexOf(u"happy-bday") + 1 == idsOf(all).indexOf(u"birthday"));

        // The order looks random because it follows the titles, not the ids listed here.
        QCOMPARE(idsOf(ranking.sortedTemplates(QStringLiteral("Galaxy"))),
            (QStringList { "starwars", "comet", "orbit", "moonwalk" }));
        QCOMPARE(idsOf(ranking.sortedTemplates(QStringLiteral("Shop"))),
            (QStringList { "caution", "dash-board", "open", "order", "pickup", "queue", "sale", "closed", "way" }));
        // Without counts all scores are 0, so the list is empty although the limit has room for
        // eight.
        QVERIFY(ranking.topTemplates(8).isEmpty());
    }

    void scoresOrderBeforeTitles()
    {
        TemplateRanking ranking(freshStore());
        // moonwalk leads with 4, comet and orbit tie at 2 and fall back to title order, and
        // starwars, first while unused, drops to last with its single use.
        ranking.setCloudRanks(
            { { QStringLiteral("moonwalk"), 4 }, { QStringLiteral("orbit"), 2 }, { QStringLiteral("comet"), 2 } });
        ranking.recordLocalUse(QStringLiteral("starwars"));
        QCOMPARE(idsOf(ranking.sortedTemplates(QStringLiteral("Galaxy"))),
            (QStringList { "moonwalk", "comet", "orbit", "starwars" }));

        // A shared title: the used one goes first, otherwise catalog order.
        ranking.recordLocalUse(QStringLiteral("birthday"));
        const QStringList all = idsOf(ranking.sortedTemplates());
        // Unused, happy-bday stands right before birthday; one use is enough to outweigh the
        // catalog order.
        QVERIFY(all.indexOf(u"birthday") < all.indexOf(u"happy-bday"));
    }

    void categoryMatchesExactly_data()
    {
        QTest::addColumn<QString>("category");
        QTest::addColumn<int>("size");
        // The sizes are the catalog's entries per category, so they change whenever a template is
        // added to one of these or removed.
        QTest::newRow("Everyday") << "Everyday" << 43;
        QTest::newRow("Shop, with its late entries") << "Shop" << 9;
        QTest::newRow("Neon") << "Neon" << 8;
        QTest::newRow("Language") << "Language" << 12;
        QTest::newRow("lower case") << "shop" << 0;
        QTest::newRow("unknown") << "Sports" << 0;
        // An empty name is a category that matches nothing; the full list comes from calling
        // sortedTemplates without an argument.
        QTest::newRow("empty name") << "" << 0;
    }
    void categoryMatchesExactly()
    {
        QFETCH(QString, category);
        QFETCH(int, size);
        TemplateRanking ranking(freshStore());
        const QList<SignTemplate> chosen = ranking.sortedTemplates(category);
        QCOMPARE(chosen.size(), size);
        for (const SignTemplate& t : chosen)
            QCOMPARE(t.category, category);
        QCOMPARE(ranking.sortedTemplatesIn(category).size(), size);
    }

    void topTemplatesKeepOnlyUsedOnes_data()
    {
        QTest::addColumn<int>("limit");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("all used fit") << 8 << QStringList { "cheers", "welcome", "help", "sos" };
        QTest::newRow("cut before unused") << 2 << QStringList { "cheers", "welcome" };
        QTest::newRow("zero") << 0 << QStringList {};
        // Zero and negative limits give an empty list and do not mean "no limit"; a limit above
        // the catalog's size is not an error either.
        QTest::newRow("negative") << -3 << QStringList {};
        QTest::newRow("beyond catalog") << 500 << QStringList { "cheers", "welcome", "help", "sos" };
    }
    void topTemplatesKeepOnlyUsedOnes()
    {
        QFETCH(int, limit);
        QFETCH(QStringList, expected);
        TemplateRanking ranking(freshStore());
        // With the local uses below, the scores are cheers 10, welcome 2, help 1 and sos 1, the
        // tie going by title. vip has an entry of 0 and must be left out like a template with no
        // entry.
        ranking.setCloudRanks(
            { { QStringLiteral("cheers"), 10 }, { QStringLiteral("help"), 1 }, { QStringLiteral("vip"), 0 } });
        ranking.recordLocalUse(QStringLiteral("welcome"));
        ranking.recordLocalUse(QStringLiteral("welcome"));
        ranking.recordLocalUse(QStringLiteral("sos"));
        QCOMPARE(idsOf(ranking.topTemplates(limit)), expected);
    }

    void cloudRanksPublishOnlyChanges()
    {
        TemplateRanking ranking(freshStore());
        QSignalSpy spy(&ranking, &TemplateRanking::cloudRanksChanged);
        const TemplateRanking::Counts ranks { { QStringLiteral("sos"), 2 } };
        ranking.setCloudRanks(ranks);
        // Setting equal ranks again must stay silent, so that QML bindings are not evaluated for
        // nothing.
        ranking.setCloudRanks(ranks);
        QCOMPARE(spy.count(), 1);

        // The published property, as QML and the settings store see it.
        QVERIFY(ranking.setProperty("cloudRanks", QVariantMap { { QStringLiteral("help"), 5 } }));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(ranking.score(QStringLiteral("help")), qint64(5));
        // A new map replaces the old one and is not merged into it, so sos falls from 2 back to 0.
        QCOMPARE(ranking.score(QStringLiteral("sos")), qint64(0));
        QCOMPARE(ranking.property("cloudRanks").toMap().value(QStringLiteral("help")).toLongLong(), 5);
        ranking.recordLocalUse(QStringLiteral("vip"));
        QCOMPARE(ranking.property("localRanks").toMap().value(QStringLiteral("vip")).toLongLong(), 1);
    }

    void useLabels_data()
    {
        QTest::addColumn<qint64>("score");
        QTest::addColumn<int>("position");
        QTest::addColumn<QString>("useLabel");
        QTest::addColumn<QString>("rankLabel");
        QTest::newRow("unused") << qint64(0) << 1 << ""
                                << "";
        // At a score of 0 or below both labels are empty, whatever the position.
        QTest::newRow("negative") << qint64(-2) << 3 << ""
                                  << "";
        // The singular is for exactly 1. The position is printed as given, so callers count places
        // from 1.
        QTest::newRow("one") << qint64(1) << 3 << "1 use"
                             << "#3";
        QTest::newRow("two") << qint64(2) << 1 << "2 uses"
                             << "#1";
        QTest::newRow("twelve") << qint64(12) << 10 << "12 uses"
                                << "#10";
    }
    void useLabels()
    {
        QFETCH(qint64, score);
        QFETCH(int, position);
        QFETCH(QString, useLabel);
        QFETCH(QString, rankLabel);
        QCOMPARE(TemplateRanking::useLabel(score), useLabel);
        QCOMPARE(TemplateRanking::rankLabel(position, score), rankLabel);
    }

    // One ranking per program: every engine the program provides it on answers that instance, and an engine
    // given none makes no second ranking of its own.
    void qmlSingletonIsTheProgramsRanking()
    {
        // Declared before the engines so that it is destroyed after them, since they refer to it.
        TemplateRanking ranking(freshStore());
        QQmlEngine window;
        QQmlEngine display;
        QmlInstances::provide(window, ranking);
        QmlInstances::provide(display, ranking);
        // create is the factory a QML engine calls for a singleton; calling it directly needs no
        // QML source. The repeated call shows that asking again gives the same object.
        QCOMPARE(TemplateRanking::create(&window, &window), &ranking);
        QCOMPARE(TemplateRanking::create(&window, &window), &ranking);
        QCOMPARE(TemplateRanking::create(&display, &display), &ranking);
        // An engine may delete an object it owns. This one lives on the stack, so ownership has to
        // stay with C++.
        QCOMPARE(QJSEngine::objectOwnership(&ranking), QJSEngine::CppOwnership);

        QQmlEngine bare;
        // This must come before the call that warns, and the test fails if the warning does not
        // appear.
        QTest::ignoreMessage(QtWarningMsg, "TemplateRanking: this QML engine was given no ranking");
        QCOMPARE(TemplateRanking::create(&bare, &bare), nullptr);
    }
};

// Nothing here draws, so a QCoreApplication is enough and the test runs without a display.
QTEST_GUILESS_MAIN(TestTemplateRanking)
#include "tst_templateranking.moc"

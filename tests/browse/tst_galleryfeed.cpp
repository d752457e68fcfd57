/*
 * Runs the gallery feed on the state of a launch whose gallery is a real database file behind a
 * wrapper that can make queries and saves fail. Creations are seeded straight into that file; the
 * tests then wait for a fetch, a publish or a take and compare the list, the notices and the
 * document with what they expect. The list follows the latest read, so a failed read empties it
 * until a good one comes.
 */
#include "browserlaunch.h"
#include "editorcontroller.h"
#include "galleryfeed.h"

#include <QSignalSpy>
#include <QTest>

// The gallery list of the main screen: when it is read, what replaces it, and the work done on appearance.
class TestGalleryFeed : public QObject
{
    Q_OBJECT

    std::unique_ptr<BrowserLaunch> m_app;
    // Holds a pointer to the settings inside m_app, so it is declared after m_app and destroyed
    // before it.
    std::unique_ptr<GalleryFeed> m_feed;

    // Keeps the order of the list, so comparing the result checks the order too.
    QStringList texts() const
    {
        QStringList out;
        for (const GalleryItem& item : m_feed->items())
            out.append(item.text);
        return out;
    }

private Q_SLOTS:
    void init()
    {
        m_app = std::make_unique<BrowserLaunch>();
        m_feed = std::make_unique<GalleryFeed>();
        m_feed->setSettings(m_app->settings.get());
    }
    void cleanup()
    {
        m_feed.reset();
        m_app.reset();
    }

    void appearanceChecksTheCloudThenReadsTheGalleryThenTheRanks()
    {
        m_app->addForeignCreation(QStringLiteral("hello"), 2);
        CloudRecord rank(GalleryRecords::templateRankType, QStringLiteral("rank-orbit"));
        rank.setValue(QStringLiteral("templateID"), QStringLiteral("orbit"));
        rank.setValue(QStringLiteral("useCount"), qint64(4));
        seedGalleryRecord(m_app->config().databasePath, rank);
        // The launch has already waited for a cloud check. The flag is put back to false so that
        // the next check has a change to signal.
        m_app->gallerySession->setGalleryAvailable(false);

        QStringList steps;
        connect(m_app->gallerySession.get(), &GallerySession::galleryAvailableChanged, this,
            [&] { steps.append(QStringLiteral("status")); });
        connect(m_feed.get(), &GalleryFeed::itemsChanged, this, [&] { steps.append(QStringLiteral("gallery")); });
        connect(
            m_app->ranking, &TemplateRanking::cloudRanksChanged, this, [&] { steps.append(QStringLiteral("ranks")); });
        QCoro::waitFor(m_feed->refreshOnAppearance());
        // The exact list also fails if a step is signalled twice.
        QCOMPARE(steps, (QStringList { "status", "gallery", "ranks" }));
        QVERIFY(m_app->gallerySession->galleryAvailable());
        QCOMPARE(texts(), QStringList { "hello" });
        // No use was recorded locally, so the 4 comes from the cloud rank alone.
        QCOMPARE(m_app->ranking->score(QStringLiteral("orbit")), 4);
    }

    void aFailedFetchEmptiesTheList()
    {
        m_app->addForeignCreation(QStringLiteral("kept until the outage"), 0);
        QCoro::waitFor(m_feed->fetch());
        QCOMPARE(m_feed->count(), 1);
        QSignalSpy changed(m_feed.get(), &GalleryFeed::itemsChanged);
        m_app->log->failQueries = 2; // the gallery query and its fallback
        QCoro::waitFor(m_feed->fetch());
        QCOMPARE(m_feed->count(), 0);
        QCOMPARE(changed.size(), 1);
        // An outage while reading is silent: the list empties without a message.
        QVERIFY(!m_app->notices->statusMessage());

        // A fetch that finds the same list again tells nobody.
        QCoro::waitFor(m_feed->fetch());
        QCOMPARE(m_feed->count(), 1);
        QCoro::waitFor(m_feed->fetch());
        // The second signal belongs to the fetch that brought the entry back; the one after it
        // found the same list and added none.
        QCOMPARE(changed.size(), 2);
    }

    void aPublishThatFailsToReadTheGalleryHidesIt()
    {
        m_app->addForeignCreation(QStringLiteral("before"), 0);
        QCoro::waitFor(m_feed->fetch());
        EditorController editor;
        editor.setSettings(m_app->settings.get());

        m_app->log->failQueries = 2;
        // Saving still works and only the two reads after it fail, so the notice reports success
        // while the list goes empty.
        QCoro::waitFor(editor.publish());
        QCOMPARE(m_app->notices->statusMessage(), std::optional<QString>(QStringLiteral("Published to gallery")));
        QCOMPARE(m_feed->count(), 0);

        // The next good read, here a second publish, brings both creations back.
        QCoro::waitFor(editor.publish());
        // The seeded entry plus two published ones: the first publish was stored although the read
        // after it failed.
        QCOMPARE(m_feed->count(), 3);
    }

    void unentitledGalleryShowsNothing()
    {
        QTemporaryDir dir;
        KeyValueStore store(dir.filePath(QStringLiteral("defaults.sqlite")));
        GalleryConfig config;
        config.databasePath = dir.filePath(QStringLiteral("gallery.sqlite"));
        // Clearing the identifier makes the gallery unavailable. The state is built by hand
        // because BrowserLaunch fixes its own config.
        config.containerIdentifier.clear();
        GalleryStore gallery(config);
        TemplateRanking ranking(store);
        SignDocument document(store);
        Notices notices(store);
        GallerySession session(gallery, ranking, document, notices);
        SignSettings settings(store, document, notices, session);
        GalleryFeed feed;
        feed.setSettings(&settings);
        QCoro::waitFor(feed.refreshOnAppearance());
        QCOMPARE(feed.count(), 0);
        QVERIFY(!session.galleryAvailable());
        QVERIFY(!notices.statusMessage());
    }

    void takingAnEntryLoadsItAndReadsTheGalleryAgain()
    {
        m_app->addForeignCreation(QStringLiteral("first"), 3);
        m_app->addForeignCreation(QStringLiteral("second"), 1);
        QCoro::waitFor(m_feed->fetch());
        QCOMPARE(texts(), (QStringList { "first", "second" }));
        m_app->settings->setSelectedTab(RootTab::templates);

        // Two quick taps: each takes its entry at once and each ends with a fetch of its own.
        auto one = m_feed->take(1);
        QCOMPARE(m_app->document->look(), m_feed->items().at(1).look);
        QCOMPARE(m_app->settings->selectedTab(), RootTab::create);
        auto two = m_feed->take(0);
        QCOMPARE(m_app->document->look(), m_feed->items().at(0).look);
        QCoro::waitFor(std::move(one));
        QCoro::waitFor(std::move(two));
        QCOMPARE(texts(), (QStringList { "first", "second" }));
        // Both uses are counted although the takes overlap: 3 + 1 = 4 here and 1 + 1 = 2 below.
        QCOMPARE(m_feed->items().at(0).useCount, 4);
        QCOMPARE(m_feed->items().at(1).useCount, 2);

        const SignLook look = m_app->document->look();
        // With two entries the valid indexes are 0 and 1, so 2 and -1 lie just outside and must
        // leave the document alone.
        QCoro::waitFor(m_feed->take(2));
        QCoro::waitFor(m_feed->take(-1));
        QCOMPARE(m_app->document->look(), look);
    }

    void aFailedUseIsReportedAndTheGalleryStillRead()
    {
        m_app->addForeignCreation(QStringLiteral("entry"), 0);
        QCoro::waitFor(m_feed->fetch());
        m_app->log->failSaves = true;
        m_app->log->failQueries = 2;
        QCoro::waitFor(m_feed->take(0));
        QVERIFY(m_app->notices->statusMessage());
        // The empty list proves that a read followed the failed save: without one, the entry
        // fetched earlier would still be there and the count would be 1.
        QCOMPARE(m_feed->count(), 0);
    }
};

// No GUI application is needed, since no test calls provideTo, which would create the font
// registry.
QTEST_GUILESS_MAIN(TestGalleryFeed)
#include "tst_galleryfeed.moc"

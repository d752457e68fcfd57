/*
 * Drives publishing, gallery use and template ranking through a running app and compares the saved
 * list, the status message, the ranks and what the gallery returns. A fresh temporary folder is
 * made before a test, and the app is destroyed before the folder afterwards. launch() has to come
 * first in a test, because the accessors dereference the objects it builds; a second call restarts
 * the app over the same folder, which is how persistence is checked. Coroutines are awaited with
 * QCoro::waitFor, which runs an event loop so that answers from the gallery can arrive.
 */
#include "referencetime.h"
#include "savedcreationjson.h"
#include "testlaunch.h"
#include "writecounter.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <QCoro/QCoroTask>

#include <memory>

// The operations that go through the gallery store, against the embedded gallery in a temporary data folder.
class TestGallerySession : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Declared after m_dir, so that it is also destroyed first when the test object itself goes,
    // while the folder still exists.
    std::unique_ptr<Launch> m_app;

    // The references point into the current launch. One obtained before launch() or cleanup() must
    // not be used after it.
    SignSettings& settings() { return *m_app->settings; }
    SignDocument& document() { return *m_app->document; }
    Notices& notices() { return *m_app->notices; }
    GallerySession& session() { return *m_app->gallerySession; }
    TemplateRanking& ranking() { return *m_app->ranking; }

    // With entitled false the gallery operations are expected to fail with galleryUnavailable,
    // which the failure tests rely on.
    void launch(bool entitled = true)
    {
        // The old app must be gone before the new one is built. Assignment alone would construct
        // the second while the first still used the same folder.
        m_app.reset();
        m_app = std::make_unique<Launch>(m_dir->path(), entitled);
        QCoro::waitFor(session().refreshCloudStatus());
    }
    // Replaces the saved list with one creation per text, in the order given and without a cloud
    // record name.
    void fillSaved(const QStringList& texts)
    {
        QList<SavedCreation> list;
        for (const QString& text : texts)
            list.append(SavedCreation::make(lookWithText(text), text));
        document().setSaved(list);
    }
    // A failed fetch gives an empty list, so a size of 1 also shows that the fetch succeeded,
    // while an empty result alone would not tell the two apart.
    [[nodiscard]] QList<GalleryItem> galleryItems()
    {
        auto result = QCoro::waitFor(m_app->gallery->fetchGallery());
        return std::move(result).valueOr(QList<GalleryItem>());
    }
    // The look gets a frame besides its text, so comparing looks after applyTemplate covers more
    // than the text.
    [[nodiscard]] static SignTemplate makeTemplate(const QString& id, const QString& text)
    {
        SignTemplate t;
        t.id = id;
        t.title = text;
        t.text = text;
        t.look = lookWithText(text);
        t.look.frame = FrameStyle::neon;
        return t;
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup()
    {
        // QTemporaryDir deletes its files when destroyed, so the app that keeps its store there
        // has to go first.
        m_app.reset();
        m_dir.reset();
    }

    // The current look equals that of the third creation, so publishing must set the record name
    // at index 2 and leave the size, the order and the ids as they were.
    void publishLinksTheMatchingCreationInPlace()
    {
        launch();
        fillSaved({ "first", "second", "third", "fourth" });
        // Taken by value, so that it keeps the state before the publish.
        const QList<SavedCreation> before = document().saved();
        document().setLook(before[2].look);
        QThread* changedOn = nullptr;
        connect(&document(), &SignDocument::savedChanged, this, [&] { changedOn = QThread::currentThread(); });

        QCoro::waitFor(session().publishCurrentLook());
        QCOMPARE(changedOn, QThread::currentThread()); // continued on the main thread
        const QList<SavedCreation>& after = document().saved();
        QCOMPARE(after.size(), 4);
        for (int i = 0; i < 4; ++i)
            QCOMPARE(after[i].id, before[i].id);
        QVERIFY(after[2].cloudRecordName);
        QVERIFY(after[2].cloudRecordName->startsWith(QStringLiteral("Creation-")));
        QVERIFY(!after[0].cloudRecordName && !after[1].cloudRecordName && !after[3].cloudRecordName);
        QCOMPARE(notices().statusMessage(), std::optional<QString>(QStringLiteral("Published to gallery")));
        QVERIFY(session().galleryAvailable());

        const QList<GalleryItem> items = galleryItems();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().id, *after[2].cloudRecordName);

        // A second publish of the same look replaces the name; the list still does not grow.
        const auto firstName = after[2].cloudRecordName;
        QCoro::waitFor(session().publishCurrentLook());
        QCOMPARE(document().saved().size(), 4);
        const auto secondName = document().saved()[2].cloudRecordName;
        QVERIFY(secondName && secondName != firstName);

        // A restart over the same folder shows that the link was stored and not just held in
        // memory.
        launch();
        QCOMPARE(document().saved()[2].cloudRecordName, secondName);
    }

    void publishWithoutMatchAddsAnUntrimmedTitle_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::newRow("empty text, empty title") << QString() << QString();
        QTest::newRow("spaces kept") << QStringLiteral("  hi  ") << QStringLiteral("  hi  ");
        // One space and fifty x make 51 characters. The cut at forty keeps the space and 39 x, so
        // the leading space counts towards the limit.
        QTest::newRow("cut to forty") << QStringLiteral(" ") + QString(50, u'x')
                                      << QStringLiteral(" ") + QString(39, u'x');
    }
    // No saved creation has the current look, so publishing puts a new linked one at the front and
    // "older" moves to index 1.
    void publishWithoutMatchAddsAnUntrimmedTitle()
    {
        QFETCH(QString, text);
        QFETCH(QString, title);
        launch();
        fillSaved({ "older" });
        document().setLook(lookWithText(text));
        const double before = ReferenceTime::now();

        QCoro::waitFor(session().publishCurrentLook());
        QCOMPARE(document().saved().size(), 2);
        // A copy, because the launch() below destroys the document that owns the list.
        const SavedCreation made = document().saved().first();
        QCOMPARE(made.title, title);
        QCOMPARE(made.look, document().look());
        QVERIFY(made.cloudRecordName);
        QVERIFY(made.createdAt >= before);
        QCOMPARE(document().saved()[1].title, QStringLiteral("older"));

        launch();
        QCOMPARE(document().saved().first().title, title);
        QCOMPARE(document().saved().first().cloudRecordName, made.cloudRecordName);
    }

    // The look sent is fixed at the call, the look linked is read when the answer arrives. "edited
    // meanwhile" matches nothing saved, so it is added at index 0 with the record name, while the
    // gallery holds "sent".
    void publishLinksTheLookCurrentWhenTheAnswerArrives()
    {
        launch();
        document().setLook(lookWithText(QStringLiteral("sent")));
        document().saveCurrentLook();
        auto publishing = session().publishCurrentLook();
        QVERIFY(!publishing.isReady()); // the gallery answers from its own thread, later
        document().setLook(lookWithText(QStringLiteral("edited meanwhile")));
        QCoro::waitFor(std::move(publishing));

        QCOMPARE(document().saved().size(), 2);
        QCOMPARE(document().saved()[0].look.text, QStringLiteral("edited meanwhile"));
        QVERIFY(document().saved()[0].cloudRecordName);
        QVERIFY(!document().saved()[1].cloudRecordName); // the creation of the copy sent is not linked
        const QList<GalleryItem> items = galleryItems();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().look.text, QStringLiteral("sent"));
    }

    // The gallery receives both looks as they were when sent and so holds two items, although the
    // saved list ends with one.
    void overlappingPublishesEachLinkOnArrival()
    {
        launch();
        document().setLook(lookWithText(QStringLiteral("one")));
        auto first = session().publishCurrentLook();
        document().setLook(lookWithText(QStringLiteral("two")));
        auto second = session().publishCurrentLook();
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        // Both answers found the current look "two": the first added it, the second relinked it.
        QCOMPARE(document().saved().size(), 1);
        QCOMPARE(document().saved()[0].look.text, QStringLiteral("two"));
        QCOMPARE(galleryItems().size(), 2);
    }

    void failedPublishChangesOnlyTheMessage()
    {
        launch(false);
        fillSaved({ "a", "b" });
        const QList<SavedCreation> before = document().saved();
        WriteCounter writes(m_dir->path() + QStringLiteral("/defaults.sqlite"));
        // Starts the count here, so that the total below covers the failed publish alone.
        writes.reset();
        QSignalSpy saved(&document(), &SignDocument::savedChanged);
        QSignalSpy available(&session(), &GallerySession::galleryAvailableChanged);

        QCoro::waitFor(session().publishCurrentLook());
        QCOMPARE(notices().statusMessage(), std::optional<QString>(GalleryError::galleryUnavailable().message()));
        // The comparison above would also pass if both messages were empty.
        QVERIFY(!notices().statusMessage()->isEmpty());
        QCOMPARE(document().saved(), before);
        QVERIFY(!session().galleryAvailable());
        QCOMPARE(saved.count(), 0);
        // Availability is false without a change signal, so it was already false when the publish
        // began.
        QCOMPARE(available.count(), 0);
        QCOMPARE(writes.total(), 0);
    }

    void applyTemplateStoresFirstThenCountsInTheCloud()
    {
        launch();
        const SignTemplate t = makeTemplate(QStringLiteral("no-hard-feelings"), QStringLiteral("No hard feelings"));
        // Starts on another tab, so that the switch to create can be seen.
        settings().setSelectedTab(RootTab::templates);
        auto writes = std::make_unique<WriteCounter>(m_dir->path() + QStringLiteral("/defaults.sqlite"));

        settings().applyTemplate(t);
        // Everything before the cloud task is done on return; the cloud count has not arrived yet.
        QCOMPARE(document().look(), t.look);
        QCOMPARE(writes->writes(QLatin1String(SignDocument::lookKey)), 1);
        writes.reset();
        QCOMPARE(settings().selectedTab(), RootTab::create);
        QCOMPARE(ranking().localRanks().value(t.id), 1);
        QVERIFY(!ranking().cloudRanks().contains(t.id));
        // Runs the event loop until the count arrives or the time limit passes.
        QTRY_COMPARE(ranking().cloudRanks().value(t.id), 1);

        settings().applyTemplate(t);
        settings().applyTemplate(t);
        // The local rank counts each use, 1 + 2 = 3, while the cloud rank below stays at 1.
        QCOMPARE(ranking().localRanks().value(t.id), 3);
        QCOMPARE(settings().selectedTab(), RootTab::create);
        QCoro::waitFor(session().refreshTemplateRanks());
        QCOMPARE(ranking().cloudRanks().value(t.id), 1); // one user counts once

        launch();
        QCOMPARE(document().look(), t.look);
    }

    void emptyRanksLeaveTheCloudCountsAlone()
    {
        launch(false);
        const QHash<QString, qint64> earlier { { QStringLiteral("exit"), 5 } };
        // Planted by hand, so that a refresh that brings nothing would show if it cleared or
        // changed the value 5.
        ranking().setCloudRanks(earlier);
        QCoro::waitFor(session().refreshTemplateRanks());
        QCOMPARE(ranking().cloudRanks(), earlier);

        settings().applyTemplate(makeTemplate(QStringLiteral("exit"), QStringLiteral("Exit")));
        QCOMPARE(ranking().localRanks().value(QStringLiteral("exit")), 1);
        QCoro::waitFor(session().refreshTemplateRanks());
        QCOMPARE(ranking().cloudRanks(), earlier);
    }

    void refreshTemplateRanksReplacesTheCountsWhole()
    {
        launch();
        settings().applyTemplate(makeTemplate(QStringLiteral("a"), QStringLiteral("A")));
        // The count has to arrive before the ranks are overwritten below; a late answer could
        // otherwise mix with the planted value.
        QTRY_COMPARE(ranking().cloudRanks().value(QStringLiteral("a")), 1);
        ranking().setCloudRanks({ { QStringLiteral("stale"), 9 } });
        QCoro::waitFor(session().refreshTemplateRanks());
        // "stale" is gone, so the fetched counts replace the old ones and are not merged into
        // them. The parentheses keep the commas in the braces from splitting the macro's
        // arguments.
        QCOMPARE(ranking().cloudRanks(), (QHash<QString, qint64> { { QStringLiteral("a"), 1 } }));
    }

    void galleryUse()
    {
        launch();
        document().setLook(lookWithText(QStringLiteral("mine")));
        QCoro::waitFor(session().publishCurrentLook());
        const GalleryItem item = galleryItems().first();
        // The publish above set both the message and the flag. Clearing them makes the checks
        // below see just the effect of recordGalleryUse.
        notices().setStatusMessage(std::nullopt);
        session().setGalleryAvailable(false);

        QCoro::waitFor(session().recordGalleryUse(item.id, QStringLiteral("someone-else")));
        QVERIFY(!notices().statusMessage());
        QVERIFY(session().galleryAvailable()); // refreshed after the use was counted
        QCOMPARE(galleryItems().first().useCount, 1);
    }

    void failedGalleryUseSetsTheMessage()
    {
        launch(false);
        QCoro::waitFor(session().recordGalleryUse(QStringLiteral("Creation-X"), QStringLiteral("author")));
        QCOMPARE(notices().statusMessage(), std::optional<QString>(GalleryError::galleryUnavailable().message()));
        QVERIFY(!session().galleryAvailable());
    }

    // The settings are destroyed while the publish is under way. The coroutine must still finish,
    // and the item still reaches the gallery, which stays alive in m_app.
    void storeGoneBeforeTheAnswer()
    {
        launch();
        auto publishing = m_app->gallerySession->publishCurrentLook();
        m_app->settings.reset(); // the answer must find nothing to touch
        QCoro::waitFor(std::move(publishing));
        QCOMPARE(galleryItems().size(), 1);
    }
};

QTEST_GUILESS_MAIN(TestGallerySession)
#include "tst_gallerysession.moc"

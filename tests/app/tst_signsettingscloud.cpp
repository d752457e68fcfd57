/*
 * Exercises publishing, template ranks and gallery use through SignSettings, with an embedded
 * gallery that answers asynchronously. Calls return coroutine tasks: a test either waits for the
 * task at once, or changes state first to see what a late answer does. Launching without
 * entitlement makes the gallery refuse, which is how the failure paths are reached. Results are
 * read from the settings, from the gallery itself through galleryItems(), and after a relaunch on
 * the same folder from what was stored.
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
class TestSignSettingsCloud : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Launch> m_app;

    SignSettings& settings() { return *m_app->settings; }
    TemplateRanking& ranking() { return *m_app->ranking; }

    void launch(bool entitled = true)
    {
        // The previous application must be gone before the next one opens the same folder.
        m_app.reset();
        m_app = std::make_unique<Launch>(m_dir->path(), entitled);
        // Waits for the availability check, so that its answer cannot arrive later and be taken
        // for an effect of the test.
        QCoro::waitFor(settings().refreshCloudStatus());
    }
    void fillSaved(const QStringList& texts)
    {
        QList<SavedCreation> list;
        for (const QString& text : texts)
            list.append(SavedCreation::make(lookWithText(text), text));
        settings().setSaved(list);
    }
    [[nodiscard]] QList<GalleryItem> galleryItems()
    {
        // Asks the gallery directly and not the settings, so it still works after the settings are
        // gone. A failed fetch reads as an empty list, which the size checks in the tests then
        // catch.
        auto result = QCoro::waitFor(m_app->gallery->fetchGallery());
        return std::move(result).valueOr(QList<GalleryItem>());
    }
    // The title, the text and the look's text are the same string, so a test needs to choose just
    // an id and a wording.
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
        // The application goes before the folder that holds its files.
        m_app.reset();
        m_dir.reset();
    }

    void publishLinksTheMatchingCreationInPlace()
    {
        launch();
        fillSaved({ "first", "second", "third", "fourth" });
        const QList<SavedCreation> before = settings().saved();
        // Publishing finds its creation by comparing looks, so making the third creation's look
        // current is what selects it.
        settings().setLook(before[2].look);
        QThread* changedOn = nullptr;
        connect(&settings(), &SignSettings::savedChanged, this, [&] { changedOn = QThread::currentThread(); });

        QCoro::waitFor(settings().publishCurrentLook());
        QCOMPARE(changedOn, QThread::currentThread()); // continued on the main thread
        const QList<SavedCreation>& after = settings().saved();
        QCOMPARE(after.size(), 4);
        // The ids keep their order, so the creation was updated where it stood and not removed and
        // added again.
        for (int i = 0; i < 4; ++i)
            QCOMPARE(after[i].id, before[i].id);
        QVERIFY(after[2].cloudRecordName);
        QVERIFY(after[2].cloudRecordName->startsWith(QStringLiteral("Creation-")));
        QVERIFY(!after[0].cloudRecordName && !after[1].cloudRecordName && !after[3].cloudRecordName);
        QCOMPARE(settings().statusMessage(), std::optional<QString>(QStringLiteral("Published to gallery")));
        QVERIFY(settings().galleryAvailable());

        const QList<GalleryItem> items = galleryItems();
        QCOMPARE(items.size(), 1);
        // The name kept in the creation is the id of the published item, which ties the two
        // together.
        QCOMPARE(items.first().id, *after[2].cloudRecordName);

        // A second publish of the same look replaces the name; the list still does not grow.
        const auto firstName = after[2].cloudRecordName;
        // Publishing again creates a new record, so the creation must point to the newer one.
        QCoro::waitFor(settings().publishCurrentLook());
        QCOMPARE(settings().saved().size(), 4);
        const auto secondName = settings().saved()[2].cloudRecordName;
        QVERIFY(secondName && secondName != firstName);

        // The link has to be stored as well, not just held in memory.
        launch();
        QCOMPARE(settings().saved()[2].cloudRecordName, secondName);
    }

    void publishWithoutMatchAddsAnUntrimmedTitle_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::newRow("empty text, empty title") << QString() << QString();
        // Publishing keeps the spaces around a title, whereas saveCurrentLook() trims them.
        QTest::newRow("spaces kept") << QStringLiteral("  hi  ") << QStringLiteral("  hi  ");
        // The leading space counts towards the forty characters: one space and 39 of the 50
        // letters remain.
        QTest::newRow("cut to forty") << QStringLiteral(" ") + QString(50, u'x')
                                      << QStringLiteral(" ") + QString(39, u'x');
    }
    void publishWithoutMatchAddsAnUntrimmedTitle()
    {
        QFETCH(QString, text);
        QFETCH(QString, title);
        launch();
        fillSaved({ "older" });
        settings().setLook(lookWithText(text));
        // Taken before publishing, so the new creation's date cannot be earlier than this.
        const double before = ReferenceTime::now();

        QCoro::waitFor(settings().publishCurrentLook());
        QCOMPARE(settings().saved().size(), 2);
        // A copy, since the relaunch below destroys the settings and their list, and the record
        // name is still needed afterwards.
        const SavedCreation made = settings().saved().first();
        QCOMPARE(made.title, title);
        QCOMPARE(made.look, settings().look());
        QVERIFY(made.cloudRecordName);
        QVERIFY(made.createdAt >= before);
        QCOMPARE(settings().saved()[1].title, QStringLiteral("older"));

        launch();
        QCOMPARE(settings().saved().first().title, title);
        QCOMPARE(settings().saved().first().cloudRecordName, made.cloudRecordName);
    }

    void publishLinksTheLookCurrentWhenTheAnswerArrives()
    {
        launch();
        settings().setLook(lookWithText(QStringLiteral("sent")));
        settings().saveCurrentLook();
        // The task has begun and taken its copy of the look by the time this returns, so the edit
        // below does not change what is sent.
        auto publishing = settings().publishCurrentLook();
        QVERIFY(!publishing.isReady()); // the gallery answers from its own thread, later
        settings().setLook(lookWithText(QStringLiteral("edited meanwhile")));
        QCoro::waitFor(std::move(publishing));

        // The answer looks for "edited meanwhile", finds no such creation and adds one at the
        // front with the link. "sent" moves to second place without a link, although it is what
        // the gallery received.
        QCOMPARE(settings().saved().size(), 2);
        QCOMPARE(settings().saved()[0].look.text, QStringLiteral("edited meanwhile"));
        QVERIFY(settings().saved()[0].cloudRecordName);
        QVERIFY(!settings().saved()[1].cloudRecordName); // the creation of the copy sent is not linked
        const QList<GalleryItem> items = galleryItems();
        QCOMPARE(items.size(), 1);
        QCOMPARE(items.first().look.text, QStringLiteral("sent"));
    }

    void overlappingPublishesEachLinkOnArrival()
    {
        launch();
        settings().setLook(lookWithText(QStringLiteral("one")));
        // Both tasks are started before either is waited for, so the look is already "two" when
        // the first answer is handled.
        auto first = settings().publishCurrentLook();
        settings().setLook(lookWithText(QStringLiteral("two")));
        auto second = settings().publishCurrentLook();
        QCoro::waitFor(std::move(first));
        QCoro::waitFor(std::move(second));
        // Both answers found the current look "two": the first added it, the second relinked it.
        QCOMPARE(settings().saved().size(), 1);
        QCOMPARE(settings().saved()[0].look.text, QStringLiteral("two"));
        // The list ends with one creation, but both looks were sent, so the gallery holds two
        // items.
        QCOMPARE(galleryItems().size(), 2);
    }

    void failedPublishChangesOnlyTheMessage()
    {
        // Not entitled, so the publish below ends in an error.
        launch(false);
        fillSaved({ "a", "b" });
        const QList<SavedCreation> before = settings().saved();
        WriteCounter writes(m_dir->path() + QStringLiteral("/defaults.sqlite"));
        // Zeroes the count after the list has been filled, leaving only what the failed publish
        // might write.
        writes.reset();
        QSignalSpy saved(&settings(), &SignSettings::savedChanged);
        QSignalSpy available(&settings(), &SignSettings::galleryAvailableChanged);

        QCoro::waitFor(settings().publishCurrentLook());
        QCOMPARE(settings().statusMessage(), std::optional<QString>(GalleryError::galleryUnavailable().message()));
        QVERIFY(!settings().statusMessage()->isEmpty());
        QCOMPARE(settings().saved(), before);
        QVERIFY(!settings().galleryAvailable());
        QCOMPARE(saved.count(), 0);
        // The gallery was already unavailable, so setting the same state again must not signal.
        QCOMPARE(available.count(), 0);
        QCOMPARE(writes.total(), 0);
    }

    void applyTemplateStoresFirstThenCountsInTheCloud()
    {
        launch();
        const SignTemplate t = makeTemplate(QStringLiteral("no-hard-feelings"), QStringLiteral("No hard feelings"));
        // Starts on the templates tab so that the switch to the create tab can be seen.
        settings().setSelectedTab(RootTab::templates);
        auto writes = std::make_unique<WriteCounter>(m_dir->path() + QStringLiteral("/defaults.sqlite"));

        settings().applyTemplate(t);
        // Everything before the cloud task is done on return; the cloud count has not arrived yet.
        QCOMPARE(settings().look(), t.look);
        QCOMPARE(writes->writes(QLatin1String(SignSettings::lookKey)), 1);
        // This resets the pointer and so destroys the counter. It does not zero the count, as the
        // same call does on the plain object in the failure test.
        writes.reset();
        QCOMPARE(settings().selectedTab(), RootTab::create);
        QCOMPARE(ranking().localRanks().value(t.id), 1);
        QVERIFY(!ranking().cloudRanks().contains(t.id));
        // applyTemplate() returns no task to wait for, so this keeps running the event loop until
        // the count arrives or the time runs out.
        QTRY_COMPARE(ranking().cloudRanks().value(t.id), 1);

        settings().applyTemplate(t);
        settings().applyTemplate(t);
        // The local rank counts uses: one from before and two now make 3.
        QCOMPARE(ranking().localRanks().value(t.id), 3);
        QCOMPARE(settings().selectedTab(), RootTab::create);
        QCoro::waitFor(settings().refreshTemplateRanks());
        QCOMPARE(ranking().cloudRanks().value(t.id), 1); // one user counts once

        launch();
        QCOMPARE(settings().look(), t.look);
    }

    void emptyRanksLeaveTheCloudCountsAlone()
    {
        launch(false);
        const QHash<QString, qint64> earlier { { QStringLiteral("exit"), 5 } };
        // Planted by hand, as a gallery that refuses cannot supply counts. The value 5 would be
        // lost if an empty answer were taken as the new ranks.
        ranking().setCloudRanks(earlier);
        QCoro::waitFor(settings().refreshTemplateRanks());
        QCOMPARE(ranking().cloudRanks(), earlier);

        settings().applyTemplate(makeTemplate(QStringLiteral("exit"), QStringLiteral("Exit")));
        // The local count still goes up without a gallery, while the cloud count for the same id
        // stays at 5.
        QCOMPARE(ranking().localRanks().value(QStringLiteral("exit")), 1);
        QCoro::waitFor(settings().refreshTemplateRanks());
        QCOMPARE(ranking().cloudRanks(), earlier);
    }

    void refreshTemplateRanksReplacesTheCountsWhole()
    {
        launch();
        settings().applyTemplate(makeTemplate(QStringLiteral("a"), QStringLiteral("A")));
        // The count must have arrived before the ranks are overwritten below, or it could come in
        // late and mix with the planted entry.
        QTRY_COMPARE(ranking().cloudRanks().value(QStringLiteral("a")), 1);
        ranking().setCloudRanks({ { QStringLiteral("stale"), 9 } });
        QCoro::waitFor(settings().refreshTemplateRanks());
        // Replaced, not merged: "stale" is gone because the gallery does not know it, and "a" is
        // back with its 1.
        QCOMPARE(ranking().cloudRanks(), (QHash<QString, qint64> { { QStringLiteral("a"), 1 } }));
    }

    void galleryUse()
    {
        launch();
        settings().setLook(lookWithText(QStringLiteral("mine")));
        QCoro::waitFor(settings().publishCurrentLook());
        const GalleryItem item = galleryItems().first();
        // Publishing left a message and marked the gallery as available. Both are cleared so that
        // what follows can come only from recording the use.
        settings().setStatusMessage(std::nullopt);
        settings().setGalleryAvailable(false);

        QCoro::waitFor(settings().recordGalleryUse(item.id, QStringLiteral("someone-else")));
        QVERIFY(!settings().statusMessage());
        QVERIFY(settings().galleryAvailable()); // refreshed after the use was counted
        QCOMPARE(galleryItems().first().useCount, 1);
    }

    void failedGalleryUseSetsTheMessage()
    {
        launch(false);
        QCoro::waitFor(settings().recordGalleryUse(QStringLiteral("Creation-X"), QStringLiteral("author")));
        // The refusal is shown to the user in the error's own words, and no exception leaves the
        // task.
        QCOMPARE(settings().statusMessage(), std::optional<QString>(GalleryError::galleryUnavailable().message()));
        QVERIFY(!settings().galleryAvailable());
    }

    void storeGoneBeforeTheAnswer()
    {
        launch();
        auto publishing = m_app->settings->publishCurrentLook();
        // The publish is still under way here, so its continuation runs after the settings have
        // been destroyed and has to notice that.
        m_app->settings.reset(); // the answer must find nothing to touch
        QCoro::waitFor(std::move(publishing));
        // The item still reaches the gallery: losing the settings drops the handling of the
        // answer, not the request already made.
        QCOMPARE(galleryItems().size(), 1);
    }
};

// No window is needed, but the gallery's answers are handled in the event loop that this
// application object provides.
QTEST_GUILESS_MAIN(TestSignSettingsCloud)
#include "tst_signsettingscloud.moc"

/*
 * Checks the application state that SignSettings, SignDocument, GallerySession and Notices share
 * out between them: which properties they publish, which values reach the database and which last
 * only for one run. Tests reach these parts through one Launch on a temporary folder, change a
 * value, then look at the change signals, the write counter and the state after a relaunch. The
 * counter is attached before the application starts, so writes made while loading would show up
 * too. Data rows pick their case by an index into arrays inside the test, and the two must keep
 * the same order.
 */
#include "lookjson.h"
#include "testlaunch.h"
#include "writecounter.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <QCoro/QCoroTask>

#include <memory>

class TestSignSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Launch> m_app;
    // Bound to the file of the current m_app, so launch() replaces both together and the counter
    // goes first.
    std::unique_ptr<WriteCounter> m_writes;

    [[nodiscard]] QString folder() const { return m_dir->path(); }
    SignSettings& settings() { return *m_app->settings; }
    SignDocument& document() { return *m_app->document; }
    Notices& notices() { return *m_app->notices; }
    GallerySession& session() { return *m_app->gallerySession; }
    KeyValueStore& store() { return *m_app->store; }

    void launch(bool entitled = true)
    {
        // Both are released before anything new is built, since the next Launch opens the same
        // database file.
        m_writes.reset();
        m_app.reset();
        // Built but not started: the counter has to be in place before start() loads the stored
        // state.
        m_app = std::make_unique<Launch>(folder(), entitled, false);
        m_writes = std::make_unique<WriteCounter>(folder() + QStringLiteral("/defaults.sqlite"));
        m_app->start(); // counted from here: loading must write nothing
    }
    // The cloud status check started at construction, finished, so later waits see only what a test starts.
    void launchSettled(bool entitled = true)
    {
        launch(entitled);
        // Waits by running the event loop until the check is done. Without this, galleryAvailable
        // could change in the middle of a test that counts signals.
        QCoro::waitFor(session().refreshCloudStatus());
    }
    void storeBytes(const char* key, const QByteArray& bytes)
    {
        // Writes through a short-lived store of its own, so it belongs before the launch that is
        // meant to read the bytes.
        KeyValueStore(folder() + QStringLiteral("/defaults.sqlite")).setBytes(QLatin1String(key), bytes);
    }
    void fillSaved(const QStringList& texts)
    {
        QList<SavedCreation> list;
        for (const QString& text : texts)
            list.append(SavedCreation::make(lookWithText(text), text));
        document().setSaved(list);
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup()
    {
        // The counter and the application use the file in the folder, so the folder is removed
        // after them.
        m_writes.reset();
        m_app.reset();
        m_dir.reset();
    }

    // Each part of the application state publishes its own properties, in this order, each writable with its
    // own change signal.
    void publishedPropertiesInOrder_data()
    {
        // The rows hand over static meta objects, so this test needs no launch and no instance.
        QTest::addColumn<const QMetaObject*>("meta");
        QTest::addColumn<QStringList>("expected");
        QTest::newRow("document") << &SignDocument::staticMetaObject
                                  << QStringList { "look", "saved", "overlayImageData", "backgroundImageData" };
        QTest::newRow("navigation") << &SignSettings::staticMetaObject
                                    << QStringList { "selectedTab", "editorSection", "isShowingSign", "isProjecting",
                                           "hasSeenLockHint" };
        QTest::newRow("gallery session") << &GallerySession::staticMetaObject
                                         << QStringList { "galleryAvailable", "cloudProblem" };
        QTest::newRow("notices") << &Notices::staticMetaObject << QStringList { "statusMessage" };
    }
    void publishedPropertiesInOrder()
    {
        QFETCH(const QMetaObject*, meta);
        QFETCH(QStringList, expected);
        QStringList names;
        // Starting at propertyOffset() leaves out what the class inherits, such as objectName from
        // QObject, so the list holds just the properties declared by the class itself.
        for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
            const QMetaProperty p = meta->property(i);
            names << QString::fromLatin1(p.name());
            QVERIFY2(p.isWritable() && p.hasNotifySignal(), p.name());
            // The signal name follows from the property name: "look" must notify through
            // "lookChanged".
            QCOMPARE(QString::fromLatin1(p.notifySignal().name()), names.last() + QStringLiteral("Changed"));
        }
        QCOMPARE(names, expected);
    }

    void sectionsReadAsTheirCaseNames()
    {
        // Adding, removing or reordering a case fails here. The extra parentheses keep the commas
        // inside the braces from splitting the macro's arguments.
        QCOMPARE(allCases<RootTab>(),
            (std::array { RootTab::create, RootTab::templates, RootTab::saved, RootTab::account }));
        QCOMPARE(rawQString(RootTab::templates), QStringLiteral("templates"));
        QCOMPARE(fromRawString<RootTab>("account"), std::optional<RootTab>(RootTab::account));
        QCOMPARE(allCases<EditorSection>(),
            (std::array {
                EditorSection::text, EditorSection::background, EditorSection::control, EditorSection::effect }));
        QCOMPARE(rawQString(EditorSection::background), QStringLiteral("background"));
        // Matching is case-sensitive: "Text" is no section although "text" is, and an unknown name
        // gives no value instead of a default.
        QVERIFY(!fromRawString<EditorSection>("Text"));
    }

    void firstLaunch()
    {
        // Uses launch() and not launchSettled(), which would wait past the moment when the gallery
        // still counts as unavailable.
        launch();
        QCOMPARE(document().look(), SignLook::defaultLook());
        QVERIFY(document().saved().isEmpty());
        QCOMPARE(settings().selectedTab(), RootTab::create);
        QCOMPARE(settings().editorSection(), EditorSection::text);
        QVERIFY(!settings().isShowingSign());
        QVERIFY(!settings().isProjecting());
        QVERIFY(!settings().hasSeenLockHint());
        QVERIFY(!document().overlayImageData());
        QVERIFY(!document().backgroundImageData());
        QVERIFY(!notices().statusMessage());
        QVERIFY(!session().galleryAvailable()); // until the status check answers
        QTRY_VERIFY(session().galleryAvailable());
        // Checked after the status answer has arrived, so the count covers that step as well as
        // loading.
        QCOMPARE(m_writes->total(), 0);
    }

    void notEntitledStaysUnavailable()
    {
        launchSettled(false);
        // The check has finished by now, so false is its result and not just the value from before
        // it.
        QVERIFY(!session().galleryAvailable());
    }

    void persistedStateSurvivesRelaunchUnwritten()
    {
        launchSettled();
        SignLook look = lookWithText(QStringLiteral("Hello 👋"));
        look.customFontID = QStringLiteral("Lobster-Regular");
        document().setLook(look);
        document().saveCurrentLook();
        settings().setHasSeenLockHint(true);
        document().setOverlayImageData(picture('o'));
        document().setBackgroundImageData(QByteArray("")); // present but empty is still a picture value
        // A copy, because the relaunch below destroys the document that owns the list.
        const QList<SavedCreation> saved = document().saved();

        launch();
        QCOMPARE(document().look(), look);
        QCOMPARE(document().saved(), saved);
        QVERIFY(settings().hasSeenLockHint());
        QCOMPARE(document().overlayImageData(), std::optional<QByteArray>(picture('o')));
        QCOMPARE(document().backgroundImageData(), std::optional<QByteArray>(QByteArray("")));
        QCOMPARE(m_writes->total(), 0); // loading writes nothing back
    }

    void assignmentWritesOnlyWhatChanged_data()
    {
        // The number is an index into assign, owner and signal in the test below, so a new row
        // needs an entry at the same place in those three arrays.
        QTest::addColumn<int>("property");
        QTest::addColumn<QString>("key");
        QTest::newRow("look") << 0 << SignDocument::lookKey;
        QTest::newRow("saved") << 1 << SignDocument::savedKey;
        QTest::newRow("hasSeenLockHint") << 2 << SignSettings::lockHintKey;
        QTest::newRow("overlayImageData") << 3 << SignDocument::overlayImageKey;
        QTest::newRow("backgroundImageData") << 4 << SignDocument::backgroundImageKey;
    }
    void assignmentWritesOnlyWhatChanged()
    {
        QFETCH(int, property);
        QFETCH(QString, key);
        launchSettled();
        SignDocument& d = document();
        // Built once outside the lambda, so the second assignment passes the same creation with
        // the same id and date and really is an equal value.
        const QList<SavedCreation> list { SavedCreation::make(lookWithText(QStringLiteral("a")), QStringLiteral("a")) };
        const std::function<void()> assign[] = {
            [&] { d.setLook(lookWithText(QStringLiteral("changed"))); },
            [&] { d.setSaved(list); },
            [&] { settings().setHasSeenLockHint(true); },
            [&] { d.setOverlayImageData(picture('x')); },
            [&] { d.setBackgroundImageData(picture('y')); },
        };
        QObject* owner[] = { &d, &d, &settings(), &d, &d };
        // The string form of the signals lets members of different classes share one array, which
        // pointers to member functions could not do.
        const char* signal[] = { SIGNAL(lookChanged()), SIGNAL(savedChanged()), SIGNAL(hasSeenLockHintChanged()),
            SIGNAL(overlayImageDataChanged()), SIGNAL(backgroundImageDataChanged()) };
        QSignalSpy spy(owner[property], signal[property]);
        QSignalSpy anyLook(&d, &SignDocument::lookChanged);

        assign[property]();
        QCOMPARE(spy.count(), 1);
        // One write under the expected key and one in total together show that no other key was
        // touched.
        QCOMPARE(m_writes->writes(key), 1);
        QCOMPARE(m_writes->total(), 1);

        // Setting the same value again must neither signal nor write, so both counts stay at 1.
        assign[property](); // an equal value
        QCOMPARE(spy.count(), 1);
        QCOMPARE(m_writes->total(), 1);
        // Row 0 is the look itself, where lookChanged is expected. For the other rows it would
        // mean that an unrelated property was announced as changed.
        if (property != 0)
            QCOMPARE(anyLook.count(), 0);
    }

    void transientPropertiesAreNeverWritten_data()
    {
        // As above, the number picks an entry from the arrays in the test, so their order has to
        // match these rows.
        QTest::addColumn<int>("property");
        QTest::newRow("selectedTab") << 0;
        QTest::newRow("editorSection") << 1;
        QTest::newRow("isShowingSign") << 2;
        QTest::newRow("isProjecting") << 3;
        QTest::newRow("galleryAvailable") << 4;
        QTest::newRow("statusMessage") << 5;
        QTest::newRow("cloudProblem") << 6;
    }
    void transientPropertiesAreNeverWritten()
    {
        QFETCH(int, property);
        // Not entitled, so galleryAvailable settles at false. Otherwise the check would already
        // have made it true, and setting it to true would signal nothing.
        launchSettled(false);
        SignSettings& s = settings();
        const std::function<void()> assign[] = {
            [&] { s.setSelectedTab(RootTab::account); },
            [&] { s.setEditorSection(EditorSection::effect); },
            [&] { s.setIsShowingSign(true); },
            [&] { s.setIsProjecting(true); },
            [&] { session().setGalleryAvailable(true); },
            [&] { notices().setStatusMessage(QStringLiteral("Notice")); },
            [&] { session().setCloudProblem(QStringLiteral("The system keychain is not available.")); },
        };
        QObject* owner[] = { &s, &s, &s, &s, &session(), &notices(), &session() };
        const char* signal[] = { SIGNAL(selectedTabChanged()), SIGNAL(editorSectionChanged()),
            SIGNAL(isShowingSignChanged()), SIGNAL(isProjectingChanged()), SIGNAL(galleryAvailableChanged()),
            SIGNAL(statusMessageChanged()), SIGNAL(cloudProblemChanged()) };
        QSignalSpy spy(owner[property], signal[property]);
        assign[property]();
        // The second call passes an equal value and must stay silent, which is why the spy still
        // expects a single signal.
        assign[property]();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(m_writes->total(), 0);

        // The relaunch uses the same folder, so a value that had been stored after all would come
        // back here in place of its default.
        launchSettled(false);
        QCOMPARE(settings().selectedTab(), RootTab::create);
        QCOMPARE(settings().editorSection(), EditorSection::text);
        QVERIFY(!settings().isShowingSign());
        QVERIFY(!settings().isProjecting());
        QVERIFY(!session().galleryAvailable());
        QVERIFY(!notices().statusMessage());
        QVERIFY(session().cloudProblem().isEmpty());
    }

    void lookUnderABooleanFallsBack()
    {
        // Each key gets the other one's kind of value. A kind that does not fit must read as if
        // nothing usable were stored, and not stop the launch.
        KeyValueStore(folder() + QStringLiteral("/defaults.sqlite"))
            .setBoolean(QLatin1String(SignDocument::lookKey), true);
        storeBytes(SignSettings::lockHintKey, QByteArray("1")); // bytes where a boolean belongs read as false
        launchSettled();
        QCOMPARE(document().look(), SignLook::defaultLook());
        QVERIFY(!settings().hasSeenLockHint());
    }

    void resetLookClearsLookAndPicturesOnly()
    {
        launchSettled();
        document().setLook(lookWithText(QStringLiteral("mine")));
        document().saveCurrentLook();
        document().setOverlayImageData(picture('o'));
        document().setBackgroundImageData(picture('b'));
        settings().setSelectedTab(RootTab::saved);
        settings().setEditorSection(EditorSection::control);
        settings().setHasSeenLockHint(true);
        notices().setStatusMessage(QStringLiteral("pending"));
        const QList<SavedCreation> saved = document().saved();
        // The preparation above wrote the saved list, so the count starts again to show what
        // resetLook() alone writes.
        m_writes->reset();

        document().resetLook();
        QCOMPARE(document().look(), SignLook::defaultLook());
        QVERIFY(!document().overlayImageData());
        QVERIFY(!document().backgroundImageData());
        // The picture keys are removed from the store, not left behind with an empty value.
        QVERIFY(!store().contains(QLatin1String(SignDocument::overlayImageKey)));
        QVERIFY(!store().contains(QLatin1String(SignDocument::backgroundImageKey)));
        QCOMPARE(document().saved(), saved);
        QCOMPARE(settings().selectedTab(), RootTab::saved);
        QCOMPARE(settings().editorSection(), EditorSection::control);
        QVERIFY(settings().hasSeenLockHint());
        QCOMPARE(notices().statusMessage(), std::optional<QString>(QStringLiteral("pending")));
        // An unchanged list in memory would not show a needless rewrite, so the writes under its
        // key are counted too.
        QCOMPARE(m_writes->writes(QLatin1String(SignDocument::savedKey)), 0);

        // The cleared state must also be what the store holds, or the old look and pictures would
        // return at the next start.
        launch();
        QCOMPARE(document().look(), SignLook::defaultLook());
        QVERIFY(!document().overlayImageData());
        QVERIFY(!document().backgroundImageData());
    }

    void openCreationTakesItsLookOnly()
    {
        launchSettled();
        fillSaved({ QStringLiteral("one"), QStringLiteral("two") });
        SavedCreation second = document().saved()[1];
        // Gives the creation a font as well as a text, so that opening it has to bring over the
        // whole look and not just the words.
        second.look.customFontID = QStringLiteral("Custom-Font");
        QList<SavedCreation> list = document().saved();
        list[1] = second;
        document().setSaved(list);
        document().setOverlayImageData(picture('o'));
        // Starts on another tab, so the move to the create tab below is a visible effect of
        // openCreation().
        settings().setSelectedTab(RootTab::saved);

        settings().openCreation(second);
        QCOMPARE(document().look(), second.look);
        QCOMPARE(settings().selectedTab(), RootTab::create);
        QCOMPARE(document().saved(), list);
        QCOMPARE(document().overlayImageData(), std::optional<QByteArray>(picture('o')));
    }
};

// Needs only a QCoreApplication, whose event loop drives the waits and QTRY checks above.
QTEST_GUILESS_MAIN(TestSignSettings)
#include "tst_signsettings.moc"

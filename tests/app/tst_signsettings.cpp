#include "lookjson.h"
#include "savedcreationjson.h"
#include "testlaunch.h"
#include "writecounter.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <QCoro/QCoroTask>

#include <memory>

using nlohmann::json;

class TestSignSettings : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Launch> m_app;
    std::unique_ptr<WriteCounter> m_writes;

    [[nodiscard]] QString folder() const { return m_dir->path(); }
    SignSettings& settings() { return *m_app->settings; }
    KeyValueStore& store() { return *m_app->store; }

    void launch(bool entitled = true)
    {
        m_writes.reset();
        m_app.reset();
        m_app = std::make_unique<Launch>(folder(), entitled, false);
        m_writes = std::make_unique<WriteCounter>(folder() + QStringLiteral("/defaults.sqlite"));
        m_app->start(); // counted from here: loading must write nothing
    }
    // The cloud status check started at construction, finished, so later waits see only what a test starts.
    void launchSettled(bool entitled = true)
    {
        launch(entitled);
        QCoro::waitFor(settings().refreshCloudStatus());
    }
    void storeBytes(const char* key, const QByteArray& bytes)
    {
        KeyValueStore(folder() + QStringLiteral("/defaults.sqlite")).setBytes(QLatin1String(key), bytes);
    }
    [[nodiscard]] QList<SavedCreation> storedList()
    {
        const auto bytes = store().bytes(QLatin1String(SignSettings::savedKey));
        if (!bytes)
            return {};
        return SavedCreationJson::decodeList(*bytes).value;
    }
    void fillSaved(const QStringList& texts)
    {
        QList<SavedCreation> list;
        for (const QString& text : texts)
            list.append(SavedCreation::make(lookWithText(text), text));
        settings().setSaved(list);
    }

private Q_SLOTS:
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup()
    {
        m_writes.reset();
        m_app.reset();
        m_dir.reset();
    }

    void publishedPropertiesInOrder()
    {
        const QStringList expected { "look", "saved", "selectedTab", "editorSection", "isShowingSign", "isProjecting",
            "hasSeenLockHint", "overlayImageData", "backgroundImageData", "galleryAvailable", "statusMessage",
            "cloudProblem" };
        const QMetaObject& meta = SignSettings::staticMetaObject;
        QStringList names;
        for (int i = meta.propertyOffset(); i < meta.propertyCount(); ++i) {
            const QMetaProperty p = meta.property(i);
            names << QString::fromLatin1(p.name());
            QVERIFY2(p.isWritable() && p.hasNotifySignal(), p.name());
            QCOMPARE(QString::fromLatin1(p.notifySignal().name()), names.last() + QStringLiteral("Changed"));
        }
        QCOMPARE(names, expected);

        QCOMPARE(allCases<RootTab>(),
            (std::array { RootTab::create, RootTab::templates, RootTab::saved, RootTab::account }));
        QCOMPARE(rawQString(RootTab::templates), QStringLiteral("templates"));
        QCOMPARE(fromRawString<RootTab>("account"), std::optional<RootTab>(RootTab::account));
        QCOMPARE(allCases<EditorSection>(),
            (std::array {
                EditorSection::text, EditorSection::background, EditorSection::control, EditorSection::effect }));
        QCOMPARE(rawQString(EditorSection::background), QStringLiteral("background"));
        QVERIFY(!fromRawString<EditorSection>("Text"));
    }

    void firstLaunch()
    {
        launch();
        QCOMPARE(settings().look(), SignLook::defaultLook());
        QVERIFY(settings().saved().isEmpty());
        QCOMPARE(settings().selectedTab(), RootTab::create);
        QCOMPARE(settings().editorSection(), EditorSection::text);
        QVERIFY(!settings().isShowingSign());
        QVERIFY(!settings().isProjecting());
        QVERIFY(!settings().hasSeenLockHint());
        QVERIFY(!settings().overlayImageData());
        QVERIFY(!settings().backgroundImageData());
        QVERIFY(!settings().statusMessage());
        QVERIFY(!settings().galleryAvailable()); // until the status check answers
        QTRY_VERIFY(settings().galleryAvailable());
        QCOMPARE(m_writes->total(), 0);
    }

    void notEntitledStaysUnavailable()
    {
        launchSettled(false);
        QVERIFY(!settings().galleryAvailable());
    }

    void persistedStateSurvivesRelaunchUnwritten()
    {
        launchSettled();
        SignLook look = lookWithText(QStringLiteral("Hello 👋"));
        look.customFontID = QStringLiteral("Lobster-Regular");
        settings().setLook(look);
        settings().saveCurrentLook();
        settings().setHasSeenLockHint(true);
        settings().setOverlayImageData(picture('o'));
        settings().setBackgroundImageData(QByteArray("")); // present but empty is still a picture value
        const QList<SavedCreation> saved = settings().saved();

        launch();
        QCOMPARE(settings().look(), look);
        QCOMPARE(settings().saved(), saved);
        QVERIFY(settings().hasSeenLockHint());
        QCOMPARE(settings().overlayImageData(), std::optional<QByteArray>(picture('o')));
        QCOMPARE(settings().backgroundImageData(), std::optional<QByteArray>(QByteArray("")));
        QCOMPARE(m_writes->total(), 0); // loading writes nothing back
    }

    void assignmentWritesOnlyWhatChanged_data()
    {
        QTest::addColumn<int>("property");
        QTest::addColumn<QString>("key");
        QTest::newRow("look") << 0 << SignSettings::lookKey;
        QTest::newRow("saved") << 1 << SignSettings::savedKey;
        QTest::newRow("hasSeenLockHint") << 2 << SignSettings::lockHintKey;
        QTest::newRow("overlayImageData") << 3 << SignSettings::overlayImageKey;
        QTest::newRow("backgroundImageData") << 4 << SignSettings::backgroundImageKey;
    }
    void assignmentWritesOnlyWhatChanged()
    {
        QFETCH(int, property);
        QFETCH(QString, key);
        launchSettled();
        SignSettings& s = settings();
        const QList<SavedCreation> list { SavedCreation::make(lookWithText(QStringLiteral("a")), QStringLiteral("a")) };
        const std::function<void()> assign[] = {
            [&] { s.setLook(lookWithText(QStringLiteral("changed"))); },
            [&] { s.setSaved(list); },
            [&] { s.setHasSeenLockHint(true); },
            [&] { s.setOverlayImageData(picture('x')); },
            [&] { s.setBackgroundImageData(picture('y')); },
        };
        const char* signal[] = { SIGNAL(lookChanged()), SIGNAL(savedChanged()), SIGNAL(hasSeenLockHintChanged()),
            SIGNAL(overlayImageDataChanged()), SIGNAL(backgroundImageDataChanged()) };
        QSignalSpy spy(&s, signal[property]);
        QSignalSpy anyLook(&s, &SignSettings::lookChanged);

        assign[property]();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(m_writes->writes(key), 1);
        QCOMPARE(m_writes->total(), 1);

        assign[property](); // an equal value
        QCOMPARE(spy.count(), 1);
        QCOMPARE(m_writes->total(), 1);
        if (property != 0)
            QCOMPARE(anyLook.count(), 0);
    }

    void transientPropertiesAreNeverWritten_data()
    {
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
        launchSettled(false);
        SignSettings& s = settings();
        const std::function<void()> assign[] = {
            [&] { s.setSelectedTab(RootTab::account); },
            [&] { s.setEditorSection(EditorSection::effect); },
            [&] { s.setIsShowingSign(true); },
            [&] { s.setIsProjecting(true); },
            [&] { s.setGalleryAvailable(true); },
            [&] { s.setStatusMessage(QStringLiteral("Notice")); },
            [&] { s.setCloudProblem(QStringLiteral("The system keychain is not available.")); },
        };
        const char* signal[] = { SIGNAL(selectedTabChanged()), SIGNAL(editorSectionChanged()),
            SIGNAL(isShowingSignChanged()), SIGNAL(isProjectingChanged()), SIGNAL(galleryAvailableChanged()),
            SIGNAL(statusMessageChanged()), SIGNAL(cloudProblemChanged()) };
        QSignalSpy spy(&s, signal[property]);
        assign[property]();
        assign[property]();
        QCOMPARE(spy.count(), 1);
        QCOMPARE(m_writes->total(), 0);

        launchSettled(false);
        QCOMPARE(settings().selectedTab(), RootTab::create);
        QCOMPARE(settings().editorSection(), EditorSection::text);
        QVERIFY(!settings().isShowingSign());
        QVERIFY(!settings().isProjecting());
        QVERIFY(!settings().galleryAvailable());
        QVERIFY(!settings().statusMessage());
        QVERIFY(settings().cloudProblem().isEmpty());
    }

    void damagedLookFallsBackAndStays_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::newRow("look not JSON") << QByteArray("{\"text\": ");
        QTest::newRow("look missing a member") << QByteArray("{\"text\":\"x\"}");
        QTest::newRow("look an array") << QByteArray("[]");
    }
    void damagedLookFallsBackAndStays()
    {
        QFETCH(QByteArray, bytes);
        storeBytes(SignSettings::lookKey, bytes);
        launchSettled();
        QCOMPARE(settings().look(), SignLook::defaultLook());
        QCOMPARE(m_writes->total(), 0);
        QCOMPARE(store().bytes(QLatin1String(SignSettings::lookKey)),
            std::optional<QByteArray>(bytes)); // kept until the next assignment
        settings().setLook(lookWithText(QStringLiteral("fresh")));
        launch();
        QCOMPARE(settings().look(), lookWithText(QStringLiteral("fresh")));
    }

    void savedListKeepsWhatReads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("loaded"); // titles
        const auto element = [](const QString& title) {
            return json::parse(SavedCreationJson::encode(SavedCreation::make(SignLook(), title))->dump());
        };
        json noTitle = element(QStringLiteral("lost"));
        noTitle.erase("title");
        json dateAsString = element(QStringLiteral("lost"));
        dateAsString["createdAt"] = "788918400";
        QTest::newRow("one bad element in the middle") << QByteArray::fromStdString(
            json::array({ element(QStringLiteral("first")), noTitle, element(QStringLiteral("third")) }).dump())
                                                       << QStringList { "first", "third" };
        QTest::newRow("createdAt a string")
            << QByteArray::fromStdString(json::array({ dateAsString, element(QStringLiteral("second")) }).dump())
            << QStringList { "second" };
        QTest::newRow("an object, not a list")
            << QByteArray::fromStdString(element(QStringLiteral("lost")).dump()) << QStringList();
        QTest::newRow("not JSON") << QByteArray("[{\"id\":") << QStringList();
    }
    void savedListKeepsWhatReads()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, loaded);
        const QString backup = QStringLiteral("tavio.saved.unreadable");
        storeBytes(SignSettings::savedKey, bytes);
        launchSettled();
        QStringList titles;
        for (const SavedCreation& c : settings().saved())
            titles.append(c.title);
        QCOMPARE(titles, loaded);
        QCOMPARE(m_writes->total(), 0);
        QCOMPARE(store().bytes(QLatin1String(SignSettings::savedKey)), std::optional<QByteArray>(bytes));

        // The next save keeps the stored bytes aside first, then stores the list as it is now.
        settings().setLook(lookWithText(QStringLiteral("new")));
        settings().saveCurrentLook();
        QCOMPARE(store().bytes(backup), std::optional<QByteArray>(bytes));
        QCOMPARE(storedList(), settings().saved());
        QCOMPARE(settings().saved().size(), loaded.size() + 1);

        // Later saves of a list that reads whole leave that backup alone.
        launch();
        QCOMPARE(settings().saved().size(), loaded.size() + 1);
        settings().saveCurrentLook();
        QCOMPARE(store().bytes(backup), std::optional<QByteArray>(bytes));
    }

    void lookUnderABooleanFallsBack()
    {
        KeyValueStore(folder() + QStringLiteral("/defaults.sqlite"))
            .setBoolean(QLatin1String(SignSettings::lookKey), true);
        storeBytes(SignSettings::lockHintKey, QByteArray("1")); // bytes where a boolean belongs read as false
        launchSettled();
        QCOMPARE(settings().look(), SignLook::defaultLook());
        QVERIFY(!settings().hasSeenLockHint());
    }

    void unencodableLookKeepsThePreviousStoredValue()
    {
        launchSettled();
        settings().setLook(lookWithText(QStringLiteral("kept")));
        SignLook broken = lookWithText(QStringLiteral("broken"));
        broken.speed = std::numeric_limits<double>::infinity();
        QSignalSpy spy(&settings(), &SignSettings::lookChanged);
        settings().setLook(broken);
        QCOMPARE(spy.count(), 1); // the in-memory value still changes
        QCOMPARE(settings().look().text, QStringLiteral("broken"));
        launch();
        QCOMPARE(settings().look().text, QStringLiteral("kept"));
    }

    void resetLookClearsLookAndPicturesOnly()
    {
        launchSettled();
        settings().setLook(lookWithText(QStringLiteral("mine")));
        settings().saveCurrentLook();
        settings().setOverlayImageData(picture('o'));
        settings().setBackgroundImageData(picture('b'));
        settings().setSelectedTab(RootTab::saved);
        settings().setEditorSection(EditorSection::control);
        settings().setHasSeenLockHint(true);
        settings().setStatusMessage(QStringLiteral("pending"));
        const QList<SavedCreation> saved = settings().saved();
        m_writes->reset();

        settings().resetLook();
        QCOMPARE(settings().look(), SignLook::defaultLook());
        QVERIFY(!settings().overlayImageData());
        QVERIFY(!settings().backgroundImageData());
        QVERIFY(!store().contains(QLatin1String(SignSettings::overlayImageKey)));
        QVERIFY(!store().contains(QLatin1String(SignSettings::backgroundImageKey)));
        QCOMPARE(settings().saved(), saved);
        QCOMPARE(settings().selectedTab(), RootTab::saved);
        QCOMPARE(settings().editorSection(), EditorSection::control);
        QVERIFY(settings().hasSeenLockHint());
        QCOMPARE(settings().statusMessage(), std::optional<QString>(QStringLiteral("pending")));
        QCOMPARE(m_writes->writes(QLatin1String(SignSettings::savedKey)), 0);

        launch();
        QCOMPARE(settings().look(), SignLook::defaultLook());
        QVERIFY(!settings().overlayImageData());
        QVERIFY(!settings().backgroundImageData());
    }

    void saveCurrentLookTitles_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::newRow("trimmed") << QStringLiteral("   Hello  ") << QStringLiteral("Hello");
        QTest::newRow("spaces and line breaks") << QStringLiteral("  \n \r\n\t ") << QStringLiteral("Untitled");
        QTest::newRow("fifty characters") << QString(50, u'a') << QString(40, u'a');
        QTest::newRow("emoji") << QString(QStringLiteral("🏳️‍🌈")).repeated(41)
                               << QString(QStringLiteral("🏳️‍🌈")).repeated(40);
    }
    void saveCurrentLookTitles()
    {
        QFETCH(QString, text);
        QFETCH(QString, title);
        launchSettled();
        fillSaved({ QStringLiteral("older") });
        settings().setLook(lookWithText(text));
        settings().saveCurrentLook();
        QCOMPARE(settings().saved().size(), 2);
        const SavedCreation& made = settings().saved().first();
        QCOMPARE(made.title, title);
        QCOMPARE(made.look.text, text); // the look keeps its untrimmed text
        QVERIFY(!made.cloudRecordName);
        QCOMPARE(settings().saved()[1].title, QStringLiteral("older"));
        QCOMPARE(storedList(), settings().saved());
    }

    void savingTwiceMakesTwoCreations()
    {
        launchSettled();
        settings().saveCurrentLook();
        settings().saveCurrentLook();
        QCOMPARE(settings().saved().size(), 2);
        QCOMPARE(settings().saved()[0].look, settings().saved()[1].look);
        QVERIFY(settings().saved()[0].id != settings().saved()[1].id);
    }

    void openCreationTakesItsLookOnly()
    {
        launchSettled();
        fillSaved({ QStringLiteral("one"), QStringLiteral("two") });
        SavedCreation second = settings().saved()[1];
        second.look.customFontID = QStringLiteral("Custom-Font");
        QList<SavedCreation> list = settings().saved();
        list[1] = second;
        settings().setSaved(list);
        settings().setOverlayImageData(picture('o'));
        settings().setSelectedTab(RootTab::saved);

        settings().openCreation(second);
        QCOMPARE(settings().look(), second.look);
        QCOMPARE(settings().selectedTab(), RootTab::create);
        QCOMPARE(settings().saved(), list);
        QCOMPARE(settings().overlayImageData(), std::optional<QByteArray>(picture('o')));
    }

    void deleteCreationsByPosition_data()
    {
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<QStringList>("left");
        QTest::newRow("first two of five") << QList<int> { 0, 1 } << QStringList { "c", "d", "e" };
        QTest::newRow("unordered and repeated") << QList<int> { 4, 2, 4 } << QStringList { "a", "b", "d" };
        QTest::newRow("out of range ignored") << QList<int> { -1, 5, 3 } << QStringList { "a", "b", "c", "e" };
        QTest::newRow("all") << QList<int> { 0, 1, 2, 3, 4 } << QStringList {};
    }
    void deleteCreationsByPosition()
    {
        QFETCH(QList<int>, positions);
        QFETCH(QStringList, left);
        launchSettled();
        fillSaved({ "a", "b", "c", "d", "e" });
        settings().deleteCreations(positions);
        QStringList titles;
        for (const SavedCreation& c : settings().saved())
            titles << c.title;
        QCOMPARE(titles, left);
        QCOMPARE(storedList(), settings().saved());
    }

    void deletingNothingWritesNothing()
    {
        launchSettled();
        fillSaved({ "a" });
        m_writes->reset();
        settings().deleteCreations({ 7 });
        settings().deleteCreations({});
        QCOMPARE(m_writes->total(), 0);
    }
};

QTEST_GUILESS_MAIN(TestSignSettings)
#include "tst_signsettings.moc"

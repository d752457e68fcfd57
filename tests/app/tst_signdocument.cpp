/*
 * Runs a SignDocument against a real SQLite file in a temporary folder and compares what it holds
 * in memory with what the store keeps. A test may plant raw bytes before the application exists,
 * then launches, acts on the document, and often launches again on the same folder to see what
 * survived. The write counter is attached between building the application and starting it, so a
 * count of zero also covers loading. The folder outlives the relaunches within a test, while a
 * fresh one is made for the next test or data row.
 */
#include "savedcreationjson.h"
#include "testlaunch.h"
#include "writecounter.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <memory>

using nlohmann::json;

// The document on its own: what a damaged stored value reads as, and the saved list's own actions.
class TestSignDocument : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<Launch> m_app;
    // Watches the database file that m_app uses, so it is released before m_app and made again
    // once the next one exists.
    std::unique_ptr<WriteCounter> m_writes;

    [[nodiscard]] QString folder() const { return m_dir->path(); }
    SignDocument& document() { return *m_app->document; }
    KeyValueStore& store() { return *m_app->store; }

    void launch()
    {
        // The old pair goes first: make_unique builds its object before the assignment drops the
        // previous one, so without these resets two applications would have the same database open
        // at once.
        m_writes.reset();
        m_app.reset();
        // The last argument holds back the start, which leaves room to attach the counter before
        // start() is called below.
        m_app = std::make_unique<Launch>(folder(), true, false);
        m_writes = std::make_unique<WriteCounter>(folder() + QStringLiteral("/defaults.sqlite"));
        m_app->start(); // counted from here: loading must write nothing
    }
    // The cloud status check started at construction, finished, so later waits see only what a test starts.
    void launchSettled()
    {
        launch();
        QCoro::waitFor(m_app->gallerySession->refreshCloudStatus());
    }
    void storeBytes(const char* key, const QByteArray& bytes)
    {
        // The store is a temporary that closes at the end of the statement. Call this before
        // launching, so that the application finds the bytes when it loads.
        KeyValueStore(folder() + QStringLiteral("/defaults.sqlite")).setBytes(QLatin1String(key), bytes);
    }
    [[nodiscard]] QList<SavedCreation> storedList()
    {
        // Decodes what the store holds, not what the document remembers, so comparing it with
        // saved() shows that the two agree. A missing key reads as an empty list.
        const auto bytes = store().bytes(QLatin1String(SignDocument::savedKey));
        if (!bytes)
            return {};
        return SavedCreationJson::decodeList(*bytes).value;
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
        // Qt Test calls init() before each data row as well, so no row sees the database of
        // another.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
    }
    void cleanup()
    {
        // The folder goes last, because the application and the counter use a file inside it.
        m_writes.reset();
        m_app.reset();
        m_dir.reset();
    }

    void damagedLookFallsBackAndStays_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        // Three kinds of damage: text that does not parse, an object without the other members a
        // look needs, and valid JSON of the wrong type.
        QTest::newRow("look not JSON") << QByteArray("{\"text\": ");
        QTest::newRow("look missing a member") << QByteArray("{\"text\":\"x\"}");
        QTest::newRow("look an array") << QByteArray("[]");
    }

    void damagedLookFallsBackAndStays()
    {
        QFETCH(QByteArray, bytes);
        storeBytes(SignDocument::lookKey, bytes);
        launchSettled();
        QCOMPARE(document().look(), SignLook::defaultLook());
        // Falling back to the default look must not store that default, or the damaged bytes would
        // be lost merely by starting the application.
        QCOMPARE(m_writes->total(), 0);
        QCOMPARE(store().bytes(QLatin1String(SignDocument::lookKey)),
            std::optional<QByteArray>(bytes)); // kept until the next assignment
        document().setLook(lookWithText(QStringLiteral("fresh")));
        launch();
        QCOMPARE(document().look(), lookWithText(QStringLiteral("fresh")));
    }

    void savedListKeepsWhatReads_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("loaded"); // titles
        // Encodes a real creation and parses it back, so that a row can spoil a single member and
        // leave the rest valid.
        const auto element = [](const QString& title) {
            return json::parse(SavedCreationJson::encode(SavedCreation::make(SignLook(), title))->dump());
        };
        json noTitle = element(QStringLiteral("lost"));
        noTitle.erase("title");
        json dateAsString = element(QStringLiteral("lost"));
        // The member is still there but has the wrong type, which must cost this element its place
        // without taking its neighbour along.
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
        storeBytes(SignDocument::savedKey, bytes);
        launchSettled();
        QStringList titles;
        for (const SavedCreation& c : document().saved())
            titles.append(c.title);
        // Damage is confined to the element that has it: of "first", a creation without a title
        // and "third", the two good ones load in their old order.
        QCOMPARE(titles, loaded);
        QCOMPARE(m_writes->total(), 0);
        QCOMPARE(store().bytes(QLatin1String(SignDocument::savedKey)), std::optional<QByteArray>(bytes));

        // The next save keeps the stored bytes aside first, then stores the list as it is now.
        document().setLook(lookWithText(QStringLiteral("new")));
        document().saveCurrentLook();
        QCOMPARE(store().bytes(backup), std::optional<QByteArray>(bytes));
        QCOMPARE(storedList(), document().saved());
        QCOMPARE(document().saved().size(), loaded.size() + 1);

        // Later saves of a list that reads whole leave that backup alone.
        launch();
        // With the row of two good elements, the first save made three and stored them. That list
        // now reads whole, so the save below must not replace the backup with it.
        QCOMPARE(document().saved().size(), loaded.size() + 1);
        document().saveCurrentLook();
        QCOMPARE(store().bytes(backup), std::optional<QByteArray>(bytes));
    }

    void unencodableLookKeepsThePreviousStoredValue()
    {
        launchSettled();
        document().setLook(lookWithText(QStringLiteral("kept")));
        SignLook broken = lookWithText(QStringLiteral("broken"));
        // JSON has no number for infinity, so this look cannot be encoded.
        broken.speed = std::numeric_limits<double>::infinity();
        QSignalSpy spy(&document(), &SignDocument::lookChanged);
        document().setLook(broken);
        QCOMPARE(spy.count(), 1); // the in-memory value still changes
        QCOMPARE(document().look().text, QStringLiteral("broken"));
        // The failed encoding left the stored look untouched, so a relaunch goes back to "kept"
        // and not to the default look.
        launch();
        QCOMPARE(document().look().text, QStringLiteral("kept"));
    }

    void saveCurrentLookTitles_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("title");
        QTest::newRow("trimmed") << QStringLiteral("   Hello  ") << QStringLiteral("Hello");
        QTest::newRow("spaces and line breaks") << QStringLiteral("  \n \r\n\t ") << QStringLiteral("Untitled");
        // Titles stop at forty characters as a reader sees them. The flag in the next row takes
        // six UTF-16 units, so a cut at forty units would end inside the seventh flag instead of
        // after the fortieth.
        QTest::newRow("fifty characters") << QString(50, u'a') << QString(40, u'a');
        QTest::newRow("emoji") << QString(QStringLiteral("🏳️‍🌈")).repeated(41)
                               << QString(QStringLiteral("🏳️‍🌈")).repeated(40);
    }

    void saveCurrentLookTitles()
    {
        QFETCH(QString, text);
        QFETCH(QString, title);
        launchSettled();
        // An entry already in the list shows that the new creation goes to the front.
        fillSaved({ QStringLiteral("older") });
        document().setLook(lookWithText(text));
        document().saveCurrentLook();
        QCOMPARE(document().saved().size(), 2);
        const SavedCreation& made = document().saved().first();
        QCOMPARE(made.title, title);
        QCOMPARE(made.look.text, text); // the look keeps its untrimmed text
        QVERIFY(!made.cloudRecordName);
        QCOMPARE(document().saved()[1].title, QStringLiteral("older"));
        QCOMPARE(storedList(), document().saved());
    }

    void savingTwiceMakesTwoCreations()
    {
        launchSettled();
        document().saveCurrentLook();
        document().saveCurrentLook();
        QCOMPARE(document().saved().size(), 2);
        QCOMPARE(document().saved()[0].look, document().saved()[1].look);
        // The id tells creations apart, not the look, so saving an unchanged look again adds an
        // entry instead of replacing one.
        QVERIFY(document().saved()[0].id != document().saved()[1].id);
    }

    void deleteCreationsByPosition_data()
    {
        QTest::addColumn<QList<int>>("positions");
        QTest::addColumn<QStringList>("left");
        // Positions refer to the list as it was before the call. Removing 0 and then 1 one after
        // the other would take "a" and "c" and leave "b", "d", "e".
        QTest::newRow("first two of five") << QList<int> { 0, 1 } << QStringList { "c", "d", "e" };
        // A repeated position counts once: 4 and 2 remove "e" and "c", and the second 4 must not
        // take a further entry.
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
        document().deleteCreations(positions);
        QStringList titles;
        for (const SavedCreation& c : document().saved())
            titles << c.title;
        QCOMPARE(titles, left);
        QCOMPARE(storedList(), document().saved());
    }

    void deletingNothingWritesNothing()
    {
        launchSettled();
        fillSaved({ "a" });
        // Filling the list was itself a write, so the count starts again here. Position 7 lies
        // outside a list of one, and neither call below may store the unchanged list.
        m_writes->reset();
        document().deleteCreations({ 7 });
        document().deleteCreations({});
        QCOMPARE(m_writes->total(), 0);
    }
};

// A QCoreApplication is enough here: no display is needed, and the coroutine waits still have an
// event loop.
QTEST_GUILESS_MAIN(TestSignDocument)
#include "tst_signdocument.moc"

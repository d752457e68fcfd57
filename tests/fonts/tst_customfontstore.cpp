/*
 * Drives CustomFontStore against a throwaway defaults database and fonts folder, both inside a
 * temporary directory that is new for each test. A launch of the app is modelled by constructing a
 * store over that database and folder, and its end by letting the store go out of scope, so a
 * second launch in one test sees what the first one wrote. Results are checked from several sides:
 * the records in the store, the raw bytes in the defaults, the files on disk, and the font an id
 * resolves to. The id lookup outlives the stores' owner objects in these tests, so cleanup empties
 * it between tests.
 */
#include "customfontlookup.h"
#include "customfontstore.h"
#include "fontfixtures.h"
#include "fontresolver.h"
#include "keyvaluestore.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace FontFixtures;

class TestCustomFontStore : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Its database file lies inside m_dir, so it is declared after m_dir and is therefore
    // destroyed first.
    std::unique_ptr<KeyValueStore> m_defaults;

    // Gives the path without creating it. The extra "data" level leaves room for a file beside the
    // fonts folder that is still inside the temporary directory.
    [[nodiscard]] QString folder() const { return m_dir->filePath(QStringLiteral("data/TavioFonts")); }
    // Two calls within a test act as two starts of the app, because both stores get the same
    // defaults and the same folder.
    [[nodiscard]] std::unique_ptr<CustomFontStore> launch() const
    {
        return std::make_unique<CustomFontStore>(*m_defaults, folder());
    }
    // A missing value and an empty one both come back as an empty array here. Where that
    // difference matters, the tests read the optional from m_defaults directly.
    [[nodiscard]] QByteArray stored() const
    {
        return m_defaults->bytes(QString::fromLatin1(CustomFontStore::defaultsKey)).value_or(QByteArray());
    }
    // QVERIFY returns from this helper and not from its caller, so after a failure the test is
    // marked failed but its remaining lines still run.
    void setStored(const QByteArray& bytes)
    {
        QVERIFY(m_defaults->setBytes(QString::fromLatin1(CustomFontStore::defaultsKey), bytes));
    }

    // For the id "6F1C2A4E-…" and the extension "otf" this gives the display name "Name 6F1C" and
    // the file name "6F1C2A4E-….otf". The import time ends in .25, which a double holds exactly.
    static ImportedWebFont record(const QString& id, const QString& ext, const QString& postScriptName)
    {
        return { id, QStringLiteral("Name ") + id.left(4), postScriptName, id + u'.' + ext,
            QStringLiteral("https://example.test/") + id, 789123456.25 };
    }

    // Copies an installed font into the fonts folder under the record's name, installs it and adds the record.
    ImportedWebFont importCopy(CustomFontStore& store, const QString& source, const QString& id)
    {
        // The PostScript name stays empty for now, since it is only known once the file has been
        // installed.
        ImportedWebFont font = record(id, QStringLiteral("ttf"), {});
        const QString path = *store.filePath(font.fileName);
        // QFile::copy neither creates parent folders nor overwrites a file, so the fonts folder
        // has to exist by now and the id must not have been used before in the test. Failure gives
        // back a default record.
        if (!QFile::copy(source, path))
            return {};
        const auto installed = store.installFontFile(path);
        if (!installed.hasValue())
            return {};
        // The name reported by the install goes into the record before it is added, because the
        // lookup maps the id to this name and a relaunch reads it from the stored list.
        font.postScriptName = installed.value();
        store.addImportedFont(font);
        return font;
    }

    // QFontInfo reports the face Qt really matched, not the family that was requested, so a silent
    // substitution shows up as a wrong name. An id that resolves to no font gives an empty string.
    static QString familyFor(const QString& id)
    {
        const auto font = FontResolver::fontForCustomID(id, 20);
        return font ? QFontInfo(*font).family() : QString();
    }

private Q_SLOTS:
    void init()
    {
        // The directory comes first because the database file is opened inside it. Qt Test runs
        // init before each test function and again for each data row.
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_defaults = std::make_unique<KeyValueStore>(m_dir->filePath(QStringLiteral("defaults.sqlite")));
    }

    void cleanup()
    {
        // The database is released before its directory is deleted. Qt Test also calls cleanup
        // after a failed test, so ids left in the lookup can't leak into the next one.
        m_defaults.reset();
        m_dir.reset();
        CustomFontLookup::replaceFontLookup({});
    }

    void storedListRoundTripsEveryMember()
    {
        QList<ImportedWebFont> fonts { record(QStringLiteral("6F1C2A4E-0B7D-4C8E-9A3F-1D2E3F4A5B6C"),
                                           QStringLiteral("otf"), QStringLiteral("Ünïcode-Bold")),
            record(
                QStringLiteral("00000000-0000-4000-8000-000000000001"), QStringLiteral("ttc"), QStringLiteral("X")) };
        // This is the double next to -12 and takes 17 significant digits to write. An encoder that
        // kept fewer would give back -12, and the comparison of the lists would fail.
        fonts[1].importedAt = -12.000000000000002;
        const auto bytes = ImportedWebFont::encodeList(fonts);
        QVERIFY(bytes);
        const auto back = ImportedWebFont::decodeList(*bytes);
        QVERIFY(back.complete);
        QCOMPARE(back.value, fonts);

        // A separate look at the JSON itself: encoder and decoder could agree with each other on a
        // wrong shape, and the round trip alone would not show it.
        const auto json = nlohmann::json::parse(bytes->toStdString());
        QCOMPARE(json.size(), 2u);
        QCOMPARE(json[0].size(), 6u);
        for (const char* member : { "id", "displayName", "postScriptName", "fileName", "sourceURL" })
            QVERIFY2(json[0][member].is_string(), member);
        QVERIFY(json[0]["importedAt"].is_number_float());

        // JSON has no way to write NaN, so encoding yields no value for the whole list, even
        // though the second record is fine.
        fonts[0].importedAt = qQNaN();
        QVERIFY(!ImportedWebFont::encodeList(fonts));
    }

    void unreadableRecordsAreKeptAside_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QStringList>("loaded");
        // The id and the PostScript name are the same text, which lets the test compare the
        // lookup's answer with the id itself.
        const QByteArray good
            = R"({"id":"A","displayName":"A","postScriptName":"A","fileName":"A.ttf","sourceURL":"https://a/a.ttf","importedAt":1})";
        const QByteArray other
            = R"({"id":"C","displayName":"C","postScriptName":"C","fileName":"C.ttf","sourceURL":"https://a/c.ttf","importedAt":3})";
        // One bad record costs just itself: A and C on either side of B still load, in their
        // stored order.
        QTest::addRow("middle record lacks sourceURL") << QByteArray("[" + good
            + R"(,{"id":"B","displayName":"B","postScriptName":"B","fileName":"B.ttf","importedAt":2},)" + other + "]")
                                                       << QStringList { "A", "C" };
        QTest::addRow("not JSON") << QByteArray("[{\"id\":") << QStringList();
        // The record is valid, but the top level has to be an array, so nothing is loaded.
        QTest::addRow("an object, not an array") << good << QStringList();
        // The text "1" is not converted to a number. The record is skipped and the one after it
        // still loads.
        QTest::addRow("importedAt as text") << QByteArray(
            R"([{"id":"B","displayName":"B","postScriptName":"B","fileName":"B.ttf","sourceURL":"u","importedAt":"1"},)"
            + good + "]") << QStringList { "A" };
        // The value is present but empty, which also counts as unreadable and is kept aside like
        // the other rows.
        QTest::addRow("empty bytes") << QByteArray() << QStringList();
    }

    void unreadableRecordsAreKeptAside()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QStringList, loaded);
        setStored(bytes);
        const QString backup = QStringLiteral("tavio.importedFonts.unreadable");
        {
            // The inner block ends this store before the relaunch below, so the second store can
            // learn the list from the defaults alone.
            auto store = launch();
            QStringList ids;
            for (const ImportedWebFont& font : store->fonts())
                ids.append(font.id);
            QCOMPARE(ids, loaded);
            // No font files exist in this test, so the lookup must be filled from the records and
            // not from registered faces.
            for (const QString& id : loaded)
                QCOMPARE(CustomFontLookup::postScriptName(id), id);
            // Reading writes nothing: the stored value stays as it was.
            QCOMPARE(stored(), bytes);
            QVERIFY(!m_defaults->contains(backup));

            // The first change keeps the old bytes aside before it replaces them.
            QVERIFY(store->addImportedFont(record(QStringLiteral("D"), QStringLiteral("ttf"), QStringLiteral("D-PS"))));
            // Comparing optionals tells an absent backup from an empty one, which the "empty
            // bytes" row depends on.
            QCOMPARE(m_defaults->bytes(backup), std::optional<QByteArray>(bytes));
            const auto reread = ImportedWebFont::decodeList(stored());
            QVERIFY(reread.complete);
            // In the first row two records load and D makes three. B is no longer in the stored
            // list and survives in the backup alone.
            QCOMPARE(reread.value.size(), loaded.size() + 1);
        }
        // A list that reads whole leaves the backup alone.
        auto relaunched = launch();
        QCOMPARE(relaunched->fonts().size(), loaded.size() + 1);
        // Removing D forces another write. The backup must still hold the first, unreadable bytes
        // and not the list this write replaces.
        QVERIFY(relaunched->removeFont(QStringLiteral("D")));
        QCOMPARE(m_defaults->bytes(backup), std::optional<QByteArray>(bytes));
    }

    void importedFontsAreRegisteredAgainAtRelaunch()
    {
        const QString monoID = QStringLiteral("11111111-1111-4111-8111-111111111111");
        const QString serifID = QStringLiteral("22222222-2222-4222-8222-222222222222");
        {
            auto store = launch();
            QSignalSpy changed(store.get(), &CustomFontStore::fontsChanged);
            const ImportedWebFont mono = importCopy(*store, dejaVuSansMono(), monoID);
            QCOMPARE(mono.postScriptName, QStringLiteral("DejaVuSansMono"));
            const ImportedWebFont serif = importCopy(*store, dejaVuSerif(), serifID);
            QCOMPARE(serif.postScriptName, QStringLiteral("DejaVuSerif"));
            // One signal for each added record. Installing a file changes no record and emits
            // nothing.
            QCOMPARE(changed.count(), 2);
            // The newest import comes first, so serif precedes mono.
            QCOMPARE(store->fonts(), (QList<ImportedWebFont> { serif, mono }));
            QCOMPARE(CustomFontLookup::postScriptName(monoID), QStringLiteral("DejaVuSansMono"));
            QCOMPARE(familyFor(monoID), QStringLiteral("DejaVu Sans Mono"));
            QCOMPARE(familyFor(serifID), QStringLiteral("DejaVu Serif"));
        }
        // The process is gone: nothing registered, nothing looked up.
        QCOMPARE(CustomFontLookup::postScriptName(monoID), std::nullopt);
        QCOMPARE(FontResolver::fontForCustomID(monoID, 20), std::nullopt);

        // No install call follows here: registering the two files again has to come from the
        // launch itself, using the stored records.
        auto relaunched = launch();
        QCOMPARE(relaunched->fonts().size(), 2);
        QCOMPARE(relaunched->fonts().at(0).id, serifID);
        QVERIFY(relaunched->isRegistered(monoID + QStringLiteral(".ttf")));
        QVERIFY(relaunched->isRegistered(serifID + QStringLiteral(".ttf")));
        QCOMPARE(familyFor(monoID), QStringLiteral("DejaVu Sans Mono"));
        QCOMPARE(familyFor(serifID), QStringLiteral("DejaVu Serif"));
    }

    void unusableFileAtLaunchKeepsRecordAndLookup_data()
    {
        QTest::addColumn<QByteArray>("contents"); // empty: no file at all
        QTest::addRow("file missing") << QByteArray();
        // Registering every face would hold the launch for many seconds.
        QTest::addRow("collection of 10,000 faces") << manyFaces(read(dejaVuSans()), 10000);
    }
    void unusableFileAtLaunchKeepsRecordAndLookup()
    {
        QFETCH(QByteArray, contents);
        const ImportedWebFont gone = record(QStringLiteral("33333333-3333-4333-8333-333333333333"),
            QStringLiteral("ttf"), QStringLiteral("Gone-Regular"));
        // Written straight into the defaults, as an earlier launch would have left it, so no store
        // has seen this record yet.
        setStored(*ImportedWebFont::encodeList({ gone }));
        if (!contents.isEmpty()) {
            // No store has been launched at this point, so the test has to create the folder
            // itself. The file is closed at the end of this block, which puts its contents on disk
            // before the launch reads them.
            QVERIFY(QDir().mkpath(folder()));
            QFile file(folder() + u'/' + gone.fileName);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(contents);
        }
        auto store = launch();
        QCOMPARE(store->fonts(), QList<ImportedWebFont> { gone });
        // Registration and lookup are separate: the file is not registered, yet the id still maps
        // to its PostScript name.
        QVERIFY(!store->isRegistered(gone.fileName));
        QCOMPARE(CustomFontLookup::postScriptName(gone.id), QStringLiteral("Gone-Regular"));
        // Nothing draws it, so looks fall back to their built-in font.
        QCOMPARE(FontResolver::fontForCustomID(gone.id, 20), std::nullopt);
    }

    void removeFontDeletesFileAndForgetsLookup()
    {
        auto store = launch();
        const ImportedWebFont kept
            = importCopy(*store, dejaVuSerif(), QStringLiteral("44444444-4444-4444-8444-444444444444"));
        const ImportedWebFont removed
            = importCopy(*store, dejaVuSansMono(), QStringLiteral("55555555-5555-4555-8555-555555555555"));
        // The spy is attached after both imports, so its count covers the removal alone.
        QSignalSpy changed(store.get(), &CustomFontStore::fontsChanged);
        QVERIFY(store->removeFont(removed.id));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(store->fonts(), QList<ImportedWebFont> { kept });
        QVERIFY(!QFile::exists(folder() + u'/' + removed.fileName));
        QVERIFY(QFile::exists(folder() + u'/' + kept.fileName));
        QCOMPARE(CustomFontLookup::postScriptName(removed.id), std::nullopt);
        QCOMPARE(FontResolver::fontForCustomID(removed.id, 20), std::nullopt);
        // Decodes the bytes in the defaults, which shows that the removal was written out and not
        // just made in memory.
        QCOMPARE(ImportedWebFont::decodeList(stored()).value, QList<ImportedWebFont> { kept });
        QCOMPARE(familyFor(kept.id), QStringLiteral("DejaVu Serif"));
    }

    void removingAnUnknownIdChangesAndWritesNothing_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addRow("not listed") << QStringLiteral("99999999-9999-4999-8999-999999999999");
        // The stored id is the same text in capitals. Ids are compared exactly, so this one counts
        // as unknown.
        QTest::addRow("differs in case") << QStringLiteral("aaaaaaaa-aaaa-4aaa-8aaa-aaaaaaaaaaaa");
    }

    void removingAnUnknownIdChangesAndWritesNothing()
    {
        QFETCH(QString, id);
        // Spacing the encoder never writes: any rewrite of the value would show.
        const QByteArray handWritten
            = R"([ {"id": "AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA", "displayName": "A", "postScriptName": "A",
            "fileName": "AAAAAAAA-AAAA-4AAA-8AAA-AAAAAAAAAAAA.ttf", "sourceURL": "https://a/a.ttf", "importedAt": 5} ])";
        setStored(handWritten);
        auto store = launch();
        QCOMPARE(store->fonts().size(), 1);
        QSignalSpy changed(store.get(), &CustomFontStore::fontsChanged);
        // Removing an id that isn't there counts as success. The absence of a change shows in the
        // missing signal and the untouched bytes.
        QVERIFY(store->removeFont(id));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(store->fonts().size(), 1);
        QCOMPARE(stored(), handWritten);
    }

    void storedFileNamesNeverReachOutsideTheFolder()
    {
        // Sits beside data/TavioFonts, so "../victim.ttf" taken from the fonts folder would name
        // exactly this file.
        const QString victim = m_dir->filePath(QStringLiteral("data/victim.ttf"));
        QDir().mkpath(m_dir->filePath(QStringLiteral("data")));
        // A real font is used so that a refusal to register it can't be put down to unreadable
        // contents.
        QVERIFY(QFile::copy(dejaVuSans(), victim));
        ImportedWebFont evil = record(QStringLiteral("66666666-6666-4666-8666-666666666666"), QStringLiteral("ttf"),
            QStringLiteral("DejaVuSans"));
        evil.fileName = QStringLiteral("../victim.ttf");
        setStored(*ImportedWebFont::encodeList({ evil }));

        auto store = launch();
        QCOMPARE(store->fonts(), QList<ImportedWebFont> { evil });
        QVERIFY(!store->isRegistered(evil.fileName));
        // The record goes, but the name is not followed out of the folder, so the file it points
        // at stays.
        QVERIFY(store->removeFont(evil.id));
        QVERIFY(store->fonts().isEmpty());
        QVERIFY(QFile::exists(victim));
        // A name with a separator gets no path, and neither does the bare parent directory.
        QCOMPARE(store->filePath(QStringLiteral("a/b.ttf")), std::nullopt);
        QCOMPARE(store->filePath(QStringLiteral("..")), std::nullopt);
    }

    void removingOneOfTwoImportsOfAFontKeepsTheOtherDrawing()
    {
        auto store = launch();
        const ImportedWebFont first
            = importCopy(*store, dejaVuSansMono(), QStringLiteral("77777777-7777-4777-8777-777777777777"));
        const ImportedWebFont second
            = importCopy(*store, dejaVuSansMono(), QStringLiteral("88888888-8888-4888-8888-888888888888"));
        // Both imports share one PostScript name while having separate ids and files. Removing the
        // first must not take away the registration that the second resolves through.
        QCOMPARE(first.postScriptName, second.postScriptName);
        QVERIFY(store->removeFont(first.id));
        QCOMPARE(familyFor(second.id), QStringLiteral("DejaVu Sans Mono"));
    }

    void installFontFileFailuresKeepTheFile_data()
    {
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QString>("message");
        // Begins with the four bytes that mark a CFF OpenType file, so looking at the signature
        // alone would accept it.
        QTest::addRow("font signature, no font") << QByteArray("OTTO and then nothing a font needs")
                                                 << QStringLiteral("Could not install font: unknown error");
        QTest::addRow("plain text") << QByteArray("hello") << QStringLiteral("Could not install font: unknown error");
        // The faces share one stored copy of the font, so 10,000 of them add just 4 × 9,999 =
        // 39,996 bytes of offsets. The refusal rests on the face count.
        QTest::addRow("collection of 10,000 faces") << manyFaces(read(dejaVuSans()),
            10000) << QStringLiteral("Could not install font: the collection holds 10000 fonts, more than 64.");
    }

    void installFontFileFailuresKeepTheFile()
    {
        QFETCH(QByteArray, contents);
        QFETCH(QString, message);
        auto store = launch();
        const QString path = *store->filePath(QStringLiteral("broken.otf"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        // Closing flushes the buffered bytes, otherwise the install could read an empty or partial
        // file.
        file.close();
        const auto result = store->installFontFile(path);
        QVERIFY(!result);
        QCOMPARE(result.error().kind, CustomFontError::Kind::registerFailed);
        QCOMPARE(result.error().message(WebFontHosts()), message);
        QVERIFY(QFile::exists(path));
        QVERIFY(store->fonts().isEmpty());
    }

    void installingAMissingFileFails()
    {
        auto store = launch();
        // filePath gives a path for a plain name whether or not the file exists. The failure comes
        // from the install, and its message ends with the system's own error text.
        const auto result = store->installFontFile(*store->filePath(QStringLiteral("absent.ttf")));
        QVERIFY(!result);
        QCOMPARE(result.error().message(WebFontHosts()),
            QStringLiteral("Could not install font: No such file or directory"));
    }

    void collectionRecordsItsFirstFace()
    {
        auto store = launch();
        const QString path = *store->filePath(QStringLiteral("cjk.ttc"));
        // This file is over the import limit, yet installFontFile accepts it, so that limit is not
        // enforced at this step.
        QVERIFY(QFile::copy(notoSansCJKCollection(), path));
        const auto result = store->installFontFile(path);
        QVERIFY(result.hasValue());
        // The collection holds several regional faces, and the name reported is that of the first,
        // the Japanese one.
        QCOMPARE(*result, QStringLiteral("NotoSansCJKjp-Regular"));
        QVERIFY(store->addImportedFont(
            { QStringLiteral("CJK"), QStringLiteral("CJK"), *result, QStringLiteral("cjk.ttc"), {}, 0 }));
        QCOMPARE(familyFor(QStringLiteral("CJK")), QStringLiteral("Noto Sans CJK JP"));
    }

    void fontsFolderIsCreatedWhenAskedFor()
    {
        auto store = launch();
        // Deleting the folder after the launch shows that fontsFolder() creates it on request and
        // doesn't rely on the launch having done so.
        QVERIFY(QDir(folder()).removeRecursively());
        QCOMPARE(store->fontsFolder(), folder());
        QVERIFY(QFileInfo(folder()).isDir());
    }
};

QTEST_MAIN(TestCustomFontStore)
#include "tst_customfontstore.moc"

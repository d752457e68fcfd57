/*
 * Drives the editor controller, font picker and import controller as the screens would, then
 * checks the sign document, the notices, the signal counts and the stored state. Each test gets
 * its own temporary folder, launch and controllers, all hung on the settings of that one launch,
 * so an edit made through one object shows up in the others. Where a test must know what was
 * stored rather than what is in memory, it opens a second launch on the same folder. The web
 * server is the one thing kept for the whole run, so its request log grows from test to test.
 */
#include "customfontstore.h"
#include "editorcontroller.h"
#include "editorruleset.h"
#include "fontfixtures.h"
#include "fontpicker.h"
#include "importcontroller.h"
#include "loopbackhttpserver.h"
#include "testlaunch.h"

#include <QBuffer>
#include <QClipboard>
#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <QCoro/QCoroTask>

#include <memory>

// The Create tab's actions, font picker and imports over a real settings store, font registry and loopback web-font
// server.
class TestEditorController : public QObject
{
    Q_OBJECT

    LoopbackHttpServer m_server;
    // Holds the store and every file a test writes, so it is made first and dropped last.
    std::unique_ptr<QTemporaryDir> m_dir;
    // Owns the settings, document, notices and store that the objects below point into. One test
    // replaces it part way through to get a launch without cloud access.
    std::unique_ptr<Launch> m_app;
    // Built on a reference to the launch's store, so it has to go before the launch does.
    std::unique_ptr<CustomFontStore> m_fonts;
    std::unique_ptr<EditorController> m_editor;
    std::unique_ptr<FontPicker> m_picker;
    std::unique_ptr<ImportController> m_imports;

    // Looks the launch up at each call, so it follows a replaced launch, but it may be called only
    // between init and cleanup.
    SignSettings& settings() { return *m_app->settings; }

    // Writes straight to the document, past the editor's own setters. To the controller this is a
    // change from elsewhere, which it can cap only after the text has been stored.
    void setText(const QString& text)
    {
        SignLook look = settings().document().look();
        look.text = text;
        settings().document().setLook(look);
    }

    // Returns the full path of a new file in the test's folder. The file is closed, and so
    // flushed, when the local QFile goes out of scope, before the caller opens it by path.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        QString path = m_dir->filePath(name);
        QFile file(path);
        // A short write counts as a failure too. QVERIFY cannot be used here, since it leaves the
        // function by a plain return and this one has a value to give back.
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write fixture");
        return path;
    }

    // Encodes in memory, so that a test can compare the stored bytes with exactly what it
    // supplied, and can cut or extend them to make damaged variants.
    static QByteArray png(int width, int height)
    {
        QImage image(width, height, QImage::Format_RGB32);
        image.fill(Qt::red);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    // Reads the overlay through a second launch while the first is still open. It therefore shows
    // what reached the store, not what the running document remembers.
    std::optional<QByteArray> storedOverlay()
    {
        Launch relaunch(m_dir->path());
        return relaunch.document->overlayImageData();
    }

private Q_SLOTS:
    // Runs once, before the first init. The server must be listening by then, because init passes
    // its base address to the font picker.
    void initTestCase()
    {
        QVERIFY(m_server.listen());
        // The body is DejaVu Sans although the path says Lobster, so the name Lobster in the
        // import notice has to come from the link and not from the font's own data.
        m_server.route("/fonts/Lobster.ttf",
            LoopbackHttpServer::Response { 200, {}, FontFixtures::read(FontFixtures::dejaVuSans()) });
        m_server.route("/fonts/Missing.ttf", LoopbackHttpServer::Response { 404, {}, "no" });
    }

    // Builds from the folder upwards: launch, font registry on its store, then the controllers on
    // its settings. Each step uses the one before, so the order cannot be changed freely.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_app = std::make_unique<Launch>(m_dir->path());
        // Waits for the cloud status to settle, so that no refresh is still running when a test
        // begins to count signals and notices.
        QCoro::waitFor(settings().gallerySession().refreshCloudStatus());
        m_fonts = std::make_unique<CustomFontStore>(*m_app->store, m_dir->filePath(QStringLiteral("TavioFonts")));
        m_editor = std::make_unique<EditorController>();
        m_editor->setSettings(&settings());
        m_picker = std::make_unique<FontPicker>();
        m_picker->setFontStore(m_fonts.get());
        // The first two hosts are the loopback server, which is why the expected hint and
        // placeholder texts below are built from its address.
        m_picker->setWebFontHosts({ m_server.base(), m_server.base(), QStringLiteral("fonts.google.com") });
        m_picker->setSettings(&settings());
        m_imports = std::make_unique<ImportController>();
        m_imports->setSettings(&settings());
    }
    // Drops everything in the reverse order of init, so that nothing outlives the settings or
    // store it points to and the folder is removed last.
    void cleanup()
    {
        m_imports.reset();
        m_picker.reset();
        m_editor.reset();
        m_fonts.reset();
        m_app.reset();
        m_dir.reset();
    }

    // Each member's binding wakes for its own member only, and reads what the store holds, capped text included.
    void lookMembersNotifyTheirOwnMember()
    {
        LookMembers* members = m_editor->look();
        QSignalSpy texts(members, &LookMembers::textChanged);
        QSignalSpy bolds(members, &LookMembers::boldChanged);
        // The picker watches the same document, so this spy shows whether it too stays quiet when
        // just the text changes.
        QSignalSpy fonts(m_picker.get(), &FontPicker::currentFontIndexChanged);
        setText(QStringLiteral("Hi"));
        QCOMPARE(members->text(), QStringLiteral("Hi"));
        QCOMPARE(texts.size(), 1);
        QCOMPARE(bolds.size(), 0);
        QCOMPARE(fonts.size(), 0);
        SignLook look = settings().document().look();
        look.bold = !look.bold;
        // No font with this id is registered. The member still reports it, and the picker still
        // announces a change of index.
        look.customFontID = QStringLiteral("f1");
        settings().document().setLook(look);
        QCOMPARE(members->bold(), look.bold);
        QCOMPARE(members->customFontID(), QVariant(QStringLiteral("f1")));
        // One assignment changed two fields: bold and font each signal once, and the text count
        // stays where it was.
        QCOMPARE(texts.size(), 1);
        QCOMPARE(bolds.size(), 1);
        QCOMPARE(fonts.size(), 1);
        setText(QString(400, u'a'));
        QCOMPARE(members->text().size(), 360);
    }

    // Columns are whether the tab is on screen, the length written, the length that should remain,
    // and whether a notice is due. The last row shows that an inactive editor leaves 1000
    // characters alone.
    void capAppliesWhileShown_data()
    {
        QTest::addColumn<bool>("active");
        QTest::addColumn<int>("typed");
        QTest::addColumn<int>("kept");
        QTest::addColumn<bool>("message");
        QTest::newRow("361 typed") << true << 361 << 360 << true;
        QTest::newRow("1000 pasted") << true << 1000 << 360 << true;
        QTest::newRow("360 left alone") << true << 360 << 360 << false;
        QTest::newRow("another tab on screen") << false << 1000 << 1000 << false;
    }
    // Covers text that reaches the document from outside the editor, where the cut is a second
    // write made in answer to the first.
    void capAppliesWhileShown()
    {
        QFETCH(bool, active);
        QFETCH(int, typed);
        QFETCH(int, kept);
        QFETCH(bool, message);
        // Set before the spies exist, so the counts below come from the text change alone.
        m_editor->setActive(active);
        QSignalSpy looks(&settings().document(), &SignDocument::lookChanged);
        QSignalSpy messages(&settings().notices(), &Notices::statusMessageChanged);
        setText(QString(typed, u'a'));
        QCOMPARE(settings().document().look().text.size(), kept);
        // With 1000 characters the document changes twice, first to 1000 and then to 360. With
        // 360, or with the tab inactive, there is no cut and so one change.
        QCOMPARE(looks.size(), typed == kept ? 1 : 2);
        QCOMPARE(messages.size(), message ? 1 : 0);
        if (message)
            QCOMPARE(*settings().notices().statusMessage(),
                QStringLiteral("Text capped at 360 characters for smooth LED Play."));
        // The shortened text must also be what the store holds, or the long one would return at
        // the next launch.
        Launch relaunch(m_dir->path());
        QCOMPARE(relaunch.document->look().text.size(), kept);
    }

    // The text field writes through the look's members: the cut text is stored once, with one notice.
    void typedTextIsCappedBeforeItIsStored_data() { capAppliesWhileShown_data(); }
    // Uses the same rows as the test above but expects one look change in every row, since this
    // path cuts the text before the document sees it. Writing 1000 characters gives a single
    // change straight to 360.
    void typedTextIsCappedBeforeItIsStored()
    {
        QFETCH(bool, active);
        QFETCH(int, typed);
        QFETCH(int, kept);
        QFETCH(bool, message);
        m_editor->setActive(active);
        QSignalSpy looks(&settings().document(), &SignDocument::lookChanged);
        QSignalSpy messages(&settings().notices(), &Notices::statusMessageChanged);
        m_editor->look()->setText(QString(typed, u'a'));
        QCOMPARE(settings().document().look().text.size(), kept);
        QCOMPARE(looks.size(), 1);
        QCOMPARE(messages.size(), message ? 1 : 0);
        Launch relaunch(m_dir->path());
        QCOMPARE(relaunch.document->look().text.size(), kept);
    }

    // A member write is one assignment of the stored look, and writing what is stored assigns nothing.
    void memberWritesAssignTheStoredLookOnce()
    {
        LookMembers* members = m_editor->look();
        QSignalSpy looks(&settings().document(), &SignDocument::lookChanged);
        QSignalSpy mirrors(members, &LookMembers::mirrorChanged);
        QSignalSpy speeds(members, &LookMembers::speedChanged);
        // The opposite of the current value, so the write is a real change whatever the default
        // look says.
        const bool mirror = !settings().document().look().mirror;
        members->setMirror(mirror);
        QCOMPARE(settings().document().look().mirror, mirror);
        QCOMPARE(looks.size(), 1);
        QCOMPARE(mirrors.size(), 1);
        QCOMPARE(speeds.size(), 0);
        // Both writes repeat what is already stored, so the count of look changes must stay at
        // one.
        members->setMirror(mirror);
        members->setSpeed(settings().document().look().speed);
        QCOMPARE(looks.size(), 1);
        members->setBackgroundStyle(SignOptions::BackgroundStyle::stars);
        QCOMPARE(settings().document().look().backgroundStyle, SignOptions::BackgroundStyle::stars);
        QCOMPARE(looks.size(), 2);
    }

    // A token goes in at the cursor and the cursor lands after it; one that would pass the cap stays out, said once.
    void insertLiveToken()
    {
        m_editor->setActive(true);
        setText(QStringLiteral("Open until "));
        // The cursor is 5, just after "Open ", and "{time}" has 6 characters, so the returned
        // cursor is 5 + 6 = 11.
        QCOMPARE(m_editor->insertLiveToken(QStringLiteral("{time}"), 5), 11);
        QCOMPARE(settings().document().look().text, QStringLiteral("Open {time}until "));
        setText(QString(358, u'a'));
        QSignalSpy messages(&settings().notices(), &Notices::statusMessageChanged);
        // The token has 9 characters, and 358 + 9 = 367 is over 360. The whole token is refused
        // instead of being cut, and the cursor comes back unchanged.
        QCOMPARE(m_editor->insertLiveToken(QStringLiteral("{weekday}"), 358), 358);
        QCOMPARE(settings().document().look().text, QString(358, u'a'));
        QCOMPARE(messages.size(), 1);
        const QVariantList offers = m_editor->liveTokens();
        QVERIFY(offers.size() >= 5);
        // The last offer depends on today's date, so the expected year is computed: the token must
        // contain the year after the current one.
        QVERIFY(offers.last()
                    .toMap()
                    .value(QStringLiteral("token"))
                    .toString()
                    .contains(QString::number(QDate::currentDate().year() + 1)));
    }

    // Text over the cap can already be there when the tab opens. It is left whole until the text
    // itself changes, so that merely looking at a sign does not shorten it.
    void longTextFromElsewhereIsCutAtTheNextChange()
    {
        m_editor->setActive(false);
        setText(QString(500, u'a'));
        m_editor->setActive(true);
        QCOMPARE(settings().document().look().text.size(), 500); // showing the tab is not a change of the text
        SignLook look = settings().document().look();
        look.bold = !look.bold;
        settings().document().setLook(look);
        QCOMPARE(settings().document().look().text.size(), 500); // nor is another field
        // One more character is a change of the text, and now the cut applies to the whole of it:
        // 501 becomes 360.
        setText(QString(501, u'a'));
        QCOMPARE(settings().document().look().text.size(), 360);
    }

    // Starts from the default look of an empty store, which is bold, not flipped and not mirrored,
    // so one toggle of each gives the values checked here.
    void controlsRowAndPlay()
    {
        m_editor->cycleDirection();
        QCOMPARE(settings().document().look().direction, ScrollDirection::topToBottom);
        m_editor->toggleBold();
        m_editor->toggleFlip();
        m_editor->toggleMirror();
        QVERIFY(!settings().document().look().bold);
        QVERIFY(settings().document().look().flipVertical);
        QVERIFY(settings().document().look().mirror);

        // The three ways to show the sign differ in the projecting flag: the cover leaves it as it
        // is, play clears it and projecting sets it. The showing flag is lowered in between so
        // that each call has to raise it itself.
        settings().setIsProjecting(true);
        m_editor->openPlayCover();
        QVERIFY(settings().isProjecting());
        QVERIFY(settings().isShowingSign());
        settings().setIsShowingSign(false);
        m_editor->play();
        QVERIFY(!settings().isProjecting());
        QVERIFY(settings().isShowingSign());
        settings().setIsShowingSign(false);
        m_editor->projectToDisplay();
        QVERIFY(settings().isProjecting());
        QVERIFY(settings().isShowingSign());

        // Clearing leaves an empty text, and copying that must leave no text on the clipboard. The
        // second copy shows that real text does get there.
        m_editor->clearText();
        QCOMPARE(settings().document().look().text, QString());
        m_editor->copyShareText();
        QCOMPARE(QGuiApplication::clipboard()->text(), QString());
        setText(QStringLiteral("Open late"));
        m_editor->copyShareText();
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("Open late"));
    }

    // Each kind of file dialog opens where its last file was picked, across launches, until that folder goes;
    // a kind the screens do not use is neither stored nor read.
    void dialogsRememberTheirLastFolder()
    {
        // With nothing remembered yet the answer is still a folder that exists. It is kept to
        // compare with at the end.
        const QUrl fresh = m_imports->dialogFolder(QStringLiteral("picture"));
        QVERIFY(fresh.isLocalFile());
        QVERIFY(QFileInfo(fresh.toLocalFile()).isDir());

        QVERIFY(QDir(m_dir->path()).mkpath(QStringLiteral("shots/summer")));
        const QString folder = m_dir->filePath(QStringLiteral("shots/summer"));
        // The dialog reports a file, and its parent folder is what gets remembered. The picture
        // itself was not created, so just the folder has to exist.
        m_imports->rememberDialogFolder(
            QStringLiteral("picture"), QUrl::fromLocalFile(folder + QStringLiteral("/beach.png")));
        QCOMPARE(m_imports->dialogFolder(QStringLiteral("picture")), QUrl::fromLocalFile(folder));
        // The text dialog keeps its own folder.
        QCOMPARE(m_imports->dialogFolder(QStringLiteral("text")).toLocalFile() == folder, false);
        {
            // A second controller on a second launch has no memory of the pick, so its answer
            // comes from the store. The controller is declared last and therefore goes before the
            // settings it uses.
            Launch relaunch(m_dir->path());
            ImportController later;
            later.setSettings(relaunch.settings.get());
            QCOMPARE(later.dialogFolder(QStringLiteral("picture")), QUrl::fromLocalFile(folder));
        }

        // The kind becomes the end of the storage key, so an unknown one must be turned away
        // before anything is written under it.
        m_imports->rememberDialogFolder(
            QStringLiteral("../../etc"), QUrl::fromLocalFile(folder + QStringLiteral("/a.txt")));
        QVERIFY(!m_app->store->contains(QStringLiteral("tavio.dialogFolder.../../etc")));
        // The kind is valid here but the address is not a local file, so there is no folder to
        // remember and the key stays absent.
        m_imports->rememberDialogFolder(QStringLiteral("text"), QUrl(QStringLiteral("https://example.invalid/a.txt")));
        QVERIFY(!m_app->store->contains(QStringLiteral("tavio.dialogFolder.text")));

        // The stored folder is now gone. The controller must notice that when asked and fall back
        // to its first answer.
        QVERIFY(QDir(folder).removeRecursively());
        QCOMPARE(m_imports->dialogFolder(QStringLiteral("picture")), fresh);
    }

    // Pausing is a matter of the preview alone: its look is a copy of the stored one with
    // scrolling off and all else equal, while the document keeps scrolling.
    void pausedPreviewLeavesTheLookScrolling()
    {
        QSignalSpy preview(m_editor.get(), &EditorController::previewLookChanged);
        m_editor->setPreviewPaused(true);
        QCOMPARE(preview.size(), 1);
        QVERIFY(!m_editor->previewLook().scroll);
        QVERIFY(settings().document().look().scroll);
        SignLook expected = settings().document().look();
        expected.scroll = false;
        QCOMPARE(m_editor->previewLook(), expected);
    }

    void swatches()
    {
        // Starts with a palette and a dimmed background, so that the resets made by the two colour
        // choices can be seen.
        SignLook look = settings().document().look();
        look.textPalette = TextPalette::rainbow;
        look.backgroundBrightness = 0.3;
        settings().document().setLook(look);
        // Picking a plain text colour also ends the rainbow palette, which would otherwise go on
        // colouring the text.
        m_editor->chooseTextColor({ 1, 1, 1, 1 });
        QCOMPARE(settings().document().look().textColor, (SignColor { 1, 1, 1, 1 }));
        QCOMPARE(settings().document().look().textPalette, TextPalette::solid);
        // "No color" is stored as opaque black at full brightness, not as a transparent colour, so
        // the earlier 0.3 goes back to 1.0.
        m_editor->chooseBackgroundColor(EditorRuleSet().noColor());
        QCOMPARE(settings().document().look().backgroundColor, (SignColor { 0, 0, 0, 1 }));
        QCOMPARE(settings().document().look().backgroundBrightness, 1.0);
    }

    // The links and messages carry {base} and {host} marks, which the test fills in with the
    // server's address. Rows cover a good link with stray white space, an HTTP error and text that
    // is no link at all.
    void fontImport_data()
    {
        QTest::addColumn<QString>("link");
        QTest::addColumn<bool>("imported");
        QTest::addColumn<QString>("message");
        QTest::newRow("direct link, padded") << QStringLiteral("  {base}/fonts/Lobster.ttf\n") << true
                                             << QStringLiteral("Imported font \u201CLobster\u201D.");
        QTest::newRow("not found") << QStringLiteral("{base}/fonts/Missing.ttf") << false
                                   << QStringLiteral("Could not download font: HTTP 404");
        QTest::newRow("not a link")
            << QStringLiteral("my favourite font") << false
            << QStringLiteral("Enter a Google Fonts CSS link ({host}/css2?…) or a direct .ttf / .otf URL.");
    }
    // A link that merely looks wrong can still be submitted, so all three rows pass the
    // canImportFont check and fail, if they do, during the import.
    void fontImport()
    {
        QFETCH(QString, link);
        QFETCH(bool, imported);
        QFETCH(QString, message);
        link.replace(QStringLiteral("{base}"), m_server.base());
        message.replace(QStringLiteral("{host}"), m_server.base().mid(7));
        m_picker->setFontURL(link);
        QVERIFY(m_picker->canImportFont());
        QList<std::pair<bool, bool>> importing; // isImportingFont, canImportFont as they change
        connect(m_picker.get(), &FontPicker::isImportingFontChanged, this, [&] {
            importing.append({ m_picker->isImportingFont(), m_picker->canImportFont() });
        });
        QCoro::waitFor(m_picker->importFont());
        // Import is barred while one runs. Afterwards it is barred again on success, as the field
        // has been cleared, but allowed on failure, as the link is still there to retry.
        QCOMPARE(importing, (QList<std::pair<bool, bool>> { { true, false }, { false, !imported } }));
        QVERIFY(!m_picker->isImportingFont());
        QCOMPARE(settings().notices().statusMessage(), std::optional<QString>(message));
        QCOMPARE(m_fonts->fonts().size(), imported ? 1 : 0);
        if (imported) {
            QCOMPARE(m_picker->fontURL(), QString());
            QCOMPARE(settings().document().look().customFontID, std::optional<QString>(m_fonts->fonts().first().id));
            // The six built-in fonts take positions 0 to 5, so the first imported one is at 6 and
            // the list has 7 entries.
            QCOMPARE(m_picker->currentFontIndex(), 6);
            QCOMPARE(m_picker->fontEntries().size(), 7);
            // The requested address is the trimmed link.
            QCOMPARE(m_server.requests().last().target, QByteArray("/fonts/Lobster.ttf"));

            m_picker->chooseFont(QStringLiteral("systemBold"));
            QVERIFY(!settings().document().look().customFontID);
            // The font is selected again first, because removal acts on the font currently chosen.
            // It must vanish from the registry and from the look together.
            m_picker->chooseFont(QStringLiteral("custom:") + m_fonts->fonts().first().id);
            m_picker->removeCustomFont();
            QVERIFY(m_fonts->fonts().isEmpty());
            QVERIFY(!settings().document().look().customFontID);
            QCOMPARE(m_picker->fontEntries().size(), 6);
        } else {
            // The link stays exactly as typed, so the user can correct it.
            QCOMPARE(m_picker->fontURL(), link);
            QVERIFY(!settings().document().look().customFontID);
        }
    }

    void blankLinkImportsNothing()
    {
        // Earlier tests have left requests in the server's log, so the count is compared with its
        // value at the start and not with zero.
        const qsizetype requests = m_server.requests().size();
        m_picker->setFontURL(QStringLiteral("   \n\t "));
        QVERIFY(!m_picker->canImportFont());
        QCoro::waitFor(m_picker->importFont());
        QVERIFY(!m_picker->isImportingFont());
        QCOMPARE(m_server.requests().size(), requests);
        QVERIFY(!settings().notices().statusMessage());
    }

    // An empty message means that the wording is not checked, just that some notice appears.
    void publishFetchesTheGalleryAfterwards_data()
    {
        QTest::addColumn<bool>("entitled");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("items");
        QTest::newRow("published") << true << QStringLiteral("Published to gallery") << 1;
        QTest::newRow("no cloud") << false << QString() << 0;
    }
    void publishFetchesTheGalleryAfterwards()
    {
        QFETCH(bool, entitled);
        QFETCH(QString, message);
        QFETCH(int, items);
        if (!entitled) {
            // Replacing the launch destroys the old settings, so the editor lets go of them first
            // and is given the new ones afterwards.
            m_editor->setSettings(nullptr);
            m_app = std::make_unique<Launch>(m_dir->path(), false);
            m_editor->setSettings(&settings());
        }
        QSignalSpy publishing(m_editor.get(), &EditorController::isPublishingChanged);
        QSignalSpy gallery(m_editor.get(), &EditorController::galleryItemsChanged);
        auto task = m_editor->publish();
        // The task has begun to run by the time publish returns, so the flag is already up before
        // anything waits for it.
        QVERIFY(m_editor->isPublishing());
        QCoro::waitFor(std::move(task));
        QVERIFY(!m_editor->isPublishing());
        // Two changes are the flag going up and coming down. The gallery list is announced once
        // even when publishing failed and the list is empty.
        QCOMPARE(publishing.size(), 2);
        QCOMPARE(gallery.size(), 1);
        QCOMPARE(m_editor->galleryItems().size(), items);
        QVERIFY(settings().notices().statusMessage());
        if (!message.isEmpty())
            QCOMPARE(*settings().notices().statusMessage(), message);
        // A successful publish also adds the sign to the saved ones, while a refused one saves
        // nothing.
        QCOMPARE(settings().document().saved().size(), entitled ? 1 : 0);
    }

    void pictures_data()
    {
        QTest::addColumn<QByteArray>("bytes"); // empty: no file at all
        QTest::addColumn<bool>("kept");
        QTest::newRow("png") << png(8, 6) << true;
        // The exact bytes must be kept, the 100 extra ones included, since the picture is stored
        // as picked and not encoded anew.
        QTest::newRow("png with trailing bytes") << png(8, 6) + QByteArray(100, 'z') << true;
        QTest::newRow("text") << QByteArray("not a picture") << false;
        // 40 bytes take in the PNG signature and header chunk, 8 + 25 = 33, but no pixels. A
        // readable header alone is therefore not enough.
        QTest::newRow("truncated png") << png(64, 64).left(40) << false;
        QTest::newRow("missing file") << QByteArray() << false;
        // It starts with a valid picture and trailing bytes are accepted above, so size is the
        // sole reason to refuse this one.
        QTest::newRow("over 64 MiB") << png(8, 6) + QByteArray(64 * 1024 * 1024, 'z') << false;
    }
    void pictures()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, kept);
        // Both slots start with another picture, so a refused file can be seen to leave the old
        // one in place.
        const QByteArray before = png(2, 2);
        settings().document().setOverlayImageData(before);
        settings().document().setBackgroundImageData(before);
        const QString path = bytes.isEmpty() ? m_dir->filePath(QStringLiteral("gone.png"))
                                             : writeFile(QStringLiteral("pick.png"), bytes);
        QSignalSpy messages(&settings().notices(), &Notices::statusMessageChanged);
        QCOMPARE(m_imports->pickOverlayImage(QUrl::fromLocalFile(path)), kept);
        QCOMPARE(m_imports->pickBackgroundImage(QUrl::fromLocalFile(path)), kept);
        QCOMPARE(settings().document().overlayImageData(), std::optional<QByteArray>(kept ? bytes : before));
        QCOMPARE(settings().document().backgroundImageData(), std::optional<QByteArray>(kept ? bytes : before));
        // A refused picture is reported through the return value alone, without a notice.
        QCOMPARE(messages.size(), 0);
        QCOMPARE(storedOverlay(), std::optional<QByteArray>(kept ? bytes : before));
    }

    void dropTakesTheFirstPicture()
    {
        const QString text = writeFile(QStringLiteral("notes.txt"), "hello");
        const QByteArray picture = png(5, 5);
        const QString image = writeFile(QStringLiteral("photo.png"), picture);
        // A web address and a text file hold no usable picture, so the drop is refused and the
        // overlay stays unset.
        QVERIFY(!m_imports->dropOverlayImage(
            { QUrl(QStringLiteral("https://example.invalid/a.png")), QUrl::fromLocalFile(text) }));
        QVERIFY(!settings().document().overlayImageData());
        // The text file comes first and is skipped, so one unusable file does not spoil the drop.
        QVERIFY(m_imports->dropOverlayImage({ QUrl::fromLocalFile(text), QUrl::fromLocalFile(image) }));
        QCOMPARE(settings().document().overlayImageData(), std::optional<QByteArray>(picture));
        // Clearing has to reach the store as well, or the picture would be back at the next
        // launch.
        m_imports->clearOverlayImage();
        QVERIFY(!settings().document().overlayImageData());
        QVERIFY(!storedOverlay());
    }

    void textPicker()
    {
        m_imports->requestTextImport();
        QVERIFY(m_imports->isImportingText());
        // Moves away from the text section, so that the import can be seen to bring the editor
        // back to it.
        settings().setEditorSection(EditorSection::effect);
        m_imports->importTextFile(QUrl::fromLocalFile(writeFile(QStringLiteral("menu.txt"), "Soup\nBread")));
        QVERIFY(!m_imports->isImportingText());
        // The line break becomes a middle dot with two spaces on either side, which keeps the sign
        // on one line.
        QCOMPARE(settings().document().look().text, QStringLiteral("Soup  \u00B7  Bread"));
        QCOMPARE(*settings().notices().statusMessage(), QStringLiteral("Imported menu.txt."));
        QCOMPARE(settings().editorSection(), EditorSection::text);
        m_imports->requestTextImport();
        // A failing picker must also end the importing state. The reason it gives is passed on in
        // the notice.
        m_imports->textPickerFailed(QStringLiteral("Access denied"));
        QVERIFY(!m_imports->isImportingText());
        QCOMPARE(*settings().notices().statusMessage(), QStringLiteral("Could not import text: Access denied"));
    }

    void sliderBoundsAndOptions()
    {
        const EditorRuleSet rules;
        QCOMPARE(rules.sizeMinimum(), 40.0);
        QCOMPARE(rules.sizeMaximum(), 200.0);
        QCOMPARE(rules.brightnessMinimum(), 0.1);
        QCOMPARE(rules.brightnessMaximum(), 1.0);
        QCOMPARE(rules.speedMinimum(), 0.05);
        QCOMPARE(rules.speedMaximum(), 1.2);
        const QVariantList directions = rules.options(EditorRuleSet::Options::direction);
        // The six directions of the tap cycle plus "Auto", which comes first.
        QCOMPARE(directions.size(), 7);
        QCOMPARE(directions.first().toMap().value(QStringLiteral("label")).toString(), QStringLiteral("Auto"));
        QCOMPARE(rules.options(EditorRuleSet::Options::frame).size(), 13);
        QCOMPARE(rules.options(EditorRuleSet::Options::backgroundStyle).size(), 9);
        QCOMPARE(m_picker->fontURLPlaceholder(), m_server.base().mid(7) + QStringLiteral("/css2?family=\u2026"));
    }
};

// Makes an application object with an event loop, which the clipboard and the waits for imports
// and publishing rely on.
QTEST_MAIN(TestEditorController)
#include "tst_editorcontroller.moc"

/*
 * Feeds text import with raw bytes, files on disk and a picker error, then checks the status
 * message, the look's text, the selected tab and the editor section. Each test gets a fresh Launch
 * in its own temporary directory, set to the text "before", the saved tab and the effect section.
 * A failed import must leave that state alone, while a successful one moves to the create tab with
 * the new text. The data tables give the input with the expected message, and the byte test also
 * opens a second Launch on the same directory to read back what was stored.
 */
#include "testlaunch.h"
#include "textfileimport.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

// Text-file import from the file's bytes to the stored text, the message, the tab and the section.
class TestTextFileImport : public QObject
{
    Q_OBJECT

    std::unique_ptr<QTemporaryDir> m_dir;
    // Works inside m_dir, so it is declared after it and thus destroyed before it.
    std::unique_ptr<Launch> m_app;

    // Valid only while m_app is set: importsBytes() drops the app near its end and must not call
    // this afterwards.
    SignSettings& settings() { return *m_app->settings; }

    // Builds the bytes by shifting, so the result does not depend on the machine's byte order.
    // U+00E9 gives 00 E9 in big endian and E9 00 in little endian.
    static QByteArray utf16(const QString& text, bool bigEndian, bool bom)
    {
        QByteArray out;
        if (bom)
            out += bigEndian ? QByteArray("\xFE\xFF", 2) : QByteArray("\xFF\xFE", 2);
        for (const QChar c : text) {
            const char high = char(c.unicode() >> 8);
            const char low = char(c.unicode() & 0xFF);
            // The length of 1 is needed because one half of a unit is often zero, and a zero byte
            // would otherwise end the string at once.
            out += bigEndian ? QByteArray { &high, 1 } + QByteArray { &low, 1 }
                             : QByteArray { &low, 1 } + QByteArray { &high, 1 };
        }
        return out;
    }

    // A short write counts as a failure and ends the whole test program. The QFile closes on
    // return, so the bytes are flushed before the caller imports the path.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        QString path = m_dir->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write fixture");
        return path;
    }

    void startInAnotherSection()
    {
        // This is a copy: the changed text takes effect through setLook() below.
        SignLook look = settings().document().look();
        look.text = QStringLiteral("before");
        settings().document().setLook(look);
        settings().setSelectedTab(RootTab::saved);
        settings().setEditorSection(EditorSection::effect);
    }

private Q_SLOTS:
    // Runs before each data row too, so no row sees the text or message left by another.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_app = std::make_unique<Launch>(m_dir->path());
        startInAnotherSection();
    }
    void cleanup()
    {
        // The app goes first, because destroying m_dir removes the directory it works in.
        m_app.reset();
        m_dir.reset();
    }

    void importsBytes_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text"); // empty: the look keeps "before"
        QTest::addColumn<QString>("message");
        // Lines are joined by two spaces, a middle dot and two spaces, five characters in all.
        const QString hello = QStringLiteral("Hello  \u00B7  World");
        const QString imported = QStringLiteral("Imported notes.txt.");
        QTest::newRow("trimmed, empty line dropped") << QByteArray("Hello\n\n  World  \n") << hello << imported;
        QTest::newRow("windows line ends") << QByteArray("Hello\r\n\r\n  World  \r\n") << hello << imported;
        QTest::newRow("old mac line ends") << QByteArray("Hello\r\r  World  \r") << hello << imported;
        QTest::newRow("tabs trimmed") << QByteArray("\tHello\t\n\t World\t") << hello << imported;
        QTest::newRow("utf-8 with bom") << QByteArray("\xEF\xBB\xBFHello\nWorld") << hello << imported;
        // The literal is split before the "e" because a hex escape takes in every hex digit that
        // follows, so the last escape would otherwise swallow it.
        QTest::newRow("utf-8 non-ascii") << QByteArray("Gr\xC3\xBC\xC3\x9F"
                                                       "e")
                                         << QStringLiteral("Grüße") << imported;
        // U+2028, U+0085 and U+2029 must each end a line just as a newline does, which gives four
        // joined parts.
        QTest::newRow("line and next-line separators")
            << QStringLiteral("Hello\u2028World\u0085Again\u2029End").toUtf8()
            << QStringLiteral("Hello  \u00B7  World  \u00B7  Again  \u00B7  End") << imported;
        QTest::newRow("utf-16 little endian with bom")
            << utf16(QStringLiteral("Hello\r\nWorld"), false, true) << hello << imported;
        QTest::newRow("utf-16 big endian with bom")
            << utf16(QStringLiteral("Hello\nWorld"), true, true) << hello << imported;
        // The accented letter matters: its bytes 00 E9 00 are not valid UTF-8. Plain ASCII text in
        // UTF-16 would also pass as UTF-8 with zero bytes in it.
        QTest::newRow("utf-16 big endian without bom") << utf16(QStringLiteral("H\u00E9llo\nWorld"), true, false)
                                                       << QStringLiteral("H\u00E9llo  \u00B7  World") << imported;
        QTest::newRow("only white space")
            << QByteArray(" \t\n\r\n  \t ") << QString() << QStringLiteral("That text file is empty.");
        QTest::newRow("empty file") << QByteArray() << QString() << QStringLiteral("That text file is empty.");
        QTest::newRow("only a utf-8 bom")
            << QByteArray("\xEF\xBB\xBF") << QString() << QStringLiteral("That text file is empty.");
        QTest::newRow("only a utf-16 bom")
            << QByteArray("\xFF\xFE") << QString() << QStringLiteral("That text file is empty.");
        // The mark announces little-endian UTF-16, but one byte is left, half a unit. FF never
        // occurs in UTF-8, so that does not fit either.
        QTest::newRow("no encoding fits")
            << QByteArray("\xFF\xFE\x41") << QString() << QStringLiteral("Could not read that text file encoding.");
        // The explicit length keeps the zero bytes in the array. Five bytes cannot be whole UTF-16
        // units, and D8 followed by 00 is not UTF-8.
        QTest::newRow("odd-length binary") << QByteArray("\xD8\x00\x00\x41\xC3", 5) << QString()
                                           << QStringLiteral("Could not read that text file encoding.");
        QTest::newRow("361 characters") << QByteArray(361,
            'a') << QString(360, u'a') << QStringLiteral("Imported first 360 characters (longer files slow LED Play).");
        // Exactly at the limit nothing is cut, so the plain message is expected. One character
        // more, as in the rows around this one, gives the message about the first 360.
        QTest::newRow("360 characters") << QByteArray(360, 'a') << QString(360, u'a') << imported;
        // The joined line counts, separators included: 180 + 5 + 176 = 361.
        QTest::newRow("361 after joining")
            << QByteArray(180, 'a') + '\n' + QByteArray(176, 'b')
            << QString(180, u'a') + QStringLiteral("  \u00B7  ") + QString(175, u'b')
            << QStringLiteral("Imported first 360 characters (longer files slow LED Play).");
    }
    void importsBytes()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(QString, message);
        // The path need not exist, since the bytes are passed in. Its last part, notes.txt, is
        // what the message shows.
        TextFileImport::importBytes(settings(), bytes, QStringLiteral("/somewhere/notes.txt"));
        QCOMPARE(settings().notices().statusMessage(), std::optional<QString>(message));
        // An empty expected text stands for a refused import, so a row that succeeds must have
        // some text.
        const bool succeeded = !text.isEmpty();
        QCOMPARE(settings().document().look().text, succeeded ? text : QStringLiteral("before"));
        QCOMPARE(settings().selectedTab(), succeeded ? RootTab::create : RootTab::saved);
        QCOMPARE(settings().editorSection(), succeeded ? EditorSection::text : EditorSection::effect);
        // What was shown is what was stored.
        Launch relaunch(m_dir->path(), true, false);
        // The first app is gone before start() is called on the second, so the text compared below
        // has to come from the directory and not from the running app.
        m_app.reset();
        relaunch.start();
        QCOMPARE(relaunch.document->look().text, succeeded ? text : QStringLiteral("before"));
    }

    void readsFiles_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<qint64>("size"); // -1: no file; -2: a folder
        QTest::addColumn<QString>("message");
        QTest::newRow("read") << QStringLiteral("Greeting.text") << qint64(5)
                              << QStringLiteral("Imported Greeting.text.");
        QTest::newRow("missing") << QStringLiteral("gone.txt") << qint64(-1)
                                 << QStringLiteral("Could not import text: No such file or directory");
        // The size limit is inclusive: 16 MiB is still read and then cut to 360 characters, while
        // the next row is refused for its size.
        QTest::newRow("16 MiB") << QStringLiteral("big.txt") << qint64(16 * 1024 * 1024)
                                << QStringLiteral("Imported first 360 characters (longer files slow LED Play).");
        QTest::newRow("17 MiB") << QStringLiteral("huge.txt") << qint64(17 * 1024 * 1024)
                                << QStringLiteral("Could not import text: The file is larger than 16 MB.");
    }
    void readsFiles()
    {
        QFETCH(QString, name);
        QFETCH(qint64, size);
        QFETCH(QString, message);
        // With a negative size nothing is written, so the path names a file that does not exist.
        const QString path = size < 0 ? m_dir->filePath(name) : writeFile(name, QByteArray(size, 'x'));
        TextFileImport::importFile(settings(), path);
        QCOMPARE(settings().notices().statusMessage(), std::optional<QString>(message));
        // Both success messages, for whole and for cut text, begin with this word. The 5-byte file
        // must give five letters, the 16 MiB one 360.
        const bool succeeded = message.startsWith(QStringLiteral("Imported"));
        QCOMPARE(settings().document().look().text,
            succeeded ? QString(std::min<qint64>(size, 360), u'x') : QStringLiteral("before"));
        QCOMPARE(settings().selectedTab(), succeeded ? RootTab::create : RootTab::saved);
    }

    void unreadableFile()
    {
        if (geteuid() == 0) {
            // Root reads any file: a folder is the file that cannot be read.
            QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("folder.txt")));
            TextFileImport::importFile(settings(), m_dir->filePath(QStringLiteral("folder.txt")));
        } else {
            const QString path = writeFile(QStringLiteral("secret.txt"), "hidden");
            // Leaves the owner write permission alone, so opening the file for reading fails.
            QVERIFY(QFile::setPermissions(path, QFileDevice::WriteOwner));
            TextFileImport::importFile(settings(), path);
        }
        // Checked first because the next lines dereference the optional.
        QVERIFY(settings().notices().statusMessage());
        QVERIFY2(settings().notices().statusMessage()->startsWith(QStringLiteral("Could not import text: ")),
            qPrintable(*settings().notices().statusMessage()));
        // The prefix is 23 characters long, so a size above 24 means that a reason of at least two
        // characters follows it. The reason's wording comes from the system and differs between
        // the two branches.
        QVERIFY(settings().notices().statusMessage()->size() > 24);
        QCOMPARE(settings().document().look().text, QStringLiteral("before"));
        QCOMPARE(settings().editorSection(), EditorSection::effect);
    }

    void pickerError()
    {
        // An error from the picker gets the same prefix as a file error and must likewise leave
        // the text and the tab as they were.
        TextFileImport::pickerFailed(settings(), QStringLiteral("The picker went away"));
        QCOMPARE(settings().notices().statusMessage(),
            std::optional<QString>(QStringLiteral("Could not import text: The picker went away")));
        QCOMPARE(settings().document().look().text, QStringLiteral("before"));
        QCOMPARE(settings().selectedTab(), RootTab::saved);
    }
};

// Makes no GUI application, so the import has to work without one.
QTEST_GUILESS_MAIN(TestTextFileImport)
#include "tst_textfileimport.moc"

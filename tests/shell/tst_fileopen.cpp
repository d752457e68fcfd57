/*
 * Opens text files through TavioApp::handleOpenURL and checks the sign's text and the status
 * message that result. One app, built once over a temporary data folder, serves all rows;
 * importsTheFile_data writes the input files into that same temporary folder and passes on their
 * URLs. Because the app is shared, importsTheFile puts the text and the message back to a known
 * state before it opens the next URL.
 */
#include "appconfig.h"
#include "notices.h"
#include "signdocument.h"
#include "signsettings.h"
#include "tavioapp.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

// A text file opened in the app ("Open with Tavio", `tavio notes.txt`) is imported as the editor imports one.
class TestFileOpen : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Declared after m_dir and so destroyed before it: the app is gone by the time its data folder
    // is removed.
    std::unique_ptr<TavioApp> m_app;

    QString file(const QString& name, const QByteArray& bytes)
    {
        QString path = m_dir.filePath(name);
        QFile out(path);
        if (out.open(QIODevice::WriteOnly))
            out.write(bytes);
        // The destructor of out closes the file on return, so the bytes are flushed before the app
        // reads them.
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        AppConfig config = AppConfig::resolve(SettingsLayers({}, {}, {}));
        config.dataDirectory = m_dir.filePath(QStringLiteral("data"));
        config.gallery.databasePath = config.dataDirectory + QStringLiteral("/gallery.sqlite");
        QDir().mkpath(config.dataDirectory);
        m_app = std::make_unique<TavioApp>(config);
    }

    void importsTheFile_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("text"); // the sign's text afterwards
        QTest::addColumn<QString>("message");

        const QString before = QStringLiteral("Before");
        // Lines are trimmed, blank ones dropped and the rest joined by a spaced middle dot, so
        // "Hello", "" and "  world " give "Hello  ·  world".
        const QString notes = file(QStringLiteral("my notes.txt"), "Hello\r\n\r\n  world \n");
        QTest::addRow("file URL") << QUrl::fromLocalFile(notes).toString() << QStringLiteral("Hello  \u00B7  world")
                                  << QStringLiteral("Imported my notes.txt.");
        // The length 6 is given because the literal holds null bytes, where a plain conversion
        // would stop: FF FE marks little-endian, then 48 00 and 69 00 spell "Hi".
        QTest::addRow("UTF-16 with a byte-order mark")
            << QUrl::fromLocalFile(file(QStringLiteral("wide.txt"), QByteArray("\xff\xfeH\0i\0", 6))).toString()
            << QStringLiteral("Hi") << QStringLiteral("Imported wide.txt.");
        QTest::addRow("empty file") << QUrl::fromLocalFile(file(QStringLiteral("empty.txt"), {})).toString() << before
                                    << QStringLiteral("That text file is empty.");
        QTest::addRow("missing file") << QUrl::fromLocalFile(m_dir.filePath(QStringLiteral("gone.txt"))).toString()
                                      << before << QStringLiteral("Could not import text: ");
        QTest::addRow("a folder") << QUrl::fromLocalFile(m_dir.path()).toString() << before
                                  << QStringLiteral("Could not import text: ");
        QTest::addRow("file on another host")
            << QStringLiteral("file://example.org/notes.txt") << before << QStringLiteral("Could not import text: ");
    }

    void importsTheFile()
    {
        QFETCH(QString, url);
        QFETCH(QString, text);
        QFETCH(QString, message);
        SignSettings& settings = m_app->settings();
        SignLook look = settings.document().look();
        look.text = QStringLiteral("Before");
        settings.document().setLook(look);
        settings.notices().setStatusMessage(std::nullopt);

        // The results are read straight after this call, so the import must be finished when it
        // returns.
        m_app->handleOpenURL(url);
        QCOMPARE(settings.document().look().text, text);
        if (message.isEmpty())
            QVERIFY(!settings.notices().statusMessage());
        else
            QVERIFY2(settings.notices().statusMessage().value_or(QString()).startsWith(message),
                qPrintable(settings.notices().statusMessage().value_or(QString())));
        QVERIFY(!settings.isShowingSign());
    }
};

QTEST_MAIN(TestFileOpen)
#include "tst_fileopen.moc"

/*
 * Imports fonts over real HTTP from a server on the loopback interface, then checks the requests
 * that were made, the file that was stored, the saved record and the font that can be resolved
 * from it. The server and its routes are set up once, while each test row gets a fresh folder,
 * key-value store, font store and importer, torn down again in reverse order. Tests wait for the
 * asynchronous import through one blocking helper. The server's request log and byte count keep
 * growing across tests, so a test notes the value before it acts and looks just at what was added.
 */
#include "customfontlookup.h"
#include "customfontstore.h"
#include "fontfixtures.h"
#include "fontresolver.h"
#include "keyvaluestore.h"
#include "loopbackhttpserver.h"
#include "referencetime.h"
#include "webfontimport.h"

#include <QDir>
#include <QFile>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QTest>
#include <QUrlQuery>

#include <memory>

using namespace FontFixtures;
using Response = LoopbackHttpServer::Response;

class TestWebFontImport : public QObject
{
    Q_OBJECT

    LoopbackHttpServer m_server;
    // The members from here on are declared in order of dependence: the importer refers to the
    // font store, which refers to the key-value store, which keeps its file in this folder.
    // Destruction in reverse order thus never leaves one pointing at something gone.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<KeyValueStore> m_defaults;
    std::unique_ptr<CustomFontStore> m_store;
    std::unique_ptr<WebFontImporter> m_importer;

    // Builds a style sheet with one @font-face block per address, in the order given; an empty
    // list gives an empty sheet. The addresses are inserted unchanged, so a caller can also pass
    // relative or non-HTTP ones.
    static QByteArray css(const QList<QByteArray>& urls, const QByteArray& format)
    {
        QByteArray out;
        for (const QByteArray& url : urls)
            out += "@font-face {\n  font-family: 'Test';\n  font-style: normal;\n  src: url(" + url + ") format('"
                + format + "');\n}\n";
        return out;
    }

    // The server's address without a scheme, for links pasted that way and for "//host" addresses.
    // It has a meaning only once the server is listening.
    [[nodiscard]] QString hostPort() const { return QStringLiteral("127.0.0.1:%1").arg(m_server.port()); }
    // Fills in the server's address, since its port is not known when the rows are written. Works
    // on its own copy of the text; a text without placeholders comes back unchanged.
    [[nodiscard]] QString expand(QString text) const
    {
        return text.replace(QLatin1String("{base}"), m_server.base()).replace(QLatin1String("{host}"), hostPort());
    }
    // Names of the plain files in the fonts folder. The list is also empty when the folder does
    // not exist, so tests of failed imports need not care whether it was made.
    [[nodiscard]] QStringList folderFiles() const { return QDir(m_store->fontsFolder()).entryList(QDir::Files); }

    // Turns the importer's coroutine into a plain call. The wait runs an event loop, so sockets
    // and timers in this thread go on working meanwhile.
    CustomFontResult<ImportedWebFont> import(const QString& text)
    {
        return QCoro::waitFor(m_importer->importFont(text));
    }

    // The requests logged from index "first" on. Callers take the log's size before an import and
    // pass it here afterwards.
    QList<LoopbackHttpServer::Request> requestsFrom(qsizetype first) const { return m_server.requests().mid(first); }

private Q_SLOTS:
    // Runs once, before any test. The routes hold no state that a test changes, so all rows can
    // share them.
    void initTestCase()
    {
        // Must come first: the addresses built below contain the port, which is settled by
        // listening.
        QVERIFY(m_server.listen());
        const QByteArray base = m_server.base().toUtf8();
        const QByteArray relative = "//" + hostPort().toUtf8();

        m_server.route(
            "/fonts/DejaVuSans.ttf", Response { 200, { { "Content-Type", "font/ttf" } }, read(dejaVuSans()) });
        m_server.route("/fonts/DejaVuSansMono.ttf", Response { 200, {}, read(dejaVuSansMono()) });
        m_server.route("/fonts/DejaVuSerif.ttf", Response { 200, {}, read(dejaVuSerif()) });
        m_server.route("/fonts/Upper.TTF", Response { 200, {}, read(dejaVuSansMono()) });
        // The two subsets are different fonts, so the PostScript name of the result tells which of
        // them was taken.
        m_server.route("/s/opensans/cyrillic.ttf", Response { 200, {}, read(dejaVuSerif()) });
        m_server.route("/s/opensans/latin.ttf", Response { 200, {}, read(dejaVuSans()) });
        // Neither the path nor the content type says that this is a font; that can be told from
        // the body alone.
        m_server.route(
            "/download", Response { 200, { { "Content-Type", "application/octet-stream" } }, read(robotoSlabOTF()) });
        m_server.route(
            "/fonts/pair.ttc", Response { 200, {}, collection({ read(dejaVuSans()), read(dejaVuSerif()) }) });
        m_server.route("/fonts/NotoSansCJK-Regular.ttc", Response { 200, {}, read(notoSansCJKCollection()) });
        // With the next route this marks both sides of the limit: exactly maxBytes is accepted,
        // one byte more is refused.
        m_server.route("/fonts/exact.ttf", Response { 200, {}, padded(read(dejaVuSans()), CustomFontStore::maxBytes) });
        m_server.route(
            "/fonts/over.ttf", Response { 200, {}, padded(read(dejaVuSans()), CustomFontStore::maxBytes + 1) });
        // A small font stretched to a body of 9 MB whose length is declared, so it can be refused
        // from the headers.
        m_server.route("/fonts/nine.ttf", Response { 200, {}, read(dejaVuSans()), 9 * 1024 * 1024, true });
        // 256 MB without a declared length: the receiver has to count what arrives to notice that
        // it is too much.
        m_server.route("/fonts/endless.ttf", Response { 200, {}, read(dejaVuSans()), 256 * 1024 * 1024, false });
        m_server.route("/fonts/page.ttf",
            Response { 200, { { "Content-Type", "text/html" } }, "<html><body>Not here</body></html>" });
        // "OTTO" is the signature of an OpenType font with CFF outlines. The body looks like a
        // font at its start and fails when it is loaded.
        m_server.route("/fonts/broken.otf", Response { 200, {}, "OTTO but nothing a font needs" });
        m_server.route("/old/font.ttf", Response { 302, { { "Location", base + "/fonts/DejaVuSans.ttf" } }, {} });
        m_server.route("/fonts/gone.ttf", Response { 404, {}, "gone", 100 * 1024 * 1024, true });
        // Sends just 40 bytes of the font, slowly enough that the 300 ms deadline of the drip row
        // runs out first.
        m_server.route("/fonts/drip.ttf", Response { 200, {}, read(dejaVuSans()).left(40), -1, true, 50 });
        m_server.route("/fonts/many.ttc", Response { 200, {}, manyFaces(read(dejaVuSans()), 10000) });
        // Twice what a style sheet may have, yet below the limit for fonts, so the link works only
        // if the two limits are kept apart.
        m_server.route("/download/large",
            Response { 200, {}, padded(read(dejaVuSans()), 2 * WebFontImporter::maxStyleSheetBytes) });
        // The two addresses are captured by value, because the handler is called long after this
        // method's locals are gone.
        m_server.route("/css2", [base, relative](const LoopbackHttpServer::Request& request) -> Response {
            // Keeps what follows the question mark: "/css2?family=Picky" becomes "family=Picky".
            const QUrlQuery query(QString::fromUtf8(request.target.mid(request.target.indexOf('?') + 1)));
            // QUrlQuery leaves a plus sign as it is, so it is turned into a space by hand.
            // "Open+Sans:700" loses ":700" and becomes "Open Sans".
            const QString family = query.queryItemValue(QStringLiteral("family"), QUrl::FullyDecoded)
                                       .section(u':', 0, 0)
                                       .replace(u'+', u' ');
            // Tells the importer's first style sheet request, sent under its own name, from the
            // second, sent under another.
            const bool tavio = request.headers.value("user-agent") == "Tavio/1.0";
            const QList<std::pair<QByteArray, QByteArray>> textCSS { { "Content-Type", "text/css; charset=utf-8" } };
            // Cyrillic stands first on purpose: taking simply the first entry would fetch the
            // wrong file.
            if (family == u"Open Sans")
                return { 200, textCSS,
                    "/* cyrillic */\n" + css({ base + "/s/opensans/cyrillic.ttf" }, "truetype") + "/* latin */\n"
                        + css({ base + "/s/opensans/latin.ttf" }, "truetype") };
            if (family == u"Relative")
                return { 200, textCSS, css({ relative + "/fonts/DejaVuSansMono.ttf" }, "truetype") };
            // Offers woff2 whatever the user agent, so that asking a second time does not help.
            if (family == u"Woff")
                return { 200, textCSS, css({ base + "/s/a.woff2", base + "/s/b.woff2" }, "woff2") };
            // Answers by user agent: woff2 for the first request, TrueType for the second.
            if (family == u"Picky")
                return tavio ? Response { 200, textCSS, css({ base + "/s/a.woff2" }, "woff2") }
                             : Response { 200, textCSS, css({ base + "/fonts/DejaVuSerif.ttf" }, "truetype") };
            // The byte e9 is an accented e in Latin-1 but is not valid UTF-8 here, and the header
            // names no charset. The address after it must still be found.
            if (family == u"Latin")
                return { 200, { { "Content-Type", "text/css" } },
                    "/* caf\xe9 */\n" + css({ base + "/fonts/DejaVuSansMono.ttf" }, "truetype") };
            if (family == u"Empty")
                return { 200, textCSS, "/* nothing for you */" };
            // Addresses that are not HTTP. The file one names a font that really exists, so
            // following it would make the import succeed and the test fail.
            if (family == u"Local")
                return { 200, textCSS,
                    css({ "file://" + QFile::encodeName(dejaVuSans()), "data:,x.ttf", "qrc:/fonts/x.ttf" },
                        "truetype") };
            // The usable entry stands after a comment of twice the allowed size. An importer that
            // read the whole sheet would find it and succeed, so the expected failure shows that
            // the limit is kept.
            if (family == u"Huge")
                return { 200, textCSS,
                    "/* " + QByteArray(2 * WebFontImporter::maxStyleSheetBytes, ' ') + "*/"
                        + css({ base + "/fonts/DejaVuSans.ttf" }, "truetype") };
            return { 404, {}, "unknown family" };
        });
    }

    // Runs before each test and each data row, so nothing imported by one row is seen by the next.
    // Objects are made in order of dependence, as each takes a reference to the one before.
    void init()
    {
        m_dir = std::make_unique<QTemporaryDir>();
        QVERIFY(m_dir->isValid());
        m_defaults = std::make_unique<KeyValueStore>(m_dir->filePath(QStringLiteral("defaults.sqlite")));
        m_store = std::make_unique<CustomFontStore>(*m_defaults, m_dir->filePath(QStringLiteral("TavioFonts")));
        // The first two hosts are the loopback server, which keeps the style sheet requests on
        // this machine.
        m_importer = std::make_unique<WebFontImporter>(
            *m_store, WebFontHosts { m_server.base(), m_server.base(), QStringLiteral("fonts.google.com") });
    }

    // Reverse order of init(): users go before what they refer to, and the folder last, when
    // nothing has a file open in it any more.
    void cleanup()
    {
        m_importer.reset();
        m_store.reset();
        m_defaults.reset();
        m_dir.reset();
    }

    // The "requested" column lists the exact targets the server must see, in order, which also
    // fixes how many requests a link may cost. Text and source address hold placeholders that are
    // expanded when the row runs.
    void importsFromEveryShapeOfLink_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("postScriptName");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<QString>("displayName");
        QTest::addColumn<QString>("sourceURL");
        QTest::addColumn<QByteArrayList>("requested");

        QTest::addRow("direct .ttf") << "{base}/fonts/DejaVuSans.ttf"
                                     << "DejaVuSans"
                                     << "ttf"
                                     << "DejaVuSans"
                                     << "{base}/fonts/DejaVuSans.ttf" << QByteArrayList { "/fonts/DejaVuSans.ttf" };
        // The suffix is recognised in capitals and in front of a query. The stored extension is in
        // small letters, while the source address keeps its spelling and its query.
        QTest::addRow("capital .TTF with a query: no CSS request")
            << "{base}/fonts/Upper.TTF?v=2"
            << "DejaVuSansMono"
            << "ttf"
            << "Upper"
            << "{base}/fonts/Upper.TTF?v=2" << QByteArrayList { "/fonts/Upper.TTF?v=2" };
        QTest::addRow("CSS with cyrillic then latin takes latin")
            << "{base}/css2?family=Open+Sans:700"
            << "DejaVuSans"
            << "ttf"
            << "Open Sans"
            << "{base}/css2?family=Open+Sans:700"
            << QByteArrayList { "/css2?family=Open+Sans:700", "/s/opensans/latin.ttf" };
        QTest::addRow("protocol-relative entry")
            << "{base}/css2?family=Relative"
            << "DejaVuSansMono"
            << "ttf"
            << "Relative"
            << "{base}/css2?family=Relative" << QByteArrayList { "/css2?family=Relative", "/fonts/DejaVuSansMono.ttf" };
        QTest::addRow("link element snippet")
            << "<link href=\"{base}/css2?family=Open+Sans:700\" rel=\"stylesheet\">"
            << "DejaVuSans"
            << "ttf"
            << "Open Sans"
            << "{base}/css2?family=Open+Sans:700"
            << QByteArrayList { "/css2?family=Open+Sans:700", "/s/opensans/latin.ttf" };
        QTest::addRow("import rule snippet")
            << "<style>\n@import url('{base}/css2?family=Open+Sans:700');\n</style>"
            << "DejaVuSans"
            << "ttf"
            << "Open Sans"
            << "{base}/css2?family=Open+Sans:700"
            << QByteArrayList { "/css2?family=Open+Sans:700", "/s/opensans/latin.ttf" };
        // The surrounding spaces and the line break are dropped, and the recorded source address
        // has the scheme that the pasted text lacked.
        QTest::addRow("CSS host without its scheme")
            << "  {host}/css2?family=Open+Sans:700\n"
            << "DejaVuSans"
            << "ttf"
            << "Open Sans"
            << "{base}/css2?family=Open+Sans:700"
            << QByteArrayList { "/css2?family=Open+Sans:700", "/s/opensans/latin.ttf" };
        // The style sheet is asked for twice, because the first answer holds nothing but woff2;
        // the second one has the TrueType address.
        QTest::addRow("desktop formats only without the Tavio user agent")
            << "{base}/css2?family=Picky"
            << "DejaVuSerif"
            << "ttf"
            << "Picky"
            << "{base}/css2?family=Picky"
            << QByteArrayList { "/css2?family=Picky", "/css2?family=Picky", "/fonts/DejaVuSerif.ttf" };
        QTest::addRow("CSS that is not UTF-8")
            << "{base}/css2?family=Latin"
            << "DejaVuSansMono"
            << "ttf"
            << "Latin"
            << "{base}/css2?family=Latin" << QByteArrayList { "/css2?family=Latin", "/fonts/DejaVuSansMono.ttf" };
        // Without a suffix the link may be a style sheet or a font, and the same target is
        // requested twice. The extension "otf" cannot come from the address, which has none.
        QTest::addRow("no suffix, the answer is an OpenType font")
            << "{base}/download?id=7"
            << "RobotoSlab-Regular"
            << "otf"
            << "download"
            << "{base}/download?id=7" << QByteArrayList { "/download?id=7", "/download?id=7" };
        // The collection is stored as a whole, and the record takes the name of its first face.
        QTest::addRow("collection") << "{base}/fonts/pair.ttc"
                                    << "DejaVuSans"
                                    << "ttc"
                                    << "pair"
                                    << "{base}/fonts/pair.ttc" << QByteArrayList { "/fonts/pair.ttc" };
        QTest::addRow("exactly 8388608 bytes") << "{base}/fonts/exact.ttf"
                                               << "DejaVuSans"
                                               << "ttf"
                                               << "exact"
                                               << "{base}/fonts/exact.ttf" << QByteArrayList { "/fonts/exact.ttf" };
        // Display name and source address come from the link that was pasted, not from where the
        // redirect led.
        QTest::addRow("redirect") << "{base}/old/font.ttf"
                                  << "DejaVuSans"
                                  << "ttf"
                                  << "font"
                                  << "{base}/old/font.ttf"
                                  << QByteArrayList { "/old/font.ttf", "/fonts/DejaVuSans.ttf" };
        QTest::addRow("no suffix, a font larger than a style sheet may be")
            << "{base}/download/large"
            << "DejaVuSans"
            << "ttf"
            << "large"
            << "{base}/download/large" << QByteArrayList { "/download/large", "/download/large" };
    }

    // Follows one import through all its traces: the requests, the returned record, the folder,
    // the store's list, the lookups by id and the bytes saved in the key-value store.
    void importsFromEveryShapeOfLink()
    {
        QFETCH(QString, text);
        QFETCH(QString, postScriptName);
        QFETCH(QString, extension);
        QFETCH(QString, displayName);
        QFETCH(QString, sourceURL);
        QFETCH(QByteArrayList, requested);

        const qsizetype before = m_server.requests().size();
        const auto result = import(expand(text));
        // Stops with the importer's own message, which says more than a failed comparison and
        // keeps the empty result from being dereferenced.
        if (!result)
            QFAIL(qPrintable(result.error().message(m_importer->hosts())));
        const ImportedWebFont& font = *result;

        QByteArrayList targets;
        for (const auto& request : requestsFrom(before))
            targets.append(request.target);
        // Compares the whole list, so one request too many or a different order fails as well.
        QCOMPARE(targets, requested);

        QCOMPARE(font.postScriptName, postScriptName);
        QCOMPARE(font.displayName, displayName);
        QCOMPARE(font.sourceURL, expand(sourceURL));
        // The length of a UUID in text form without braces: 32 digits and 4 hyphens. The next line
        // requires capital letters.
        QCOMPARE(font.id.size(), 36);
        QCOMPARE(font.id, font.id.toUpper());
        QCOMPARE(font.fileName, font.id + u'.' + extension);
        // The time of import cannot be known exactly, so a difference of under 60 is accepted in
        // either direction.
        QVERIFY(qAbs(font.importedAt - ReferenceTime::now()) < 60);
        // Exactly one visible file: the font, with no remains of the download beside it.
        QCOMPARE(folderFiles(), QStringList { font.fileName });
        QCOMPARE(m_store->fonts(), QList<ImportedWebFont> { font });
        // These lookups get just the id, not the store, so the font must be known beyond the
        // object that imported it.
        QCOMPARE(CustomFontLookup::postScriptName(font.id), postScriptName);
        QVERIFY(FontResolver::fontForCustomID(font.id, 20));
        // Decodes the saved bytes independently of the store's list in memory, which shows that
        // the record was really written.
        const auto stored
            = ImportedWebFont::decodeList(*m_defaults->bytes(QString::fromLatin1(CustomFontStore::defaultsKey)));
        QVERIFY(stored.complete);
        QCOMPARE(stored.value, QList<ImportedWebFont> { font });
    }

    // The messages are compared in full, with {host} expanded like the links. The last two columns
    // are the number of files that may remain in the fonts folder and a timeout in milliseconds.
    void failuresAddNothing_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::addColumn<int>("filesLeft");
        QTest::addColumn<int>("timeoutMs"); // 0: the importer's own
        const QString notAFont = QStringLiteral("Could not find a .ttf / .otf file in that link. Paste the Google "
                                                "Fonts CSS URL ({host}/css2?\u2026), not fonts.google.com/selection.");
        const QString tooLarge = QStringLiteral("That font file is larger than 8 MB.");
        QTest::addRow("nothing pasted")
            << ""
            << "Enter a Google Fonts CSS link ({host}/css2?\u2026) or a direct .ttf / .otf URL." << 0 << 0;
        QTest::addRow("no address") << "Open Sans Bold"
                                    << "Enter a Google Fonts CSS link ({host}/css2?\u2026) or a direct .ttf / .otf URL."
                                    << 0 << 0;
        QTest::addRow("woff2 only for both requests")
            << "{base}/css2?family=Woff"
            << "Google only offered a web font (.woff). Try another family, or paste a direct .ttf link." << 0 << 0;
        QTest::addRow("CSS without entries") << "{base}/css2?family=Empty" << notAFont << 0 << 0;
        QTest::addRow("CSS answering 404") << "{base}/css2?family=Unknown"
                                           << "Could not download font: HTTP 404" << 0 << 0;
        QTest::addRow("direct link answering 404") << "{base}/fonts/missing.ttf"
                                                   << "Could not download font: HTTP 404" << 0 << 0;
        // The address ends in .ttf but the answer is HTML, so the suffix alone must not be
        // believed.
        QTest::addRow("direct link to a page") << "{base}/fonts/page.ttf" << notAFont << 0 << 0;
        QTest::addRow("one byte over 8 MB") << "{base}/fonts/over.ttf" << tooLarge << 0 << 0;
        QTest::addRow("9 MB body") << "{base}/fonts/nine.ttf" << tooLarge << 0 << 0;
        QTest::addRow("endless body without a length") << "{base}/fonts/endless.ttf" << tooLarge << 0 << 0;
        QTest::addRow("real CJK collection over the limit")
            << "{base}/fonts/NotoSansCJK-Regular.ttc" << tooLarge << 0 << 0;
        // The signature gets the file as far as being stored; installing it then fails. Hence the
        // 1 for files left, while no record is added.
        QTest::addRow("font signature, no font: file stays without a record")
            << "{base}/fonts/broken.otf"
            << "Could not install font: unknown error" << 1 << 0;
        // Nothing is expected to listen on port 1, so the connection is turned down at once,
        // without waiting for a timeout.
        QTest::addRow("connection refused") << "http://127.0.0.1:1/font.ttf"
                                            << "Connection refused" << 0 << 0;
        QTest::addRow("style sheet naming local files") << "{base}/css2?family=Local" << notAFont << 0 << 0;
        QTest::addRow("style sheet over 1 MB")
            << "{base}/css2?family=Huge"
            << "Could not download font: the style sheet is larger than 1 MB" << 0 << 0;
        QTest::addRow("404 with a 100 MB body") << "{base}/fonts/gone.ttf"
                                                << "Could not download font: HTTP 404" << 0 << 0;
        QTest::addRow("drip past the deadline")
            << "{base}/fonts/drip.ttf"
            << "Could not download font: the server took too long to answer" << 0 << 300;
        // Refused for its number of faces, 10000 against a limit of 64. Unlike the broken font
        // above, it leaves no file behind.
        QTest::addRow("collection of 10,000 faces")
            << "{base}/fonts/many.ttc"
            << "Could not install font: the collection holds 10000 fonts, more than 64." << 0 << 0;
    }

    void failuresAddNothing()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        QFETCH(int, filesLeft);
        QFETCH(int, timeoutMs);
        // Rows with 0 keep the importer's default. A changed timeout does not reach the next row,
        // because init() makes a new importer.
        if (timeoutMs > 0)
            m_importer->setTimeout(timeoutMs);
        const auto result = import(expand(text));
        QVERIFY(!result);
        QCOMPARE(result.error().message(m_importer->hosts()), expand(message));
        QVERIFY(m_store->fonts().isEmpty());
        // The key itself must be absent: a failed import may not even save an empty list.
        QVERIFY(!m_defaults->contains(QString::fromLatin1(CustomFontStore::defaultsKey)));
        QCOMPARE(folderFiles().size(), filesLeft);
    }

    // The "mostSent" column is an upper bound in bytes, not an exact figure, because data already
    // in socket buffers counts as sent although the importer never reads it.
    void oversizedBodiesAreNotReceivedInFull_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<qint64>("mostSent");
        QTest::addColumn<QString>("message");
        const QString tooLarge = QStringLiteral("That font file is larger than 8 MB.");
        // The declared length stops it at once; without one it stops just past the limit.
        QTest::addRow("declared 9 MB") << "/fonts/nine.ttf" << qint64(CustomFontStore::maxBytes) << tooLarge;
        // The limit of 8 MB plus another 8 MB for what is under way when the importer hangs up: 16
        // MB at most, out of 256.
        QTest::addRow("256 MB without a length")
            << "/fonts/endless.ttf" << qint64(CustomFontStore::maxBytes + 8 * 1024 * 1024) << tooLarge;
        // The status decides as soon as the headers are in.
        QTest::addRow("404 with a 100 MB body")
            << "/fonts/gone.ttf" << qint64(8 * 1024 * 1024) << QStringLiteral("Could not download font: HTTP 404");
    }

    // Measures on the server's side how much was sent, since the error message alone would be the
    // same if the whole body had been received first.
    void oversizedBodiesAreNotReceivedInFull()
    {
        QFETCH(QString, path);
        QFETCH(qint64, mostSent);
        QFETCH(QString, message);
        const qint64 before = m_server.streamedBodyBytes();
        const auto result = import(m_server.base() + path);
        QVERIFY(!result);
        QCOMPARE(result.error().message(m_importer->hosts()), message);
        // Counted once the server has seen the hang-up, so nothing it still sends afterwards goes uncounted.
        QTRY_COMPARE(m_server.openConnections(), 0);
        // The count runs on through all tests, so the value from before the import is taken off.
        const qint64 sent = m_server.streamedBodyBytes() - before;
        QVERIFY2(sent <= mostSent, qPrintable(QString::number(sent)));
    }

    // Uses the family that offers woff2 alone, because that makes the importer send both of its
    // style sheet requests.
    void cssRequestsCarryTheirHeaderFields()
    {
        const qsizetype before = m_server.requests().size();
        (void)import(m_server.base() + QStringLiteral("/css2?family=Woff"));
        const auto requests = requestsFrom(before);
        QCOMPARE(requests.size(), 2);
        QCOMPARE(requests[0].method, QByteArray("GET"));
        QCOMPARE(requests[0].headers.value("user-agent"), QByteArray("Tavio/1.0"));
        QCOMPARE(requests[0].headers.value("accept"), QByteArray("text/css,*/*;q=0.1"));
        QVERIFY(!requests[1].headers.value("user-agent").isEmpty());
        // The second request must name some other user agent, since the server chooses the font
        // format by it. Which one is left open.
        QVERIFY(requests[1].headers.value("user-agent") != QByteArray("Tavio/1.0"));
        QCOMPARE(requests[1].headers.value("accept"), QByteArray("text/css,*/*;q=0.1"));

        // The counterpart: a direct download carries neither the importer's own agent name nor the
        // Accept field meant for style sheets.
        const qsizetype direct = m_server.requests().size();
        QVERIFY(import(m_server.base() + QStringLiteral("/fonts/DejaVuSans.ttf")).hasValue());
        const auto download = requestsFrom(direct);
        QCOMPARE(download.size(), 1);
        QVERIFY(download[0].headers.value("user-agent") != QByteArray("Tavio/1.0"));
        QVERIFY(download[0].headers.value("accept") != QByteArray("text/css,*/*;q=0.1"));
    }

    void writeFailurePassesThroughAndAddsNothing()
    {
        // A plain file where the fonts folder should be: the folder cannot be made, so the write fails.
        m_importer.reset();
        // The importer above had to go first, as it holds a reference to this store.
        m_store.reset();
        const QString blocked = m_dir->filePath(QStringLiteral("blocked"));
        QFile blocker(blocked);
        // Opening for writing creates the empty file; nothing needs to be in it.
        QVERIFY(blocker.open(QIODevice::WriteOnly));
        blocker.close();
        m_store = std::make_unique<CustomFontStore>(*m_defaults, blocked);
        m_importer = std::make_unique<WebFontImporter>(
            *m_store, WebFontHosts { m_server.base(), m_server.base(), QStringLiteral("fonts.google.com") });
        const auto result = import(m_server.base() + QStringLiteral("/fonts/DejaVuSans.ttf"));
        QVERIFY(!result);
        const CustomFontError& error = result.error();
        QCOMPARE(error.kind, CustomFontError::Kind::platform);
        // The text comes from the system and varies with it, so it is only required not to be
        // empty.
        QVERIFY2(!error.message(m_importer->hosts()).isEmpty(), "the file error's own description");
        QVERIFY(m_store->fonts().isEmpty());
        QVERIFY(!m_defaults->contains(QString::fromLatin1(CustomFontStore::defaultsKey)));
    }

    // A relaunch is imitated within one process: a second store is opened on the same key-value
    // store and folder, and must bring the font back by itself.
    void importedFontSurvivesRelaunchAndRemoval()
    {
        const auto result = import(m_server.base() + QStringLiteral("/css2?family=Open+Sans:700"));
        QVERIFY(result.hasValue());
        const ImportedWebFont& font = *result;
        // Asks for the family that is really in use. A font that was not loaded would be replaced
        // by a substitute, with another family name here.
        QCOMPARE(QFontInfo(*FontResolver::fontForCustomID(font.id, 20)).family(), QStringLiteral("DejaVu Sans"));

        m_importer.reset();
        m_store.reset();
        // The same folder name as in init(); with another one the record would be found but not
        // its file.
        m_store = std::make_unique<CustomFontStore>(*m_defaults, m_dir->filePath(QStringLiteral("TavioFonts")));
        QCOMPARE(m_store->fonts(), QList<ImportedWebFont> { font });
        QVERIFY(m_store->isRegistered(font.fileName));
        QCOMPARE(QFontInfo(*FontResolver::fontForCustomID(font.id, 20)).family(), QStringLiteral("DejaVu Sans"));

        // Removal must reach the file and the lookup by id as well as the list.
        QVERIFY(m_store->removeFont(font.id));
        QVERIFY(folderFiles().isEmpty());
        // After removal the id gives no font at all, rather than a fallback.
        QCOMPARE(FontResolver::fontForCustomID(font.id, 20), std::nullopt);
    }
};

// Fonts need a GUI application object, so the variant without one would not do here.
QTEST_MAIN(TestWebFontImport)
#include "tst_webfontimport.moc"

/*
 * Checks the rules that lead from a piece of text to an installable font: finding the address,
 * reading the entries of a CSS file, picking one, naming the font and telling its format, along
 * with the error texts and the host settings. Most tests come in pairs: a slot ending in _data
 * lists named rows of input and expected result, and the slot of the same name fetches one row at
 * a time and compares. The tests share no changing state, only a constant set of default hosts, so
 * they can run singly or in any order.
 */
#include "webfontimport.h"

#include <QRegularExpression>
#include <QTest>

using namespace WebFontRules;

// Qt Test runs the private slots and finds the rows of a test by its name plus _data, so the two
// must be renamed together. QFETCH looks a column up by name and needs the exact type, and a row
// must stream its values in the order of the addColumn calls.
class TestWebFontRules : public QObject
{
    Q_OBJECT

    const WebFontHosts m_hosts {}; // the real service's defaults

    // Kept out of the private slots, as Qt Test would otherwise run it as a test. The address rows
    // and the message rows both compare with this text.
    static QString invalidURLMessage()
    {
        // Holds for the default hosts only, because the host in the parentheses follows the
        // settings; messages_data has the same error with a local host.
        return QStringLiteral(
            "Enter a Google Fonts CSS link (fonts.googleapis.com/css2?\u2026) or a direct .ttf / .otf URL.");
    }

private Q_SLOTS:
    void findAddress_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("message");
        // A null string in the message column marks a row that must succeed. In the failing rows
        // it fills the address column, which is then not compared.
        const QString none;
        QTest::addRow("direct link") << "https://example.test/f/Font.ttf"
                                     << "https://example.test/f/Font.ttf" << none;
        QTest::addRow("white space and line breaks around")
            << "\n  https://fonts.googleapis.com/css2?family=Open+Sans \r\n"
            << "https://fonts.googleapis.com/css2?family=Open+Sans" << none;
        // The scheme may be left out only where the host is one of the configured ones; the row
        // with example.test further down has the same shape and is refused.
        QTest::addRow("missing scheme, CSS host") << "fonts.googleapis.com/css2?family=Lobster"
                                                  << "https://fonts.googleapis.com/css2?family=Lobster" << none;
        QTest::addRow("missing scheme, font-file host") << "fonts.gstatic.com/s/lobster/v30/a.ttf"
                                                        << "https://fonts.gstatic.com/s/lobster/v30/a.ttf" << none;
        QTest::addRow("link element")
            << R"(<link href="https://fonts.googleapis.com/css2?family=Roboto&display=swap" rel="stylesheet">)"
            << "https://fonts.googleapis.com/css2?family=Roboto&display=swap" << none;
        QTest::addRow("link element, single quotes, spaced")
            << "<link rel='stylesheet' HREF = 'https://fonts.googleapis.com/css2?family=Inter'>"
            << "https://fonts.googleapis.com/css2?family=Inter" << none;
        // The first two links also carry an href, but lead to bare hosts. The expected result is
        // the third one, so taking the first href found would fail here.
        QTest::addRow("embed snippet with preconnect links first")
            << "<link rel=\"preconnect\" href=\"https://fonts.googleapis.com\">\n<link rel=\"preconnect\" "
               "href=\"https://fonts.gstatic.com\" crossorigin>\n"
               "<link href=\"https://fonts.googleapis.com/css2?family=Roboto:wght@400;700&display=swap\" "
               "rel=\"stylesheet\">"
            << "https://fonts.googleapis.com/css2?family=Roboto:wght@400;700&display=swap" << none;
        // With no better link in the text, the preconnect address itself is the result and not an
        // error.
        QTest::addRow("only a preconnect link") << "<link rel=preconnect href=\"https://fonts.gstatic.com\">"
                                                << "https://fonts.gstatic.com" << none;
        QTest::addRow("import rule")
            << "<style>\n@import url('https://fonts.googleapis.com/css2?family=Roboto:wght@700');\n</style>"
            << "https://fonts.googleapis.com/css2?family=Roboto:wght@700" << none;
        QTest::addRow("import rule without quotes") << "@import url(https://a.test/b.css);"
                                                    << "https://a.test/b.css" << none;
        // The space ends the address and the comma does not, so the comma is part of the expected
        // result.
        QTest::addRow("address inside prose") << "get it at https://a.test/f.otf, thanks"
                                              << "https://a.test/f.otf," << none;
        // The scheme comes out in lower case while the path keeps its capitals, since paths can be
        // case-sensitive.
        QTest::addRow("capital scheme") << "HTTPS://a.test/F.TTF"
                                        << "https://a.test/F.TTF" << none;
        QTest::addRow("plain http") << "http://a.test/f.ttf"
                                    << "http://a.test/f.ttf" << none;
        QTest::addRow("empty") << "" << none << invalidURLMessage();
        QTest::addRow("only white space") << " \n\t " << none << invalidURLMessage();
        QTest::addRow("no address") << "Open Sans" << none << invalidURLMessage();
        QTest::addRow("missing scheme, other host") << "example.test/font.ttf" << none << invalidURLMessage();
        // Text with a foreign scheme gives the general invalid-link message here, not the one of
        // unsupportedScheme.
        QTest::addRow("other scheme") << "ftp://a.test/f.ttf" << none << invalidURLMessage();
        // A scheme alone is not enough: without a host there is nothing to fetch from.
        QTest::addRow("scheme without host") << "https://" << none << invalidURLMessage();
    }

    // Takes one of two branches by the message column: an empty one demands an address, a filled
    // one demands an error with exactly that text.
    void findAddress()
    {
        QFETCH(QString, text);
        QFETCH(QString, address);
        QFETCH(QString, message);
        // The namespace has to be spelled out, because inside the class the plain name means this
        // slot.
        const auto found = WebFontRules::findAddress(text, m_hosts);
        if (message.isEmpty()) {
            // QFAIL returns from the slot, so the value below is read only when there is one, and
            // the log shows the rule's own error text.
            if (!found)
                QFAIL(qPrintable(found.error().message(m_hosts)));
            // The fully encoded form is compared, so that percent escapes in an address are not
            // decoded for display and hidden from the check.
            QCOMPARE(found->toString(QUrl::FullyEncoded), address);
        } else {
            QVERIFY(!found);
            QCOMPARE(found.error().message(m_hosts), message);
        }
    }

    // Pairs each error with a set of hosts, since the text of some errors names the hosts in use
    // and so cannot be checked from the error alone.
    void messages_data()
    {
        QTest::addColumn<CustomFontError>("error");
        QTest::addColumn<WebFontHosts>("hosts");
        QTest::addColumn<QString>("message");
        const WebFontHosts real;
        const WebFontHosts local { QStringLiteral("http://127.0.0.1:8080"), QStringLiteral("http://127.0.0.1:8081"),
            QStringLiteral("site.test") };
        QTest::addRow("downloadFailed") << CustomFontError::downloadFailed(QStringLiteral("HTTP 404")) << real
                                        << "Could not download font: HTTP 404";
        // The reason handed in is appended unchanged after a fixed opening, full stop included, so
        // the message adds none of its own.
        QTest::addRow("registerFailed") << CustomFontError::registerFailed(QStringLiteral("Could not read font name."))
                                        << real << "Could not install font: Could not read font name.";
        QTest::addRow("invalidURL") << CustomFontError::invalidURL() << real << invalidURLMessage();
        QTest::addRow("invalidURL, local hosts")
            << CustomFontError::invalidURL() << local
            << "Enter a Google Fonts CSS link (127.0.0.1:8080/css2?\u2026) or a direct .ttf / .otf URL.";
        QTest::addRow("unsupportedScheme")
            << CustomFontError::unsupportedScheme() << real << "Only http and https font links are supported.";
        QTest::addRow("tooLarge") << CustomFontError::tooLarge() << real << "That font file is larger than 8 MB.";
        // This text names two hosts, the CSS host and the site host, which is why it has a second
        // row with local ones.
        QTest::addRow("notAFont") << CustomFontError::notAFont() << real
                                  << "Could not find a .ttf / .otf file in that link. Paste the Google Fonts CSS URL "
                                     "(fonts.googleapis.com/css2?\u2026), not fonts.google.com/selection.";
        QTest::addRow("notAFont, local hosts")
            << CustomFontError::notAFont() << local
            << "Could not find a .ttf / .otf file in that link. Paste the Google Fonts CSS URL "
               "(127.0.0.1:8080/css2?\u2026), not site.test/selection.";
        QTest::addRow("woffOnly")
            << CustomFontError::woffOnly() << real
            << "Google only offered a web font (.woff). Try another family, or paste a direct .ttf link.";
        // A platform error carries a finished text and gets no opening, unlike downloadFailed.
        QTest::addRow("passed-through error")
            << CustomFontError::platform(QStringLiteral("Connection refused")) << real << "Connection refused";
    }

    void messages()
    {
        QFETCH(CustomFontError, error);
        QFETCH(WebFontHosts, hosts);
        QFETCH(QString, message);
        QCOMPARE(error.message(hosts), message);
    }

    // Covers both ways a host can be given, with and without a scheme, and the fall back to the
    // default for settings that are absent or blank.
    void hostSettingsComeFromTheEnvironment()
    {
        // With all three layers empty the result must equal the built-in defaults.
        QCOMPARE(WebFontHosts::fromSettings(SettingsLayers({}, {}, {})), WebFontHosts {});
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("TAVIO_WEBFONT_CSS_HOST"), QStringLiteral("http://127.0.0.1:9/"));
        environment.insert(QStringLiteral("TAVIO_WEBFONT_SITE_HOST"), QStringLiteral("site.test"));
        // A value of white space counts as not set, so the default file host is expected below,
        // not an empty one.
        environment.insert(QStringLiteral("TAVIO_WEBFONT_FILE_HOST"), QStringLiteral(" "));
        const WebFontHosts hosts = WebFontHosts::fromSettings(SettingsLayers({}, environment, {}));
        QCOMPARE(WebFontHosts::displayName(hosts.cssHost), QStringLiteral("127.0.0.1:9"));
        QCOMPARE(WebFontHosts::scheme(hosts.cssHost), QStringLiteral("http"));
        QCOMPARE(hosts.fileHost, QStringLiteral("fonts.gstatic.com"));
        // A host written without a scheme is taken as https.
        QCOMPARE(WebFontHosts::scheme(hosts.fileHost), QStringLiteral("https"));
        QCOMPARE(hosts.siteHost, QStringLiteral("site.test"));
    }

    // The rows fix the order of choice: the last .ttf, then the first .otf, then the first .ttc.
    // An empty chosen column means no choice, and webFontOnly then tells a CSS file offering only
    // .woff or .woff2 from one with nothing usable.
    void chooseFromCSS_data()
    {
        QTest::addColumn<QString>("css");
        QTest::addColumn<QString>("chosen");
        QTest::addColumn<bool>("webFontOnly");
        // Both entries are .ttf files of one family and differ in the scripts they cover. Taking
        // the first would give cyr.ttf, a font without the Latin letters.
        QTest::addRow("cyrillic then latin takes the latin (last) .ttf")
            << "/* cyrillic */\n@font-face {\n  font-family: 'Open Sans';\n  src: "
               "url(https://fonts.gstatic.com/s/opensans/v40/cyr.ttf) format('truetype');\n"
               "  unicode-range: U+0301, U+0400-045F;\n}\n/* latin */\n@font-face {\n  font-family: 'Open Sans';\n"
               "  src: url(https://fonts.gstatic.com/s/opensans/v40/latin.ttf) format('truetype');\n}\n"
            << "https://fonts.gstatic.com/s/opensans/v40/latin.ttf" << false;
        QTest::addRow("protocol-relative entry goes over https")
            << "src: url(//fonts.gstatic.com/s/a/v1/a.ttf) format('truetype');"
            << "https://fonts.gstatic.com/s/a/v1/a.ttf" << false;
        QTest::addRow("quoted entries with spaces inside the parentheses trimmed")
            << "src: url(' https://x.test/a.otf ');"
            << "https://x.test/a.otf" << false;
        // Checks two things at once: a.ttc comes first but ranks below .otf, and of b.otf and
        // c.otf the earlier one wins.
        QTest::addRow("first .otf when there is no .ttf")
            << "url(https://x.test/a.ttc) url(https://x.test/b.otf) url(https://x.test/c.otf)"
            << "https://x.test/b.otf" << false;
        QTest::addRow("first .ttc when nothing else") << "url(\"https://x.test/a.ttc\") url(https://x.test/b.ttc)"
                                                      << "https://x.test/a.ttc" << false;
        QTest::addRow(".ttf beats an earlier .otf") << "url(https://x.test/b.otf) url(https://x.test/a.ttf)"
                                                    << "https://x.test/a.ttf" << false;
        // The suffix is read from the path without regard to case, so ?v=1 does not hide it, and
        // the query stays in the chosen address.
        QTest::addRow("suffix in capitals, with a query") << "url(https://x.test/A.TTF?v=1)"
                                                          << "https://x.test/A.TTF?v=1" << false;
        QTest::addRow("woff2 only") << "src: url(https://fonts.gstatic.com/s/a/v1/a.woff2) format('woff2');"
                                    << "" << true;
        QTest::addRow("woff only") << "src: url(https://x.test/a.woff) format('woff');"
                                   << "" << true;
        // No entry at all must not count as web font only, or the user would be told that a .woff
        // was offered.
        QTest::addRow("no entries") << "body { color: red }"
                                    << "" << false;
        // Only white space at the ends of an entry is trimmed; the space inside makes it invalid,
        // and it is dropped without an error.
        QTest::addRow("unparsable entry dropped") << "url(https://x.test/a b.ttf)"
                                                  << "" << false;
        // The suffix alone would make this a match. A style sheet from the network must not lead
        // to a file on the user's disk.
        QTest::addRow("local file dropped") << "src: url(file:///home/someone/private.ttf) format('truetype');"
                                            << "" << false;
        QTest::addRow("data and resource entries dropped")
            << "url(data:,x.ttf) url(qrc:/fonts/x.ttf) url(https://x.test/b.otf)"
            << "https://x.test/b.otf" << false;
        // The first address has 15 + 2048 + 4 = 2067 characters. As a .ttf it would beat b.otf if
        // it were kept, so the result shows that it was dropped.
        QTest::addRow("entry over 2048 characters dropped")
            << QStringLiteral("url(https://x.test/%1.ttf) url(https://x.test/b.otf)").arg(QString(2048, u'a'))
            << "https://x.test/b.otf" << false;
        // A backtracking pattern needs hours for this; the scan is linear.
        QTest::addRow("2 MB of unclosed url(") << QString(QStringLiteral("url(")).repeated(512 * 1024) << "" << false;
        // Each piece has 6 characters, so this is 6 * 350 * 1024 = 2150400 of them. The quote
        // sends the scan down its other branch, where each opening looks for a closing quote that
        // does not come.
        QTest::addRow("2 MB of unclosed quoted url(")
            << QString(QStringLiteral("url('a")).repeated(350 * 1024) << "" << false;
    }

    // The scan reads entries exactly as the pattern url\((['"]?)([^)'"]+)\1\) does, on every shape that pattern tells
    // apart.
    void entriesAreWhatThePatternReads_data()
    {
        // There is no column for the expected entries, because the test works them out by running
        // the pattern on the same text.
        QTest::addColumn<QString>("css");
        QTest::addRow("plain, single and double quotes") << "url(a) url('b') url(\"c\")";
        // The scan hands spaces on as they are; trimming belongs to a later step, which
        // chooseFromCSS_data covers.
        QTest::addRow("upper case, spaces kept") << "URL( a ) Url(' b ')";
        // A quote has to be closed by the same one, and an entry may not contain either kind, so
        // only c is read.
        QTest::addRow("mismatched quotes") << "url(\"a') url('b\") url(c)";
        QTest::addRow("empty entries") << "url() url('') url(\"\") url(d)";
        // The first opening runs on to the first closing parenthesis, which gives the single entry
        // url(url(e. The quoted f is never closed and gives none.
        QTest::addRow("unclosed, then closed") << "url(url(url(e) url('f";
        QTest::addRow("quote inside an unquoted entry") << "url(a'b) url(g)";
        // The inner opening is plain text of the outer entry: the result is x url(h, and the last
        // parenthesis is left over.
        QTest::addRow("opening inside an entry") << "url(x url(h))";
        // The quote opens an entry that ends before it has any text. The scan must recover from
        // this and still read i.
        QTest::addRow("quote then closing parenthesis only") << "url(') url(i)";
        QTest::addRow("nothing after the opening") << "url(";
    }
    // Uses the regular expression as the reference for the hand-written scan. Its slowness on long
    // unclosed input does not matter for these short texts.
    void entriesAreWhatThePatternReads()
    {
        QFETCH(QString, css);
        const QRegularExpression pattern(
            QStringLiteral("url\\((['\"]?)([^)'\"]+)\\1\\)"), QRegularExpression::CaseInsensitiveOption);
        QStringList expected;
        // The second group is the entry without its quotes; the first only remembers which quote
        // must close it.
        for (auto it = pattern.globalMatch(css); it.hasNext();)
            expected.append(it.next().captured(2));
        QStringList scanned;
        for (const QStringView entry : cssUrlEntries(css))
            scanned.append(entry.toString());
        QCOMPARE(scanned, expected);
    }

    // Runs the same steps on every row: the CSS is read into a list of addresses, and both the
    // choice and the web font check work on that list.
    void chooseFromCSS()
    {
        QFETCH(QString, css);
        QFETCH(QString, chosen);
        QFETCH(bool, webFontOnly);
        const QList<QUrl> urls = cssUrlList(css, m_hosts);
        const auto choice = chooseFontURL(urls);
        // A missing choice becomes a null string, which QString treats as equal to the empty one
        // in the table.
        QCOMPARE(choice ? choice->toString(QUrl::FullyEncoded) : QString(), chosen);
        QCOMPARE(hasWebFontOnly(urls), webFontOnly);
    }

    // The name comes from the family in the address, else from the file name of the font, else
    // from its PostScript name. Rows that should not get as far as the last step pass P, which
    // would show up in the result if they did.
    void displayName_data()
    {
        QTest::addColumn<QString>("address");
        QTest::addColumn<QString>("fontURL");
        QTest::addColumn<QString>("postScriptName");
        QTest::addColumn<QString>("name");
        // A file name unlike any family, so that a wrong fall back to it is easy to see in a
        // failure.
        const QString gstatic = QStringLiteral("https://fonts.gstatic.com/s/x/v1/KFOmCnqEu92Fr1Mu4mxP.ttf");
        // The plus sign stands for a space, and the weight after the colon is cut off.
        QTest::addRow("family with weight")
            << "https://fonts.googleapis.com/css2?family=Open+Sans:700" << gstatic << "OpenSans-Bold"
            << "Open Sans";
        QTest::addRow("percent-encoded family")
            << "https://fonts.googleapis.com/css2?family=Noto%20Sans%20JP:wght@400&display=swap" << gstatic << "P"
            << "Noto Sans JP";
        QTest::addRow("first family item wins") << "https://f.test/css2?family=Lobster&family=Roboto" << gstatic << "P"
                                                << "Lobster";
        // Cutting at the first colon would leave an empty name here, so the empty part before it
        // has to be skipped.
        QTest::addRow("leading colon") << "https://f.test/css2?family=:Pacifico" << gstatic << "P"
                                       << "Pacifico";
        // Hyphens and underscores become spaces, and the suffix is dropped.
        QTest::addRow("no family: file base name") << "https://f.test/fonts/My-Font_Bold.ttf"
                                                   << "https://f.test/fonts/My-Font_Bold.ttf"
                                                   << "P"
                                                   << "My Font Bold";
        QTest::addRow("empty family: file base name") << "https://f.test/css2?family="
                                                      << "https://f.test/a/Nice_Font.otf"
                                                      << "P"
                                                      << "Nice Font";
        QTest::addRow("name differs in case: file base name") << "https://f.test/css2?Family=X"
                                                              << "https://f.test/b.ttf"
                                                              << "P"
                                                              << "b";
        // The path is only a slash and has no file name, so the PostScript name is used, with its
        // hyphens turned into spaces.
        QTest::addRow("no path: PostScript name") << "https://f.test/"
                                                  << "https://f.test/"
                                                  << "Open-Sans-Bold"
                                                  << "Open Sans Bold";
    }

    void displayName()
    {
        QFETCH(QString, address);
        QFETCH(QString, fontURL);
        QFETCH(QString, postScriptName);
        QFETCH(QString, name);
        QCOMPARE(WebFontRules::displayName(QUrl(address), QUrl(fontURL), postScriptName), name);
    }

    // The extension and the font check are separate answers: the first always has a value, ttf
    // when nothing else fits, so only the second tells whether the bytes are a font.
    void fileExtensionAndSignature_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("extension");
        QTest::addColumn<bool>("isFont");
        // The length must be given, because the text starts with a zero byte and would otherwise
        // be taken as empty. Four signature bytes and the four of rest make 8.
        const QByteArray trueType("\x00\x01\x00\x00rest", 8);
        QTest::addRow("capital .TTF with a query") << "https://a.test/F.TTF?v=2" << trueType << "ttf" << true;
        QTest::addRow(".otf path wins over bytes") << "https://a.test/f.otf" << trueType << "otf" << true;
        // The bytes alone would give otf, as two rows further down; a known suffix in the path
        // goes first.
        QTest::addRow(".ttc path") << "https://a.test/f.ttc" << QByteArray("OTTOxxxx") << "ttc" << true;
        QTest::addRow("no suffix, OTTO") << "https://a.test/download?id=7" << QByteArray("OTTOxxxx") << "otf" << true;
        QTest::addRow("no suffix, ttcf") << "https://a.test/download" << QByteArray("ttcfxxxx") << "ttc" << true;
        QTest::addRow("no suffix, true") << "https://a.test/download" << QByteArray("truexxxx") << "ttf" << true;
        QTest::addRow("no suffix, TrueType") << "https://a.test/download" << trueType << "ttf" << true;
        // Signatures are compared byte for byte, so a change of case is enough to fail.
        QTest::addRow("lower-case otto is not a font")
            << "https://a.test/x" << QByteArray("ottoxxxx") << "ttf" << false;
        QTest::addRow("woff2") << "https://a.test/x" << QByteArray("wOF2xxxx") << "ttf" << false;
        // One byte short of a signature: the check has to cope with fewer than four bytes.
        QTest::addRow("three bytes") << "https://a.test/x" << QByteArray("OTT") << "ttf" << false;
        QTest::addRow("empty") << "https://a.test/x" << QByteArray() << "ttf" << false;
    }

    void fileExtensionAndSignature()
    {
        QFETCH(QString, url);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, extension);
        QFETCH(bool, isFont);
        QCOMPARE(fileExtension(QUrl(url), bytes), extension);
        QCOMPARE(isFontData(bytes), isFont);
    }

    // The two bytes c3 a9 are valid UTF-8 for é. A lone e9 at the end is not valid UTF-8, so the
    // whole text is read as Latin-1, where that byte is the same letter.
    void textIsUTF8OrElseLatin1()
    {
        QCOMPARE(decodeText(QByteArray("caf\xc3\xa9")), QStringLiteral("caf\u00e9"));
        QCOMPARE(decodeText(QByteArray("caf\xe9")), QStringLiteral("caf\u00e9"));
    }
};

// The class with Q_OBJECT is declared in a source file and not a header, so the moc output has to
// be included after it.
QTEST_MAIN(TestWebFontRules)
#include "tst_webfontrules.moc"

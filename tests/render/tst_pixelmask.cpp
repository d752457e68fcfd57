/*
 * Tests the path from a text to the grid of lit cells: classifyScript picks a script class,
 * ledRowCount turns it and the look into a row count, and buildPixelMask rasterises the text at
 * that height. Further cases cover reuse of masks, through the shared MaskCache and through a
 * FrameCaches owned by the test. Many of them read build counters, so the shared cache must be
 * reset before each one. Custom fonts are registered globally and have to be taken out again by
 * the case that adds them.
 */
#include "customfontlookup.h"
#include "fontresolver.h"
#include "framecaches.h"
#include "pixelmask.h"

#include <QTest>

#include <cmath>
#include <functional>
#include <limits>

// Lets ScriptClass be stored in a test data column. The macro has to stand at global scope,
// outside the unnamed namespace.
Q_DECLARE_METATYPE(ScriptClass)

namespace {

QString fromUcs4(std::initializer_list<char32_t> scalars)
{
    // The copy keeps the code points alive while they are converted. Those above U+FFFF become two
    // UTF-16 units each, so one emoji has a size() of 2.
    const std::u32string s(scalars);
    return QString::fromUcs4(s.data(), qsizetype(s.size()));
}

SignLook lookWith(const QString& text)
{
    SignLook look = SignLook::defaultLook();
    look.text = text;
    return look;
}

int litCount(const SignLook& look, const QString& text)
{
    // Counts only cells in the text colour; emoji cells are listed separately. The row count
    // follows the look, so two counts are comparable only if the change between them leaves the
    // rows alone.
    return int(buildPixelMask(look, text, ledRowCount(look, classifyScript(text))).litPoints.size());
}

} // namespace

class TestPixelMask : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before each test function and each data row. Without it the shared build
    // count and masks of earlier rows would carry over, and the checks for exactly one build would
    // fail.
    void init() { MaskCache::reset(); }

    // The mixed rows fix the precedence: kana over hangul, hangul over han, and han over complex.
    // A single character of the stronger class decides for the whole text.
    void classifiesScripts_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<ScriptClass>("expected");
        QTest::addRow("empty") << QString() << ScriptClass::none;
        QTest::addRow("latin") << QStringLiteral("Hello, Wörld!") << ScriptClass::none;
        QTest::addRow("emoji") << fromUcs4({ 0x1F600, 'a' }) << ScriptClass::none;
        QTest::addRow("han") << fromUcs4({ 0x4F60, 0x597D }) << ScriptClass::han;
        QTest::addRow("ideographic full stop") << fromUcs4({ 'a', 0x3002 }) << ScriptClass::han;
        QTest::addRow("kana") << fromUcs4({ 0x3053, 0x3093 }) << ScriptClass::kana;
        QTest::addRow("hangul") << fromUcs4({ 0xC548, 0xB155 }) << ScriptClass::hangul;
        // The hangul character comes first and still loses, so the result depends on rank and not
        // on position.
        QTest::addRow("kana beats hangul") << fromUcs4({ 0xC548, 0x3053 }) << ScriptClass::kana;
        QTest::addRow("hangul beats han") << fromUcs4({ 0x4F60, 0xC548 }) << ScriptClass::hangul;
        QTest::addRow("arabic") << fromUcs4({ 0x0645, 0x0631, 0x062D }) << ScriptClass::complex;
        QTest::addRow("han beats complex") << fromUcs4({ 0x0645, 0x0631, 0x4F60 }) << ScriptClass::han;
        QTest::addRow("thai") << fromUcs4({ 0x0E2A, 0x0E27 }) << ScriptClass::complex;
        // The halfwidth kana range starts at U+FF66. The two rows below test U+FF65 and U+FF9E,
        // outside that range, and these fall to han rather than to none.
        QTest::addRow("halfwidth kana edge") << fromUcs4({ 0xFF66 }) << ScriptClass::kana;
        QTest::addRow("halfwidth form below kana") << fromUcs4({ 0xFF65 }) << ScriptClass::han;
        QTest::addRow("halfwidth form above kana") << fromUcs4({ 0xFF9E }) << ScriptClass::han;
        QTest::addRow("hangul jamo extended end") << fromUcs4({ 0xD7FF }) << ScriptClass::hangul;
        QTest::addRow("extension A") << fromUcs4({ 0x3400 }) << ScriptClass::han;
        // U+097F is the last Devanagari code point and U+0980 the first Bengali one, so this row
        // and the next pin the exact end of the range.
        QTest::addRow("devanagari end") << fromUcs4({ 0x097F }) << ScriptClass::complex;
        QTest::addRow("bengali is plain") << fromUcs4({ 0x0980 }) << ScriptClass::none;
    }

    void classifiesScripts()
    {
        QFETCH(QString, text);
        QFETCH(ScriptClass, expected);
        QCOMPARE(classifyScript(text), expected);
    }

    void countsRows_data()
    {
        QTest::addColumn<double>("sizePercent");
        QTest::addColumn<bool>("sunlight");
        QTest::addColumn<ScriptClass>("script");
        QTest::addColumn<int>("rows");
        QTest::addRow("latin 100") << 100.0 << false << ScriptClass::none << 25;
        QTest::addRow("latin 40") << 40.0 << false << ScriptClass::none << 12;
        QTest::addRow("latin 200") << 200.0 << false << ScriptClass::none << 48;
        // Sizes are held to the range 40 to 200: 5 gives the same 12 rows as 40, and 900 the same
        // 48 as 200.
        QTest::addRow("latin below range") << 5.0 << false << ScriptClass::none << 12;
        QTest::addRow("latin above range") << 900.0 << false << ScriptClass::none << 48;
        // A size that is not a number gives the largest count, while minus infinity gives the
        // smallest. Either way the result is a usable number of rows.
        QTest::addRow("latin NaN") << std::numeric_limits<double>::quiet_NaN() << false << ScriptClass::none << 48;
        QTest::addRow("latin -inf") << -std::numeric_limits<double>::infinity() << false << ScriptClass::none << 12;
        // Sunlight overrides the size: 40 and 200 percent both give 34 rows.
        QTest::addRow("sunlight small") << 40.0 << true << ScriptClass::none << 34;
        QTest::addRow("sunlight large") << 200.0 << true << ScriptClass::none << 34;
        // Han starts at 28 rows where plain text starts at 12, but stops at 40 instead of 48.
        // Complex scripts start at 26 and share the upper limit.
        QTest::addRow("han 40") << 40.0 << false << ScriptClass::han << 28;
        QTest::addRow("han 100") << 100.0 << false << ScriptClass::han << 35;
        QTest::addRow("han 200") << 200.0 << false << ScriptClass::han << 40;
        QTest::addRow("kana 200") << 200.0 << false << ScriptClass::kana << 40;
        QTest::addRow("hangul sunlight") << 100.0 << true << ScriptClass::hangul << 40;
        QTest::addRow("complex 40") << 40.0 << false << ScriptClass::complex << 26;
        QTest::addRow("complex 100") << 100.0 << false << ScriptClass::complex << 33;
        QTest::addRow("complex 200") << 200.0 << false << ScriptClass::complex << 40;
    }

    void countsRows()
    {
        QFETCH(double, sizePercent);
        QFETCH(bool, sunlight);
        QFETCH(ScriptClass, script);
        QFETCH(int, rows);
        SignLook look = SignLook::defaultLook();
        look.sizePercent = sizePercent;
        look.sunlight = sunlight;
        QCOMPARE(ledRowCount(look, script), rows);
    }

    void maskIsConsistent_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("threshold");
        // The threshold depends on the script: plain text needs a cell value above 40, the other
        // three rows only one above 28, so fainter strokes light up there.
        QTest::addRow("latin") << QStringLiteral("Welcome to Tavio!") << 40;
        QTest::addRow("han") << fromUcs4({ 0x6B22, 0x8FCE }) << 28;
        QTest::addRow("hangul") << fromUcs4({ 0xC548, 0xB155 }) << 28;
        QTest::addRow("arabic") << fromUcs4({ 0x0645, 0x0631, 0x062D, 0x0628, 0x0627 }) << 28;
    }

    void maskIsConsistent()
    {
        QFETCH(QString, text);
        QFETCH(int, threshold);
        const SignLook look = lookWith(text);
        const int rows = ledRowCount(look, classifyScript(text));
        const PixelMask mask = buildPixelMask(look, text, rows);
        QCOMPARE(mask.height, rows);
        QVERIFY(mask.width >= 8 && mask.width <= 480);
        QCOMPARE(int(mask.threshold), threshold);
        // One value per cell, row after row without padding; the index y * width + x used below
        // relies on this.
        QCOMPARE(mask.bits.size(), std::size_t(mask.width * mask.height));
        std::vector<QPoint> expected;
        for (int y = 0; y < mask.height; ++y) {
            for (int x = 0; x < mask.width; ++x) {
                // The comparison is strict: with a threshold of 40, a cell of 40 stays dark and
                // one of 41 is lit.
                if (mask.bits[std::size_t(y) * std::size_t(mask.width) + std::size_t(x)] > mask.threshold)
                    expected.emplace_back(x, y);
            }
        }
        QVERIFY(!expected.empty());
        // Equal vectors mean the same cells in the same row-by-row order, without duplicates.
        QVERIFY(mask.litPoints == expected);
        // Text sits at x = 4 of the doubled image, so the first two columns stay dark.
        for (int y = 0; y < mask.height; ++y)
            QCOMPARE(int(mask.bits[std::size_t(y * mask.width)]), 0);
    }

    void latinMaskShowsTheGlyph()
    {
        // A hyphen lights a horizontal run near the middle and nothing in the top and bottom rows.
        const SignLook look = lookWith(QStringLiteral("-"));
        // A fixed count of 25 rows puts the middle at row 12, which the bounds below refer to.
        const PixelMask mask = buildPixelMask(look, look.text, 25);
        QVERIFY(!mask.litPoints.empty());
        // Starting values outside the grid, so the first lit point replaces both.
        int minRow = mask.height;
        int maxRow = -1;
        for (const QPoint& p : mask.litPoints) {
            minRow = std::min(minRow, p.y());
            maxRow = std::max(maxRow, p.y());
        }
        QVERIFY(minRow > 6);
        QVERIFY(maxRow < 19);
        // Together the bounds allow a bar at most five rows thick, somewhere in rows 7 to 18.
        QVERIFY(maxRow - minRow <= 4);
    }

    void cutsLongTextsAt480Columns_data()
    {
        QTest::addColumn<QString>("unit");
        QTest::addColumn<int>("sizePercent");
        QTest::addRow("latin") << QStringLiteral("Wide ") << 200;
        QTest::addRow("han") << fromUcs4({ 0x6B22 }) << 100;
        QTest::addRow("emoji clusters") << fromUcs4({ 0x1F44D, 0x1F3FD }) << 100;
    }

    void cutsLongTextsAt480Columns()
    {
        QFETCH(QString, unit);
        QFETCH(int, sizePercent);
        // Repeats whole units up to 360 UTF-16 units: 72 times for the five letters, 360 for the
        // ideograph, and 90 for the emoji, whose two code points take four units.
        const QString text = unit.repeated(360 / int(unit.size()));
        SignLook look = lookWith(text);
        look.sizePercent = sizePercent;
        const int rows = ledRowCount(look, classifyScript(text));
        const PixelMask mask = buildPixelMask(look, text, rows);
        QVERIFY(mask.width <= 480);
        // The cut falls between characters, so the width may stop short of 480; the margin of 80
        // columns allows for the character that no longer fitted.
        QVERIFY(mask.width > 400);
        // The cut text is a prefix of whole characters: adding units past the cut changes nothing.
        const PixelMask longer = buildPixelMask(look, text + unit.repeated(20), rows);
        // Adding text beyond the cut must not shift or rescale what is already there, so all cells
        // have to agree.
        QVERIFY(longer.bits == mask.bits);
    }

    // Covers both ends of the width range. A dot at 12 rows needs far fewer than 8 columns and is
    // padded. In the last row zero-width joiners tie 41 emoji into one cluster, so cutting by
    // whole characters alone would leave nothing.
    void oneCharacterSurvivesAndKeepsEightColumns_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("sizePercent");
        QTest::addRow("narrow at smallest size") << QStringLiteral("i") << 40.0;
        QTest::addRow("dot") << QStringLiteral(".") << 40.0;
        QTest::addRow("wide at largest size") << QStringLiteral("W") << 200.0;
        // One user-perceived character far wider than the sign: it is kept, and the columns stop at 480.
        QTest::addRow("one cluster wider than 480 columns")
            << fromUcs4({ 0x1F469 }) + fromUcs4({ 0x200D, 0x1F469 }).repeated(40) << 200.0;
    }

    void oneCharacterSurvivesAndKeepsEightColumns()
    {
        QFETCH(QString, text);
        QFETCH(double, sizePercent);
        SignLook look = lookWith(text);
        look.sizePercent = sizePercent;
        // Rows are taken as for plain text whatever the input, so the sizes 40 and 200 give 12 and
        // 48 rows.
        const PixelMask mask = buildPixelMask(look, text, ledRowCount(look, ScriptClass::none));
        QVERIFY(mask.width >= 8 && mask.width <= 480);
        // Emoji light their cells in their own colours, listed apart from the text's.
        QVERIFY(!mask.litPoints.empty() || !mask.colouredPoints.empty());
    }

    void cacheReusesOrRebuildsByKey_data()
    {
        using Change = std::function<void(SignLook&, QString&)>;
        QTest::addColumn<Change>("change");
        QTest::addColumn<bool>("rebuilds");
        // The rows expecting no rebuild change how cells are painted, not which cells are lit, so
        // one mask serves them all.
        QTest::addRow("text colour") << Change([](SignLook& l, QString&) { l.textColor = { 0, 1, 0, 1 }; }) << false;
        QTest::addRow("palette") << Change([](SignLook& l, QString&) { l.textPalette = TextPalette::fire; }) << false;
        QTest::addRow("background") << Change([](SignLook& l, QString&) {
            l.backgroundColor = { 0.2, 0.2, 0.9, 1 };
            l.backgroundStyle = BackgroundStyle::grid;
        }) << false;
        QTest::addRow("pixel shape") << Change([](SignLook& l, QString&) { l.pixelShape = PixelShape::star; }) << false;
        // 101 percent still comes to 25 rows. The cache works with the row count, not with the
        // size itself.
        QTest::addRow("size within the same rows")
            << Change([](SignLook& l, QString&) { l.sizePercent = 101; }) << false;
        QTest::addRow("text") << Change([](SignLook&, QString& t) { t += QLatin1Char('!'); }) << true;
        QTest::addRow("font") << Change([](SignLook& l, QString&) { l.font = SignFont::serif; }) << true;
        // No font is registered under this ID, yet it is part of the key, so a new mask is built.
        QTest::addRow("custom font") << Change([](SignLook& l, QString&) { l.customFontID = QStringLiteral("X"); })
                                     << true;
        QTest::addRow("bold") << Change([](SignLook& l, QString&) { l.bold = false; }) << true;
        QTest::addRow("outline") << Change([](SignLook& l, QString&) { l.outline = true; }) << true;
        QTest::addRow("rows") << Change([](SignLook& l, QString&) { l.sizePercent = 140; }) << true;
    }

    void cacheReusesOrRebuildsByKey()
    {
        using Change = std::function<void(SignLook&, QString&)>;
        QFETCH(Change, change);
        QFETCH(bool, rebuilds);
        SignLook look = SignLook::defaultLook();
        QString text = look.text;
        const PixelMask& first = maskFor(look, text, ledRowCount(look, classifyScript(text)));
        // Copied, because a later call to maskFor may replace the mask that the reference points
        // to.
        const std::vector<uint8_t> firstBits = first.bits;
        QCOMPARE(MaskCache::buildCount(), 1);
        // Comparing addresses shows that the stored mask itself comes back, not an equal one built
        // again.
        QVERIFY(&maskFor(look, text, ledRowCount(look, classifyScript(text))) == &first);
        QCOMPARE(MaskCache::buildCount(), 1);

        change(look, text);
        // Recomputed after the change, since both the text and the size can alter the row count.
        const int rows = ledRowCount(look, classifyScript(text));
        const PixelMask& second = maskFor(look, text, rows);
        QCOMPARE(MaskCache::buildCount(), rebuilds ? 2 : 1);
        QCOMPARE(MaskCache::cachedKey(), maskCacheKey(look, text, rows));
        if (!rebuilds)
            QVERIFY(second.bits == firstBits);
    }

    void keyJoinsItsMembers()
    {
        SignLook look = lookWith(QStringLiteral("Hi"));
        // The order is text, font, custom font ID, rows, bold, outline. An empty ID still keeps
        // its place, hence the two bars in a row.
        QCOMPARE(maskCacheKey(look, look.text, 25), QStringLiteral("Hi|systemBold||25|true|false"));
        look.font = SignFont::rounded;
        look.customFontID = QStringLiteral("F00D");
        look.bold = false;
        look.outline = true;
        // The text in the key is the argument, not look.text, which is still "Hi" here.
        QCOMPARE(maskCacheKey(look, QStringLiteral("Type something"), 34),
            QStringLiteral("Type something|rounded|F00D|34|false|true"));
    }

    void barsInTextAndFontIdDoNotShareAMask()
    {
        // Both keys read "A|serif|systemBold||25|true|false".
        SignLook first = lookWith(QStringLiteral("A|serif"));
        // The bar at the end of this ID stands in for the empty ID of the first look, and the font
        // name "serif" for the second half of its text, so the joined strings are equal.
        SignLook second = lookWith(QStringLiteral("A"));
        second.font = SignFont::serif;
        second.customFontID = QStringLiteral("systemBold|");
        QCOMPARE(maskCacheKey(first, first.text, 25), maskCacheKey(second, second.text, 25));
        (void)maskFor(first, first.text, 25);
        const PixelMask& mask = maskFor(second, second.text, 25);
        // Two builds for one key string show that a hit needs more than equal keys.
        QCOMPARE(MaskCache::buildCount(), 2);
        // A single letter at 25 rows is narrower than it is high; the seven characters of the
        // first text would be much wider, so a wrongly shared mask fails here.
        QVERIFY(mask.width < 25);
    }

    void outlineLightsMoreDots()
    {
        SignLook look = lookWith(QStringLiteral("Outline me"));
        const int plain = litCount(look, look.text);
        look.outline = true;
        const int outlined = litCount(look, look.text);
        // Integer arithmetic for ten percent more: with 200 plain cells the outlined text needs at
        // least 221.
        QVERIFY2(outlined > plain * 11 / 10, qPrintable(QStringLiteral("%1 vs %2").arg(outlined).arg(plain)));
    }

    void customFontShapesTheMask()
    {
        const QString text = QStringLiteral("Custom face");
        SignLook look = lookWith(text);
        const PixelMask builtin = buildPixelMask(look, text, 25);

        // A custom font is found in two steps: the ID leads to a PostScript name here, and the
        // registration below links that name to a family and style.
        CustomFontLookup::replaceFontLookup({ { QStringLiteral("MONO-ID"), QStringLiteral("DejaVuSansMono-Bold") } });
        FontResolver::registerPostScriptFace(
            QStringLiteral("DejaVuSansMono-Bold"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Bold"));
        look.customFontID = QStringLiteral("MONO-ID");
        const PixelMask custom = buildPixelMask(look, text, 25);
        // IDs are matched with regard to case, so this one finds nothing and the built-in face is
        // used, as for an unknown ID.
        look.customFontID = QStringLiteral("mono-id");
        const PixelMask caseDifferent = buildPixelMask(look, text, 25);
        look.customFontID = QStringLiteral("UNKNOWN");
        const PixelMask unknown = buildPixelMask(look, text, 25);
        // Undone before the checks, because a failing QVERIFY leaves the function at once and the
        // registration would then reach later cases.
        FontResolver::unregisterPostScriptFace(QStringLiteral("DejaVuSansMono-Bold"));
        CustomFontLookup::replaceFontLookup({});

        // A different face may change the width or only the cells, so either difference is enough.
        QVERIFY(custom.width != builtin.width || custom.bits != builtin.bits);
        QVERIFY(caseDifferent.bits == builtin.bits);
        QVERIFY(unknown.bits == builtin.bits);
    }

    void fontRegisteredLaterRebuildsTheMask()
    {
        // The first frames may come before the imported fonts are registered; the key alone stays the same.
        SignLook look = lookWith(QStringLiteral("Imported"));
        // The ID has no font yet, so the first mask is drawn with the fallback face.
        look.customFontID = QStringLiteral("LATE");
        const QString key = maskCacheKey(look, look.text, 25);
        // Copied out of the cache to remain comparable after the font arrives and another mask is
        // built.
        const std::vector<uint8_t> fallback = maskFor(look, look.text, 25).bits;
        (void)maskFor(look, look.text, 25);
        QCOMPARE(MaskCache::buildCount(), 1);

        CustomFontLookup::replaceFontLookup({ { QStringLiteral("LATE"), QStringLiteral("DejaVuSansMono-Bold") } });
        FontResolver::registerPostScriptFace(
            QStringLiteral("DejaVuSansMono-Bold"), QStringLiteral("DejaVu Sans Mono"), QStringLiteral("Bold"));
        const std::vector<uint8_t> imported = maskFor(look, look.text, 25).bits;
        // The key string is unchanged, as the next check shows, so the rebuild comes from the face
        // that the ID now resolves to.
        QCOMPARE(MaskCache::buildCount(), 2);
        QCOMPARE(MaskCache::cachedKey(), key);
        QVERIFY(imported != fallback);
        (void)maskFor(look, look.text, 25);
        // Once built with the imported face, the mask is reused like any other.
        QCOMPARE(MaskCache::buildCount(), 2);

        FontResolver::unregisterPostScriptFace(QStringLiteral("DejaVuSansMono-Bold"));
        CustomFontLookup::replaceFontLookup({});
        // The fallback face's mask is still among the cached ones.
        QVERIFY(maskFor(look, look.text, 25).bits == fallback);
        // Taking the font away leads back to the first mask without a third build, so both faces'
        // masks were held side by side under one key.
        QCOMPARE(MaskCache::buildCount(), 2);
    }

    // A screen of thumbnails, each with a text of its own, draws frame after frame: every mask is built once.
    void manyTextsShareTheCache()
    {
        // A cache of the test's own with its own counter, independent of the shared MaskCache that
        // init() resets.
        FrameCaches caches;
        QList<SignLook> looks;
        for (int i = 0; i < 12; ++i)
            looks.append(lookWith(QStringLiteral("Card %1").arg(i)));
        for (int frame = 0; frame < 5; ++frame) {
            for (const SignLook& look : looks)
                QVERIFY(!cachedMask(caches, look, look.text, 25)->litPoints.empty());
        }
        // Five frames of 12 cards are 60 lookups but 12 builds. This holds only while the cache
        // has room for at least 12 masks; with fewer, cards taken in turn would push each other
        // out.
        QCOMPARE(caches.maskBuilds, 12);
        // Past the cache's entries the least recently used mask goes first.
        for (int i = 0; i < caches.masks.maxEntries(); ++i)
            (void)cachedMask(
                caches, lookWith(QStringLiteral("Other %1").arg(i)), QStringLiteral("Other %1").arg(i), 25);
        // As many new texts as there are entries fill the cache completely, which drives out all
        // the cards and keeps the count at its limit.
        QCOMPARE(caches.masks.count(), caches.masks.maxEntries());
        (void)cachedMask(caches, looks.first(), looks.first().text, 25);
        // The builds are the 12 cards, one for each new text, and one more for the first card,
        // which had been dropped and had to be drawn again.
        QCOMPARE(caches.maskBuilds, 12 + int(caches.masks.maxEntries()) + 1);
    }

    void badRowCountsGiveTheEmptyMask()
    {
        const SignLook look = lookWith(QStringLiteral("x"));
        // Row counts are not clamped inside buildPixelMask: zero, negative and oversized values
        // all return an empty mask. Callers going through ledRowCount stay within range.
        for (const int rows : { 0, -3, 100000 }) {
            const PixelMask mask = buildPixelMask(look, look.text, rows);
            QVERIFY(mask.isEmpty());
            // The minimum of 8 columns applies to real masks only; an empty one has no width at
            // all.
            QCOMPARE(mask.width, 0);
            QVERIFY(mask.bits.empty() && mask.litPoints.empty());
        }
    }
};

// Masks are drawn with fonts, which need the GUI application object that this macro creates.
QTEST_MAIN(TestPixelMask)
#include "tst_pixelmask.moc"

/*
 * Checks functions that take plain values and return plain values, with no settings, files or
 * application involved, so the tests share no state and can run in any order. Most come in pairs:
 * a function ending in _data lists named rows, and the test of the same name runs once for each
 * row. Text capping and font choice return an empty optional for "leave it as it is", so their
 * tests check first whether a value came back and then what the result is.
 */
#include "editorrules.h"
#include "textcap.h"

#include <QTest>

// QTest accepts a type as a column only if it is a declared metatype, and the font tag rows below
// use this one.
Q_DECLARE_METATYPE(std::optional<QString>)

// The editor's pure rules: the character cap, the direction cycle, headers, swatch rings and font picker tags.
class TestEditorRules : public QObject
{
    Q_OBJECT

    static QString repeated(const QString& piece, int times)
    {
        // QString's own fill constructor repeats a single code unit. The emoji and accent rows
        // need whole sequences of several units repeated.
        QString text;
        for (int i = 0; i < times; ++i)
            text += piece;
        return text;
    }

private Q_SLOTS:
    // Each row gives a text, whether it should be cut, and what should remain. The limit counts
    // characters as a reader sees them, not code units, and a cut must not split one.
    void cap_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("cut");
        QTest::addColumn<QString>("expected");
        const QString a360 = repeated(QStringLiteral("a"), 360);
        QTest::newRow("empty") << QString() << false << QString();
        QTest::newRow("360 left alone") << a360 << false << a360;
        QTest::newRow("361 cut") << a360 + u'b' << true << a360;
        // 500 pairs are 1000 characters, and 180 pairs are the 360 that remain.
        QTest::newRow("1000 pasted") << repeated(QStringLiteral("xy"), 500) << true
                                     << repeated(QStringLiteral("xy"), 180);
        // Thumbs up with a skin tone is two code points, four code units, one character.
        const QString thumbs = QStringLiteral("\U0001F44D\U0001F3FD");
        // This text is 360 × 4 = 1440 code units long and must still pass untouched, which a limit
        // on QString::size() would get wrong.
        QTest::newRow("360 skin-tone emoji") << repeated(thumbs, 360) << false << repeated(thumbs, 360);
        QTest::newRow("361 skin-tone emoji") << repeated(thumbs, 361) << true << repeated(thumbs, 360);
        // A flag is a pair of regional letters that count as one character together. A cut between
        // the two would leave a stray letter.
        const QString flag = QStringLiteral("\U0001F1E9\U0001F1EA");
        QTest::newRow("flags") << repeated(flag, 400) << true << repeated(flag, 360);
        // Three emoji held together by two joiners take 2 + 1 + 2 + 1 + 2 = 8 code units but count
        // once, so the cut falls after whole families.
        const QString family = QStringLiteral("\U0001F468\u200D\U0001F469\u200D\U0001F467");
        QTest::newRow("joined family") << repeated(family, 361) << true << repeated(family, 360);
        QTest::newRow("combining accents")
            << repeated(QStringLiteral("e\u0301"), 361) << true << repeated(QStringLiteral("e\u0301"), 360);
    }
    void cap()
    {
        QFETCH(QString, text);
        QFETCH(bool, cut);
        QFETCH(QString, expected);
        // An empty result means the text was within the limit, which spares the caller a needless
        // write. The original then stands in for it in the comparison.
        const std::optional<QString> capped = TextCap::capped(text);
        QCOMPARE(bool(capped), cut);
        QCOMPARE(capped.value_or(text), expected);
        QVERIFY(TextCap::characterCount(expected) <= 360);
    }

    void capMessage()
    {
        QCOMPARE(TextCap::cappedMessage(), QStringLiteral("Text capped at 360 characters for smooth LED Play."));
    }

    // Each row lists the direction expected after each tap, starting from the first column.
    void directionCycle_data()
    {
        QTest::addColumn<ScrollDirection>("from");
        QTest::addColumn<QList<ScrollDirection>>("taps");
        using D = ScrollDirection;
        // "Auto" is not a stop in the cycle: the first tap gives what follows right to left, and
        // six more steps would not bring it back.
        QTest::newRow("auto counts as right to left")
            << D::auto_
            << QList<D> { D::topToBottom, D::bottomToTop, D::topLeftToBottomRight, D::topRightToBottomLeft,
                   D::leftToRight, D::rightToLeft };
        QTest::newRow("six taps around") << D::leftToRight
                                         << QList<D> { D::rightToLeft, D::topToBottom, D::bottomToTop,
                                                D::topLeftToBottomRight, D::topRightToBottomLeft, D::leftToRight };
        // An unknown value, such as one from damaged data, enters the cycle at left to right.
        QTest::newRow("not in the cycle") << D(42) << QList<D> { D::leftToRight };
    }
    void directionCycle()
    {
        QFETCH(ScrollDirection, from);
        QFETCH(QList<ScrollDirection>, taps);
        ScrollDirection current = from;
        for (const ScrollDirection expected : taps) {
            // Feeds each result into the next call, so a row checks the whole path and not
            // separate steps.
            current = EditorRules::nextDirection(current);
            QCOMPARE(current, expected);
        }
    }

    // The fraction is dropped, not rounded: 57.8 shows as 57, not 58. The negative row sets this
    // apart from rounding down, which would turn -3.7 into -4.
    void sizeHeader_data()
    {
        QTest::addColumn<double>("size");
        QTest::addColumn<QString>("header");
        QTest::newRow("40") << 40.0 << QStringLiteral("Size 40%");
        QTest::newRow("200") << 200.0 << QStringLiteral("Size 200%");
        QTest::newRow("57.8") << 57.8 << QStringLiteral("Size 57%");
        QTest::newRow("99.9") << 99.9 << QStringLiteral("Size 99%");
        QTest::newRow("toward zero") << -3.7 << QStringLiteral("Size -3%");
    }
    void sizeHeader()
    {
        QFETCH(double, size);
        QFETCH(QString, header);
        QCOMPARE(EditorRules::sizeHeader(size), header);
    }

    void swatchRings_data()
    {
        QTest::addColumn<SignColor>("field");
        QTest::addColumn<int>("ringed"); // -1 "No color", else the preset's position, 99 none
        // Opaque black belongs to "No color", and no preset may be ringed along with it.
        QTest::newRow("opaque black") << SignColor { 0, 0, 0, 1 } << -1;
        QTest::newRow("white preset") << SignColor { 1, 1, 1, 1 } << 1;
        QTest::newRow("amber preset") << SignColor { 1.0, 0.84, 0.04, 1.0 } << 0;
        // Opacity is part of the match, so neither half-opaque white nor transparent black rings
        // anything.
        QTest::newRow("white at half opacity") << SignColor { 1, 1, 1, 0.5 } << 99;
        QTest::newRow("transparent black") << SignColor { 0, 0, 0, 0 } << 99;
        // A difference of 0.001 in one channel is enough to lose the ring.
        QTest::newRow("nearly white") << SignColor { 1, 1, 0.999, 1 } << 99;
    }
    void swatchRings()
    {
        QFETCH(SignColor, field);
        QFETCH(int, ringed);
        QCOMPARE(EditorRules::isRinged(EditorRules::noColor, field), ringed == -1);
        // Goes through all presets, so a row fails both when the right ring is missing and when a
        // second one appears. With -1 or 99 no position matches and every preset must be unringed.
        const auto& presets = EditorRules::textColorPresets();
        for (int i = 0; i < int(presets.size()); ++i)
            QCOMPARE(EditorRules::isRinged(presets[i], field), i == ringed);
    }

    void fontTags_data()
    {
        QTest::addColumn<std::optional<QString>>("customBefore");
        QTest::addColumn<QString>("tag");
        QTest::addColumn<bool>("changes");
        QTest::addColumn<SignFont>("font");
        QTest::addColumn<std::optional<QString>>("customAfter");
        const QString id = QStringLiteral("3F2504E0-4F89-11D3-9A0C-0305E82C3301");
        // The built-in font stays in the look beneath the imported one.
        QTest::newRow("custom keeps font") << std::optional<QString>() << QStringLiteral("custom:") + id << true
                                           << SignFont::serif << std::optional<QString>(id);
        QTest::newRow("built-in clears custom") << std::optional<QString>(id) << QStringLiteral("systemBold") << true
                                                << SignFont::systemBold << std::optional<QString>();
        // The prefix alone yields an id that is present but empty, which is not the same as having
        // no imported font.
        QTest::newRow("empty custom id") << std::optional<QString>() << QStringLiteral("custom:") << true
                                         << SignFont::serif << std::optional<QString>(QString());
        // "Bold" is the label shown to the user, while the tag is "systemBold". Labels are not
        // accepted as tags.
        QTest::newRow("unknown tag ignored") << std::optional<QString>(id) << QStringLiteral("Bold") << false
                                             << SignFont::serif << std::optional<QString>(id);
        QTest::newRow("case matters") << std::optional<QString>() << QStringLiteral("Custom:x") << false
                                      << SignFont::serif << std::optional<QString>();
    }
    void fontTags()
    {
        QFETCH(std::optional<QString>, customBefore);
        QFETCH(QString, tag);
        QFETCH(bool, changes);
        QFETCH(SignFont, font);
        QFETCH(std::optional<QString>, customAfter);
        SignLook look;
        look.font = SignFont::serif;
        look.customFontID = customBefore;
        const auto chosen = EditorRules::choosingFont(look, tag);
        QCOMPARE(bool(chosen), changes);
        // When the tag was ignored this is the look as it was, so the same two checks show that
        // nothing moved.
        const SignLook after = chosen.value_or(look);
        QCOMPARE(after.font, font);
        QCOMPARE(after.customFontID, customAfter);
        // A tag that was accepted must come back unchanged from the look, or the picker would not
        // show the entry just chosen.
        if (changes)
            QCOMPARE(EditorRules::fontTag(after), tag);
    }

    void fontEntries()
    {
        ImportedWebFont pacifico;
        pacifico.id = QStringLiteral("AAAA");
        pacifico.displayName = QStringLiteral("Pacifico");
        ImportedWebFont lobster;
        lobster.id = QStringLiteral("BBBB");
        lobster.displayName = QStringLiteral("Lobster");
        // Built-in fonts come first in a fixed order. Imported ones follow in the order given, so
        // Pacifico stays ahead of Lobster and nothing is sorted by name.
        const auto entries = EditorRules::fontEntries({ pacifico, lobster });
        const QList<EditorRules::FontEntry> expected { { "Bold", "systemBold" }, { "Condensed", "condensed" },
            { "Rounded", "rounded" }, { "Mono", "monospaced" }, { "Serif", "serif" }, { "Slab", "slab" },
            { "Pacifico", "custom:AAAA" }, { "Lobster", "custom:BBBB" } };
        QCOMPARE(entries, expected);
        SignLook look;
        look.font = SignFont::slab;
        QCOMPARE(EditorRules::fontTag(look), QStringLiteral("slab"));
        // The look still says slab, but an imported font takes precedence over it in the tag.
        look.customFontID = QStringLiteral("BBBB");
        QCOMPARE(EditorRules::fontTag(look), QStringLiteral("custom:BBBB"));
    }

    void labels()
    {
        QCOMPARE(EditorRules::label(ScrollDirection::topLeftToBottomRight), QStringLiteral("Corner \u2198"));
        QCOMPARE(EditorRules::label(ScrollDirection::topRightToBottomLeft), QStringLiteral("Corner \u2199"));
        QCOMPARE(EditorRules::label(BackgroundStyle::starWars), QStringLiteral("Galaxy"));
        QCOMPARE(EditorRules::label(OverlayStyle::scanlines), QStringLiteral("Scan"));
        QCOMPARE(EditorRules::label(FrameStyle::dashed), QStringLiteral("Dash"));
        QCOMPARE(EditorRules::label(PixelShape::roundedSquare), QStringLiteral("Square"));
        QCOMPARE(EditorRules::label(SignFont::monospaced), QStringLiteral("Mono"));
        // A value outside the enumeration gives an empty label.
        QCOMPARE(EditorRules::label(FrameStyle(99)), QString());
    }

    void legibilityHint_data()
    {
        QTest::addColumn<SignColor>("text");
        QTest::addColumn<SignColor>("background");
        QTest::addColumn<double>("brightness");
        QTest::addColumn<TextPalette>("palette");
        QTest::addColumn<bool>("hinted");
        const SignColor black { 0, 0, 0, 1 };
        const SignColor white { 1, 1, 1, 1 };
        // A grey of sRGB 0.349 has three times black's contrast (relative luminance 0.1).
        QTest::newRow("default amber on black")
            << SignLook::defaultLook().textColor << black << 1.0 << TextPalette::solid << false;
        // Grey 0.36 has a relative luminance of about 0.107, so its contrast with black is (0.107
        // + 0.05) / 0.05, or about 3.1. Grey 0.34 in the next row gives about 2.9 and falls below
        // the limit.
        QTest::newRow("grey just over 3:1")
            << SignColor { 0.36, 0.36, 0.36, 1 } << black << 1.0 << TextPalette::solid << false;
        QTest::newRow("grey just under 3:1")
            << SignColor { 0.34, 0.34, 0.34, 1 } << black << 1.0 << TextPalette::solid << true;
        // Both colours are bright: the contrast is about 1.4 to 1.
        QTest::newRow("yellow on white") << SignColor { 1, 0.84, 0.04, 1 } << white << 1.0 << TextPalette::solid
                                         << true;
        QTest::newRow("black on white") << black << white << 1.0 << TextPalette::solid << false;
        // The same colours as the row above, so the hint comes from the dimmed background alone.
        QTest::newRow("black on white dimmed") << black << white << 0.1 << TextPalette::solid << true;
        // Opacity counts as well: white at 0.15 lets the black show through and ends up too dark
        // to read.
        QTest::newRow("faint white on black")
            << SignColor { 1, 1, 1, 0.15 } << black << 1.0 << TextPalette::solid << true;
        // Black on black would be unreadable, but a moving palette replaces the text colour, so
        // that colour is not judged.
        QTest::newRow("palette moves its colours") << black << black << 1.0 << TextPalette::rainbow << false;
    }

    void legibilityHint()
    {
        QFETCH(SignColor, text);
        QFETCH(SignColor, background);
        QFETCH(double, brightness);
        QFETCH(TextPalette, palette);
        QFETCH(bool, hinted);
        SignLook look = SignLook::defaultLook();
        look.textColor = text;
        look.backgroundColor = background;
        look.backgroundBrightness = brightness;
        look.textPalette = palette;
        // Checks just whether there is a hint, leaving its wording free.
        QCOMPARE(!EditorRules::legibilityHint(look).isEmpty(), hinted);
    }
};

// Runs without an application object, so a test added here cannot rely on an event loop or the
// clipboard.
QTEST_APPLESS_MAIN(TestEditorRules)
#include "tst_editorrules.moc"

/*
 * Checks which real faces the font resolver ends up with for the built-in sign fonts, the CJK
 * fallbacks and custom font ids. QFontInfo is asked for the matched face, because a QFont keeps
 * the requested family even when Qt substitutes another. A custom id goes through two steps, id to
 * PostScript name and PostScript name to registered face, and both tables outlast a single test,
 * so cleanup clears what the tests put there. The expected families must be installed on the
 * machine that runs this.
 */
#include "customfontlookup.h"
#include "fontresolver.h"

#include <QFontDatabase>
#include <QFontInfo>
#include <QFontMetricsF>
#include <QImage>
#include <QSet>
#include <QTest>

// Lets the enum travel in a QVariant, which is how Qt Test carries the values of a data column.
// The macro has to stand at namespace scope, ahead of its use in addColumn.
Q_DECLARE_METATYPE(SignFont)
Q_DECLARE_METATYPE(FontResolver::CJKScript)

class TestFontResolver : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void cleanup()
    {
        CustomFontLookup::replaceFontLookup({});
        // Repeats the unregistering done in the custom id test, in case that test fails and
        // returns early. It also runs after tests that never registered the name.
        unregisterPostScriptFace(QStringLiteral("Comfortaa-Bold"));
    }

    void builtinFontsResolveToInstalledFaces_data()
    {
        QTest::addColumn<SignFont>("font");
        QTest::addColumn<QString>("family");
        QTest::addColumn<int>("minimumWeight");
        // The one row that asks for Black (900). The others are content with Bold (700) or
        // heavier.
        QTest::addRow("systemBold") << SignFont::systemBold << "Roboto" << int(QFont::Black);
        QTest::addRow("condensed") << SignFont::condensed << "Roboto Condensed" << int(QFont::Bold);
        QTest::addRow("rounded") << SignFont::rounded << "Comfortaa" << int(QFont::Bold);
        QTest::addRow("monospaced") << SignFont::monospaced << "DejaVu Sans Mono" << int(QFont::Bold);
        QTest::addRow("serif") << SignFont::serif << "Noto Serif" << int(QFont::Bold);
        QTest::addRow("slab") << SignFont::slab << "Roboto Slab" << int(QFont::Bold);
    }

    void builtinFontsResolveToInstalledFaces()
    {
        QFETCH(SignFont, font);
        QFETCH(QString, family);
        QFETCH(int, minimumWeight);
        const QFont f = builtinFont(font, 30);
        const QFontInfo info(f);
        QCOMPARE(info.family(), family);
        // A lower bound, since the installed face may be heavier than requested. The real weight
        // is printed on failure.
        QVERIFY2(info.weight() >= minimumWeight, qPrintable(QString::number(info.weight())));
        QCOMPARE(f.pointSizeF(), 30.0);
    }

    void builtinFontsAreDistinctAndMonospacedIsFixedPitch()
    {
        QSet<QString> faces;
        for (const SignFont font : allCases<SignFont>()) {
            const QFontInfo info(builtinFont(font, 20));
            // The style name is part of the key, so two fonts of one family still count as
            // distinct when their styles differ.
            faces.insert(info.family() + QLatin1Char('/') + info.styleName());
        }
        // One face for each built-in font. Adding a case to SignFont means raising this number.
        QCOMPARE(faces.size(), 6);
        const QFontMetricsF mono(builtinFont(SignFont::monospaced, 20));
        QCOMPARE(mono.horizontalAdvance(QStringLiteral("iiii")), mono.horizontalAdvance(QStringLiteral("WWWW")));
    }

    void degenerateSizesStillGiveAFont()
    {
        // NaN needs its own entry: it compares false with everything, so a check such as size <= 0
        // would let it through.
        for (const double size : { 0.0, -5.0, std::numeric_limits<double>::quiet_NaN() }) {
            const QFont f = builtinFont(SignFont::serif, size);
            QVERIFY(f.pointSizeF() > 0);
        }
    }

    void cjkFallbacksCoverTheirScripts_data()
    {
        QTest::addColumn<FontResolver::CJKScript>("script");
        QTest::addColumn<QString>("family");
        QTest::addColumn<uint>("scalar");
        QTest::addRow("han") << FontResolver::CJKScript::han << "Noto Sans CJK SC" << uint(0x6B22);
        QTest::addRow("kana") << FontResolver::CJKScript::kana << "Noto Sans CJK JP" << uint(0x3053);
        QTest::addRow("hangul") << FontResolver::CJKScript::hangul << "Noto Sans CJK KR" << uint(0xC548);
    }

    void cjkFallbacksCoverTheirScripts()
    {
        QFETCH(FontResolver::CJKScript, script);
        QFETCH(QString, family);
        QFETCH(uint, scalar);
        const std::optional<QFont> f = cjkFont(script, 24);
        QVERIFY(f);
        // Han characters are found in all three regional families, so glyph coverage alone would
        // not show that the right one was picked for the script.
        QCOMPARE(QFontInfo(*f).family(), family);
        QVERIFY(QFontInfo(*f).weight() >= QFont::Bold);
        QVERIFY(QFontMetricsF(*f).inFontUcs4(scalar));
    }

    void customFontIdResolvesThroughTheLookupAndRegisteredFaces()
    {
        const int added = QFontDatabase::addApplicationFont(
            QStringLiteral("/usr/share/fonts/truetype/comfortaa/Comfortaa-Bold.ttf"));
        // addApplicationFont returns -1 when it can't load the file.
        QVERIFY(added >= 0);
        const QString family = QFontDatabase::applicationFontFamilies(added).value(0);
        // GHOST is known to the lookup, but its PostScript name is never registered, so it gets
        // through the first step and stops at the second.
        CustomFontLookup::replaceFontLookup({ { QStringLiteral("1A2B"), QStringLiteral("Comfortaa-Bold") },
            { QStringLiteral("GHOST"), QStringLiteral("NoSuchFace-Black") } });

        // The lookup knows the id but no face is registered for its PostScript name yet.
        QVERIFY(!fontForCustomID(QStringLiteral("1A2B"), 20));

        // Loading the font into Qt was not enough. This call ties the PostScript name to a family
        // and style, and the id resolves from here on.
        registerPostScriptFace(QStringLiteral("Comfortaa-Bold"), family, QStringLiteral("Bold"));
        const std::optional<QFont> f = fontForCustomID(QStringLiteral("1A2B"), 20);
        QVERIFY(f);
        QCOMPARE(QFontInfo(*f).family(), family);
        QCOMPARE(f->pointSizeF(), 20.0);

        QVERIFY(!fontForCustomID(std::nullopt, 20));
        QVERIFY(!fontForCustomID(QString(), 20));
        // The lookup is case-sensitive: "1A2B" is listed, "1a2b" is not.
        QVERIFY(!fontForCustomID(QStringLiteral("1a2b"), 20));
        QVERIFY(!fontForCustomID(QStringLiteral("UNKNOWN"), 20));
        QVERIFY(!fontForCustomID(QStringLiteral("GHOST"), 20));

        // The font is still loaded in Qt at this point, so the id stops resolving because of the
        // missing registration alone.
        unregisterPostScriptFace(QStringLiteral("Comfortaa-Bold"));
        QVERIFY(!fontForCustomID(QStringLiteral("1A2B"), 20));
        QFontDatabase::removeApplicationFont(added);
    }

    void forDeviceGivesTheSamePixelSizeAtAnyResolution()
    {
        QImage at72(10, 10, QImage::Format_ARGB32_Premultiplied);
        // 2835 dots per metre × 0.0254 is about 72 dpi, and 5669 below is about 144 dpi.
        at72.setDotsPerMeterX(2835);
        at72.setDotsPerMeterY(2835);
        // The copy shares its pixels with at72 until it is changed, so the setters below leave
        // at72 as it was.
        QImage at144 = at72;
        at144.setDotsPerMeterX(5669);
        at144.setDotsPerMeterY(5669);
        const QFont base = builtinFont(SignFont::serif, 12);
        const QFontMetricsF m72(FontResolver::forDevice(base, 40, &at72), &at72);
        const QFontMetricsF m144(FontResolver::forDevice(base, 40, &at144), &at144);
        // A size taken as 40 points would be about 40 pixels on the first image and 80 on the
        // second. The tolerance leaves room for rounding.
        QVERIFY(std::abs(m72.height() - m144.height()) < 0.5);
        QVERIFY(
            std::abs(m72.horizontalAdvance(QStringLiteral("Tavio")) - m144.horizontalAdvance(QStringLiteral("Tavio")))
            < 1);
        // Ascent and descent together exceed the nominal 40 pixels, hence a range. It also catches
        // both fonts being wrong by the same factor.
        QVERIFY(m72.height() > 40 && m72.height() < 70);
    }
};

QTEST_MAIN(TestFontResolver)
#include "tst_fontresolver.moc"

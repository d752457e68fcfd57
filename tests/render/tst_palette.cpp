/*
 * Compares palette colours with values worked out from each palette's formula, first as a function
 * of height y and time t through paletteColor, then per character through characterColor. Expected
 * colours are written as the terms of the formula so that a changed constant shows up in the
 * matching row. The comparison allows for rounding, and one further case runs over all palettes to
 * see that each except solid changes with time.
 */
#include "palette.h"

#include <QTest>

#include <cmath>

namespace {

bool near(const QColor& a, const QColor& b)
{
    // 0.004 is just above 1/255, so a channel may be off by one step of 8 bits but not by two.
    // Opacity is compared as well.
    return std::abs(a.redF() - b.redF()) < 0.004 && std::abs(a.greenF() - b.greenF()) < 0.004
        && std::abs(a.blueF() - b.blueF()) < 0.004 && std::abs(a.alphaF() - b.alphaF()) < 0.004;
}

QString describe(const QColor& c)
{
    return QStringLiteral("(%1, %2, %3, %4)").arg(c.redF()).arg(c.greenF()).arg(c.blueF()).arg(c.alphaF());
}

} // namespace

class TestPalette : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void bandColours_data()
    {
        QTest::addColumn<TextPalette>("palette");
        QTest::addColumn<double>("y");
        QTest::addColumn<double>("t");
        QTest::addColumn<QColor>("expected");
        const auto rgb = [](double r, double g, double b) { return QColor::fromRgbF(float(r), float(g), float(b)); };
        // Hue runs from 0 to 1 here, not in degrees, so wrapping means dropping the whole part.
        const auto hsb = [](double h, double s, double v) { return QColor::fromHsvF(float(h), float(s), float(v)); };
        QTest::addRow("solid keeps the colour and its opacity")
            << TextPalette::solid << 0.3 << 5.0 << QColor::fromRgbF(0.2f, 0.4f, 0.6f, 0.5f);
        QTest::addRow("rainbow starts red") << TextPalette::rainbow << 0.0 << 0.0 << hsb(0, 0.95, 1);
        // The hue is y + 0.12 t: 0.25 + 0.12 x 2.5 = 0.55. In the next row it is -0.12, which must
        // wrap up to 0.88.
        QTest::addRow("rainbow moves with time") << TextPalette::rainbow << 0.25 << 2.5 << hsb(0.55, 0.95, 1);
        QTest::addRow("rainbow before the epoch wraps") << TextPalette::rainbow << 0.0 << -1.0 << hsb(0.88, 0.95, 1);
        QTest::addRow("crystal") << TextPalette::crystal << 0.0 << 0.0 << hsb(0.48, 0.575, 0.925);
        // The heat is 1 - 0.35 y + 0.25 (0.45 sin(...) + 0.55). At the top it comes to 1.1375 and
        // is held at 1; at the bottom it is 0.7875, within range.
        QTest::addRow("fire top is clamped") << TextPalette::fire << 0.0 << 0.0 << rgb(1, 0.8, 0.02);
        QTest::addRow("fire bottom") << TextPalette::fire << 1.0 << 0.0
                                     << rgb(1, 0.15 + 0.65 * 0.7875, 0.02 + 0.12 * 0.2125);
        QTest::addRow("ice") << TextPalette::ice << 0.0 << 0.0 << rgb(0.75, 0.925, 1);
        // This t makes the sine of 4.2 t equal to -1, so brightness falls to 0.65 - 0.35 = 0.3.
        QTest::addRow("neon at its darkest") << TextPalette::neon << 0.0 << (3 * M_PI / 2) / 4.2 << hsb(0.78, 1, 0.3);
        // 0.78 + 0.15 x 1.5 = 1.005, which wraps to 0.005.
        QTest::addRow("neon wraps its hue") << TextPalette::neon << 1.5 << 0.0 << hsb(0.005, 1, 0.65);
        QTest::addRow("gold") << TextPalette::gold << 0.0 << 0.0 << rgb(1, 0.82, 0.275);
    }

    void bandColours()
    {
        QFETCH(TextPalette, palette);
        QFETCH(double, y);
        QFETCH(double, t);
        QFETCH(QColor, expected);
        // The half-transparent colour passed in shows through only for solid; the other rows
        // expect full opacity.
        const QColor got = paletteColor(palette, SignColor { 0.2, 0.4, 0.6, 0.5 }, y, t);
        QVERIFY2(near(got, expected), qPrintable(describe(got) + QStringLiteral(" vs ") + describe(expected)));
    }

    void everyPaletteMovesWithTimeExceptSolid()
    {
        for (const TextPalette palette : allCases<TextPalette>()) {
            bool moved = false;
            // Several moments are tried because a palette may stand still between two of them, as
            // fire does where it is clamped. Solid never sets moved, so it is checked at every
            // step.
            for (double t = 0; t < 3 && !moved; t += 0.37)
                moved
                    = paletteColor(palette, SignColor {}, 0.4, t) != paletteColor(palette, SignColor {}, 0.4, t + 0.2);
            if (palette == TextPalette::solid)
                QVERIFY(!moved);
            else
                QVERIFY2(moved, rawString(palette).data());
        }
    }

    // A character takes its height from i / n and most palettes here add a term that grows with i.
    void characterColoursAddTheirIndexTerms_data()
    {
        QTest::addColumn<TextPalette>("palette");
        QTest::addColumn<int>("i");
        QTest::addColumn<int>("n");
        QTest::addColumn<QColor>("expected");
        // Character 5 of 10 lies at y = 0.5; the index adds 5 x 0.01, giving the hue 0.55.
        QTest::addRow("rainbow") << TextPalette::rainbow << 5 << 10 << QColor::fromHsvF(0.55f, 0.95f, 1.0f);
        // Character 3 of 4 lies at y = 0.75 and the index adds 0.4 x 3 inside the sine. The heat
        // comes to about 0.98, just under the clamp, so the index term stays visible.
        const double v = 1 - 0.35 * 0.75 + 0.25 * (0.45 * std::sin(0.4 * 3) + 0.55);
        QTest::addRow("fire") << TextPalette::fire << 3 << 4
                              << QColor::fromRgbF(1.0f, float(0.15 + 0.65 * v), float(0.02 + 0.12 * (1 - v)));
        QTest::addRow("ice") << TextPalette::ice << 1 << 2
                             << QColor::fromRgbF(float(0.55 + 0.4 * (0.5 * std::sin(0.2 + 3) + 0.5)),
                                    float(0.85 + 0.15 * (0.5 * std::sin(0.2 + 3) + 0.5)), 1.0f);
        QTest::addRow("gold") << TextPalette::gold << 1 << 3
                              << QColor::fromRgbF(1.0f, float(0.72 + 0.2 * (0.5 * std::sin(0.15 + M_PI) + 0.5)),
                                     float(0.15 + 0.25 * (0.5 * std::sin(0.15 + M_PI) + 0.5)));
        QTest::addRow("neon has no index term")
            << TextPalette::neon << 3 << 4 << paletteColor(TextPalette::neon, SignColor {}, 0.75, 0);
        // Index 0 adds nothing, and a count of 1 is valid, so the colour equals the band colour at
        // the top.
        QTest::addRow("one character") << TextPalette::crystal << 0 << 1
                                       << paletteColor(TextPalette::crystal, SignColor {}, 0, 0);
    }

    void characterColoursAddTheirIndexTerms()
    {
        QFETCH(TextPalette, palette);
        QFETCH(int, i);
        QFETCH(int, n);
        QFETCH(QColor, expected);
        const QColor got = characterColor(palette, SignColor {}, i, n, 0);
        QVERIFY2(near(got, expected), qPrintable(describe(got) + QStringLiteral(" vs ") + describe(expected)));
    }
};

QTEST_MAIN(TestPalette)
#include "tst_palette.moc"

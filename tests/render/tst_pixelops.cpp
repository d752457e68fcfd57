/*
 * Compares the PixelOps row kernels with what QPainter draws for the same job. Seeded random
 * images are the input, byRows() runs a kernel over a copy of one, scan line by scan line, and
 * QPainter produces the expected image. Blending and darkening must agree exactly, fading to
 * within one step, and frac() is checked against a small table.
 */
#include "imagediff.h"
#include "pixelops.h"

#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QTest>

namespace {

constexpr int side = 64;

// Premultiplied pixels of every opacity, including clear and opaque ones.
QImage randomPremultiplied(quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(side, side, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < side; ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < side; ++x) {
            // The pick is 0 to 7, so clear and opaque pixels each get an eighth of the draws on
            // top of their share of the even spread over 0 to 255. Left to that spread alone, each
            // would be about one pixel in 256.
            const int pick = int(random.bounded(8));
            const int a = pick == 0 ? 0 : pick == 1 ? 255 : int(random.bounded(256));
            line[x] = qPremultiply(qRgba(int(random.bounded(256)), int(random.bounded(256)), int(random.bounded(256)), a));
        }
    }
    return image;
}

template <typename F>
QImage byRows(QImage image, F&& row)
{
    // The image came in by value and scanLine() detaches it, so the caller's target stays as it
    // was and can serve for the expected picture too.
    for (int y = 0; y < image.height(); ++y)
        row(reinterpret_cast<uint32_t*>(image.scanLine(y)), y);
    return image;
}

} // namespace

class TestPixelOps : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void blendRowIsSourceOver()
    {
        const QImage target = randomPremultiplied(1);
        const QImage source = randomPremultiplied(2);
        QImage expected = target;
        QPainter p(&expected);
        p.drawImage(0, 0, source);
        p.end();
        const QImage actual = byRows(target, [&](uint32_t* row, int y) {
            PixelOps::blendRow(row, reinterpret_cast<const uint32_t*>(source.constScanLine(y)), side);
        });
        QCOMPARE(actual, expected);
    }

    void fadeRowIsDrawingAtAnOpacity_data()
    {
        QTest::addColumn<int>("alpha");
        for (const int a : {0, 1, 77, 128, 254, 255})
            QTest::addRow("%d", a) << a;
    }
    void fadeRowIsDrawingAtAnOpacity()
    {
        QFETCH(int, alpha);
        const QImage source = randomPremultiplied(3);
        QImage expected(side, side, QImage::Format_ARGB32_Premultiplied);
        expected.fill(Qt::transparent);
        QPainter p(&expected);
        p.setOpacity(alpha / 255.0);
        p.drawImage(0, 0, source);
        p.end();
        const QImage actual = byRows(source, [&](uint32_t* row, int) { PixelOps::fadeRow(row, side, uint32_t(alpha)); });
        // QPainter's opacity works in 256ths, the kernel in 255ths: a step apart at most.
        const ImageDifference d = imageDifference(actual, expected);
        QVERIFY2(d.largest <= 1, qPrintable(QStringLiteral("largest %1, mean %2").arg(d.largest).arg(d.mean())));
    }

    void darkenRowIsBlackAtEachOpacity()
    {
        const QImage target = randomPremultiplied(4);
        // Only the alpha channel survives this conversion, so the mask holds clear and opaque
        // values as well as those between.
        QImage alpha = randomPremultiplied(5).convertToFormat(QImage::Format_Alpha8);
        QImage black(side, side, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < side; ++y) {
            for (int x = 0; x < side; ++x)
                black.setPixel(x, y, qRgba(0, 0, 0, alpha.constScanLine(y)[x]));
        }
        QImage expected = target;
        QPainter p(&expected);
        p.drawImage(0, 0, black);
        p.end();
        const QImage actual = byRows(target, [&](uint32_t* row, int y) { PixelOps::darkenRow(row, alpha.constScanLine(y), side); });
        QCOMPARE(actual, expected);
    }

    void frac_data()
    {
        QTest::addColumn<double>("v");
        QTest::addColumn<double>("expected");
        QTest::addRow("positive") << 2.25 << 0.25;
        // The fraction counts up from the next lower whole number: -0.25 lies 0.75 above -1, where
        // cutting toward zero would leave -0.25.
        QTest::addRow("negative") << -0.25 << 0.75;
        QTest::addRow("whole") << -3.0 << 0.0;
    }
    void frac()
    {
        QFETCH(double, v);
        QFETCH(double, expected);
        QCOMPARE(PixelOps::frac(v), expected);
    }
};

QTEST_MAIN(TestPixelOps)
#include "tst_pixelops.moc"

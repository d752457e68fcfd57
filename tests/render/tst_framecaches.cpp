/*
 * Checks that the renderer's caches stay within their limits and that they do not alter what is
 * drawn. The first tests work on the parts: eviction order in LruCache, a CacheBudget shared by
 * two caches, the budget's size and a scratch picture that shrinks again. The last one draws pairs
 * of looks through a used FrameCaches and through a new one and expects identical images. Each
 * test creates its own caches, so no cached entry passes from one test to another.
 */
#include "framecaches.h"
#include "ledrenderer.h"

#include <QBuffer>
#include <QTest>

#include <functional>

// Declared before the table uses it: the table columns instantiate its meta type.
Q_DECLARE_METATYPE(LEDRenderer)

namespace {

// Encodes a small one-colour picture in memory. Two colours give pictures of the same size with
// different bytes, so a cache that told them apart by size alone would return the wrong one.
QByteArray png(QColor colour)
{
    QImage image(16, 16, QImage::Format_ARGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

using Change = std::function<void(LEDRenderer&)>;

} // namespace

class TestFrameCaches : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void lruKeepsTheRecentlyUsed()
    {
        // With no budget attached, the entry limit of 3 alone decides when something is evicted.
        LruCache<int, QString> cache(3, nullptr);
        cache.insert(1, QStringLiteral("one"), 10);
        cache.insert(2, QStringLiteral("two"), 10);
        cache.insert(3, QStringLiteral("three"), 10);
        QVERIFY(cache.find(1)); // 1 is now the most recent, 2 the least
        cache.insert(4, QStringLiteral("four"), 10);
        QVERIFY(!cache.find(2));
        QCOMPARE(*cache.find(1), QStringLiteral("one"));
        QCOMPARE(cache.count(), 3);
        QCOMPARE(cache.bytes(), 30);
        // Inserting an existing key replaces its value and its cost: 30 - 10 + 5 = 25. Adding the
        // new cost without removing the old would give 35.
        cache.insert(1, QStringLiteral("uno"), 5);
        QCOMPARE(*cache.find(1), QStringLiteral("uno"));
        QCOMPARE(cache.bytes(), 25);
    }

    // The oldest entry of any kind goes first, and the one just made always stays.
    void oneBudgetAcrossKinds()
    {
        // Declared before the caches that receive its address, so it is destroyed after them.
        CacheBudget budget(100);
        LruCache<int, int> a(10, &budget);
        LruCache<QString, int> b(10, &budget);
        a.insert(1, 1, 40);
        b.insert(QStringLiteral("x"), 2, 40);
        a.insert(2, 3, 10);
        QVERIFY(a.find(1)); // b's "x" is now the oldest
        // The total would reach 40 + 40 + 10 + 30 = 120, over the limit of 100. Dropping "x"
        // brings it to 80, although the insertion that caused it came from the same cache.
        b.insert(QStringLiteral("y"), 4, 30);
        QVERIFY(!b.find(QStringLiteral("x")));
        QVERIFY(a.find(1) && a.find(2) && b.find(QStringLiteral("y")));
        QVERIFY(budget.bytes() <= 100);
        // This entry exceeds the whole budget by itself. Everything else in both caches is
        // dropped, yet the entry stays, because the caller is about to use it; bytes may therefore
        // exceed the limit after such an insertion.
        b.insert(QStringLiteral("huge"), 5, 500);
        QVERIFY(b.find(QStringLiteral("huge")));
        QCOMPARE(a.count(), 0);
        QCOMPARE(b.count(), 1);
    }

    void budgetFollowsThePixelRatio()
    {
        // The budget grows with the square of the ratio, as pixel counts do: 96 MiB x 1.5 x 1.5 =
        // 216 MiB. At ratio 3 that would be 864, so the cap of 256 applies.
        QCOMPARE(FrameCaches::defaultBudget(1), qsizetype(96) << 20);
        QCOMPARE(FrameCaches::defaultBudget(1.5), qsizetype(216) << 20);
        QCOMPARE(FrameCaches::defaultBudget(3), qsizetype(256) << 20);
        FrameCaches caches;
        caches.fitDevicePixelRatio(1.5);
        QCOMPARE(caches.budgetBytes(), qsizetype(216) << 20);
        // Going back to a lower ratio keeps the larger budget.
        caches.fitDevicePixelRatio(1);
        QCOMPARE(caches.budgetBytes(), qsizetype(216) << 20);
    }

    // Frames of a 4K canvas and then only thumbnails: the scratch picture gives the 4K pixels back.
    void scratchShrinksWhenALargeCanvasGoes()
    {
        FrameCaches caches;
        (void)caches.hdGlow.atLeast({ 3840, 2160 });
        // Four bytes per pixel, about 33 MB, and the scratch picture counts towards the total of
        // the caches.
        QCOMPARE(caches.bytes(), qsizetype(3840) * 2160 * 4);
        // The shrinking may take several requests, but it must be complete within 200. Until then
        // each picture returned has to be at least as wide as asked.
        for (int i = 0; i < 200; ++i)
            QVERIFY(caches.hdGlow.atLeast({ 343, 160 }).width() >= 343);
        QCOMPARE(caches.hdGlow.bytes(), qsizetype(343) * 160 * 4);
        QCOMPARE(caches.bytes(), caches.hdGlow.bytes());
    }

    // Look A drawn first through one set of caches, then look B: every frame of B must be what B draws through
    // fresh caches. Each row changes one input that a cached layer, mask, sprite, picture or shaped text reads.
    void nothingLeaksFromOneLookToTheNext_data()
    {
        QTest::addColumn<LEDRenderer>("a");
        QTest::addColumn<LEDRenderer>("b");
        LEDRenderer base { SignLook::defaultLook(), std::nullopt, std::nullopt };
        base.look.text = QStringLiteral("Key test");
        base.look.glowing = true;
        base.look.shadow = true;
        base.look.backgroundStyle = BackgroundStyle::stars;
        base.look.frame = FrameStyle::neon;
        base.look.overlay = OverlayStyle::vignette;
        // Builds one row from copies of base, so rows cannot affect each other. baseChange goes
        // into both looks and change into b only, which leaves exactly one difference between
        // them. It is for inputs that need another setting before they matter.
        const auto pair = [&](const char* name, const Change& change, const Change& baseChange = {}) {
            LEDRenderer a = base;
            if (baseChange)
                baseChange(a);
            LEDRenderer b = a;
            change(b);
            QTest::addRow("%s", name) << a << b;
        };
        // The two texts have the same length and differ in one letter, so a key made from the
        // length would be caught.
        pair("text", [](LEDRenderer& r) { r.look.text = QStringLiteral("Key tost"); });
        pair("font", [](LEDRenderer& r) { r.look.font = SignFont::serif; });
        pair("size", [](LEDRenderer& r) { r.look.sizePercent = 130; });
        pair("text colour", [](LEDRenderer& r) { r.look.textColor = { 0.2, 0.9, 1, 1 }; });
        pair("text opacity", [](LEDRenderer& r) { r.look.textColor.opacity = 0.5; });
        pair("palette", [](LEDRenderer& r) { r.look.textPalette = TextPalette::fire; });
        pair(
            "bold", [](LEDRenderer& r) { r.look.bold = false; }, [](LEDRenderer& r) { r.look.mode = RenderMode::hd; });
        pair("outline", [](LEDRenderer& r) { r.look.outline = true; });
        pair("shadow", [](LEDRenderer& r) { r.look.shadow = false; });
        pair("glow", [](LEDRenderer& r) { r.look.glowing = false; });
        pair("sunlight", [](LEDRenderer& r) { r.look.sunlight = true; });
        pair("mode", [](LEDRenderer& r) { r.look.mode = RenderMode::hd; });
        pair("mirror", [](LEDRenderer& r) { r.look.mirror = true; });
        pair("flip", [](LEDRenderer& r) { r.look.flipVertical = true; });
        pair("scroll", [](LEDRenderer& r) { r.look.scroll = false; });
        pair("direction", [](LEDRenderer& r) { r.look.direction = ScrollDirection::topToBottom; });
        pair("speed", [](LEDRenderer& r) { r.look.speed = 0.9; });
        pair("pixel shape", [](LEDRenderer& r) { r.look.pixelShape = PixelShape::star; });
        pair("background colour", [](LEDRenderer& r) { r.look.backgroundColor = { 0.3, 0, 0, 1 }; });
        // Both looks get a light background first, so that dimming it has something to act on.
        pair(
            "background brightness", [](LEDRenderer& r) { r.look.backgroundBrightness = 0.4; },
            [](LEDRenderer& r) {
                r.look.backgroundColor = { 0.5, 0.5, 1, 1 };
            });
        pair("background style", [](LEDRenderer& r) { r.look.backgroundStyle = BackgroundStyle::grid; });
        pair("star wars", [](LEDRenderer& r) { r.look.backgroundStyle = BackgroundStyle::starWars; });
        pair(
            "star wars colour",
            [](LEDRenderer& r) {
                r.look.backgroundColor = { 0, 0, 0.3, 1 };
            },
            [](LEDRenderer& r) { r.look.backgroundStyle = BackgroundStyle::starWars; });
        pair("background motion", [](LEDRenderer& r) { r.look.backgroundMotion = BackgroundMotion::floatingBlobs; });
        pair("frame", [](LEDRenderer& r) { r.look.frame = FrameStyle::rainbow; });
        // Taking the overlay away leaves the frame as the decoration that has to react to the new
        // text colour.
        pair(
            "frame colour",
            [](LEDRenderer& r) {
                r.look.textColor = { 1, 0, 1, 1 };
            },
            [](LEDRenderer& r) { r.look.overlay = OverlayStyle::none; });
        pair("overlay", [](LEDRenderer& r) { r.look.overlay = OverlayStyle::scanlines; });
        pair(
            "overlay colour",
            [](LEDRenderer& r) {
                r.look.textColor = { 0, 1, 0, 1 };
            },
            [](LEDRenderer& r) { r.look.overlay = OverlayStyle::softGlow; });
        pair("blinking", [](LEDRenderer& r) { r.look.blinking = true; });
        pair(
            "background picture", [](LEDRenderer& r) { r.backgroundImageData = png(Qt::blue); },
            [](LEDRenderer& r) { r.backgroundImageData = png(Qt::red); });
        pair(
            "overlay picture", [](LEDRenderer& r) { r.overlayImageData = png(Qt::green); },
            [](LEDRenderer& r) { r.overlayImageData = png(Qt::white); });
        pair(
            "HD text", [](LEDRenderer& r) { r.look.text = QStringLiteral("Other"); },
            [](LEDRenderer& r) {
                r.look.mode = RenderMode::hd;
                r.look.textPalette = TextPalette::rainbow;
            });
    }
    void nothingLeaksFromOneLookToTheNext()
    {
        QFETCH(LEDRenderer, a);
        QFETCH(LEDRenderer, b);
        // Kept across all three times, so from the second one on it also holds entries from
        // earlier frames of both looks.
        FrameCaches used;
        for (const double t : { 790000000.0, 790000000.45, 790000001.3 }) {
            (void)renderFrame(used, a, { 240, 110 }, 1.5, t, 0);
            // A is drawn just before B at the same size and time, so an entry whose key misses the
            // changed input would be found again and show A's content here.
            const QImage afterA = renderFrame(used, b, { 240, 110 }, 1.5, t, 0);
            FrameCaches fresh;
            const QImage alone = renderFrame(fresh, b, { 240, 110 }, 1.5, t, 0);
            // The images must match exactly, pixel for pixel; a tolerance could hide a small leak,
            // such as a slightly different colour.
            QVERIFY2(afterA == alone, qPrintable(QStringLiteral("t = %1").arg(t, 0, 'f', 2)));
        }
    }
};

// These tests render text, and Qt's fonts need a QGuiApplication, so the guiless main would not
// do.
QTEST_MAIN(TestFrameCaches)
#include "tst_framecaches.moc"

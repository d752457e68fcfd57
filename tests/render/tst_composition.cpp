/*
 * Renders signs to images with known looks, sizes and times, then measures the pixels to check how
 * base colour, text, frame, overlay and pictures are put together. Most tests build a look with
 * plainLook, draw it through frame, and read the result by counting or bounding the pure green
 * text pixels. Others compare two whole images, or set the measured extent against the geometry
 * that textAreaRect and Motion compute. Time is passed in, so a blink, drift or scroll position
 * can be picked exactly. The frame layer cache and the picture cache outlive a single render, so
 * both are emptied before every test and data row.
 */
#include "imagediff.h"
#include "ledrenderer.h"
#include "motion.h"
#include "picturecache.h"
#include "pixelmask.h"

#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <QTest>

#include <cmath>
#include <optional>

namespace {

constexpr double hiddenBlinkTime = 0.5; // inside a blink's hidden 0.4 s

// Fields other than text and colour keep the values of defaultLook, so a test that depends on
// scrolling, blinking or a frame style sets that field itself.
SignLook plainLook(const QString& text = QStringLiteral("Hi"))
{
    SignLook look = SignLook::defaultLook();
    look.text = text;
    look.textColor = { 0, 1, 0, 1 }; // pure green on black: text pixels are easy to tell apart
    return look;
}

// Size and inset are in points; the image has size times scale pixels. Time comes before scale
// here but after it in renderFrame, so the two are easy to swap. An overlay or background left out
// is nullopt, which is a different input from an empty byte array.
QImage frame(const SignLook& look, QSize size, double t, double scale = 1, double inset = 0,
    std::optional<QByteArray> overlay = {}, std::optional<QByteArray> background = {})
{
    return renderFrame(LEDRenderer { look, std::move(overlay), std::move(background) }, size, scale, t, inset);
}

// The limits leave room for dots drawn a little dimmer than full green, while black, white, red
// and blue all fail. Faint edge pixels with green of 90 or less do not count, so measured extents
// can fall slightly inside the drawn shape.
bool isTextPixel(QRgb c)
{
    return qGreen(c) > 90 && qRed(c) < 60 && qBlue(c) < 60;
}

// The bounding box of the text's pixels, in points; empty when no text pixel is lit.
QRectF litExtent(const QImage& image, double scale = 1)
{
    // The starting values are inverted so that the first lit pixel sets all four edges; right
    // still at -1 afterwards means that none was found.
    int left = image.width(), top = image.height(), right = -1, bottom = -1;
    for (int y = 0; y < image.height(); ++y) {
        // Reading the line as QRgb is valid only for an image with 32 bits per pixel.
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            if (isTextPixel(line[x])) {
                left = std::min(left, x);
                right = std::max(right, x);
                top = std::min(top, y);
                bottom = std::max(bottom, y);
            }
        }
    }
    if (right < 0)
        return {};
    // right and bottom are the last lit pixels, hence the + 1. Lit columns 10 to 19 at scale 2
    // give a left edge of 5 and a width of 10 / 2 = 5 points.
    return QRectF(left / scale, top / scale, (right + 1 - left) / scale, (bottom + 1 - top) / scale);
}

// Counts device pixels, not points, so the same text gives about four times the count at scale 2.
int textPixelCount(const QImage& image)
{
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x)
            count += isTextPixel(image.pixel(x, y)) ? 1 : 0;
    }
    return count;
}

// The LED text block of `look` in a text area of `area` points, as the dot pitch rules size it.
QSizeF ledBlockSize(const SignLook& look, QSizeF area)
{
    // Empty text is measured as the placeholder, since that is what gets a width.
    const QString text = look.text.isEmpty() ? QStringLiteral("Type something") : look.text;
    const int rows = ledRowCount(look, classifyScript(text));
    const PixelMask& mask = maskFor(look, text, rows);
    const double p = look.sunlight ? 140 : std::clamp(look.sizePercent, 40.0, 200.0);
    // The share of the height runs from 0.25 at 40 percent to 0.98 at 200, and is capped to leave
    // 4 points free, though the cap never drops under 8. For a height of 100 at 40 percent: 100 x
    // 0.25 = 25, below the cap of 96, so 25 is shared among the rows.
    const double budget = std::min(area.height() * (0.25 + 0.73 * (p - 40) / 160), std::max(area.height() - 4, 8.0));
    // The floor of 1.5 points per dot can make the block taller than its budget when there are
    // many rows.
    const double pitch = std::max(budget / rows, 1.5);
    return { pitch * mask.width, pitch * rows };
}

// PNG is lossless, so colours come back from decoding exactly as they were filled in, and tests
// can compare them with exact values.
QByteArray pngOf(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

QByteArray solidPicture(QColor colour, QSize size = { 10, 10 })
{
    QImage image(size, QImage::Format_ARGB32);
    image.fill(colour);
    return pngOf(image);
}

// Left half red, right half blue, top row white: any mirroring of it shows.
QByteArray asymmetricPicture()
{
    QImage image(40, 20, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    QPainter p(&image);
    p.fillRect(0, 0, 20, 20, Qt::red);
    p.fillRect(0, 0, 40, 3, Qt::white);
    // Painting has to end before the image is encoded.
    p.end();
    return pngOf(image);
}

} // namespace

// Qt Test runs each private slot as a test. A slot whose name ends in _data is not a test itself:
// it supplies the rows for the slot of the same name, and QFETCH reads the columns by the names
// given there.
class TestComposition : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls this before every test function and again for each data row. Without it a row
    // could be served layers built by an earlier one, and the decode counts would not start from
    // zero.
    void init()
    {
        resetFrameLayerCache();
        PictureCache::reset();
    }

    void baseColour_data()
    {
        QTest::addColumn<SignColor>("colour");
        QTest::addColumn<double>("brightness");
        QTest::addColumn<bool>("sunlight");
        QTest::addColumn<QColor>("expected");
        // 255 x 0.5 = 127.5, which rounds to 128; the colour's own opacity of 0.2 would have given
        // a far darker red.
        QTest::addRow("own opacity ignored, brightness halves")
            << SignColor { 1, 0, 0, 0.2 } << 0.5 << false << QColor(128, 0, 0);
        // The floor of 5 percent gives 255 x 0.05 = 12.75, rounded to 13, so a lit background
        // never goes fully black through brightness alone.
        QTest::addRow("brightness 0 gives 5 percent") << SignColor { 1, 1, 1, 1 } << 0.0 << false << QColor(13, 13, 13);
        QTest::addRow("negative brightness gives 5 percent")
            << SignColor { 0, 1, 0, 1 } << -2.0 << false << QColor(0, 13, 0);
        QTest::addRow("brightness above 1 is 1") << SignColor { 0, 0, 1, 1 } << 3.0 << false << QColor(0, 0, 255);
        QTest::addRow("brightness not a number is 1")
            << SignColor { 0, 0, 1, 1 } << std::nan("") << false << QColor(0, 0, 255);
        // Sunlight overrides both the colour and the brightness: full white at 1.0 still ends up
        // black.
        QTest::addRow("sunlight is black") << SignColor { 1, 1, 1, 1 } << 1.0 << true << QColor(0, 0, 0);
    }
    void baseColour()
    {
        QFETCH(SignColor, colour);
        QFETCH(double, brightness);
        QFETCH(bool, sunlight);
        QFETCH(QColor, expected);
        SignLook look = plainLook();
        look.backgroundColor = colour;
        look.backgroundBrightness = brightness;
        look.sunlight = sunlight;
        const QImage image = frame(look, { 120, 60 }, 1);
        // A corner pixel lies outside the text area: only the base colour is there.
        QCOMPARE(image.pixelColor(1, 1), expected);
        // The opposite corner shows that the fill reaches the far edges too. The comparison
        // includes alpha, so the base must also be opaque.
        QCOMPARE(image.pixelColor(118, 58), expected);
    }

    void textAreaInsets_data()
    {
        QTest::addColumn<int>("frame");
        QTest::addColumn<double>("safeInset");
        QTest::addColumn<double>("inset");
        // The larger of the frame's own inset and the safe inset applies; the two are not added.
        // Here that is max(26, 10) = 26, and in the next row max(26, 40) = 40.
        QTest::addRow("retro keeps its 26 over a safe inset of 10") << int(FrameStyle::retro) << 10.0 << 26.0;
        QTest::addRow("a safe inset of 40 wins over retro") << int(FrameStyle::retro) << 40.0 << 40.0;
        QTest::addRow("none") << int(FrameStyle::none) << 0.0 << 4.0;
        // A safe inset that is not a number counts for nothing, which leaves the thin frame's own
        // 14.
        QTest::addRow("not-a-number safe inset") << int(FrameStyle::thin) << std::nan("") << 14.0;
        // Indexed by the numeric value of FrameStyle, so the order must follow the enum and a new
        // style needs its own entry. The loop below visits every style, with no safe inset.
        const int insets[] = { 4, 14, 18, 22, 18, 14, 14, 18, 22, 22, 22, 20, 26 };
        for (const FrameStyle f : allCases<FrameStyle>())
            QTest::addRow("frame %s", rawString(f).data()) << int(f) << 0.0 << double(insets[int(f)]);
    }
    void textAreaInsets()
    {
        QFETCH(int, frame);
        QFETCH(double, safeInset);
        QFETCH(double, inset);
        SignLook look = plainLook();
        look.frame = FrameStyle(frame);
        // The inset applies on all four sides: 26 on a 300 by 200 sign leaves a rectangle at (26,
        // 26) of 248 by 148.
        QCOMPARE(textAreaRect(look, 300, 200, safeInset), QRectF(inset, inset, 300 - 2 * inset, 200 - 2 * inset));
    }

    void textIsClippedToTheInsetArea()
    {
        SignLook look = plainLook(QStringLiteral("A long text that runs across the whole sign"));
        look.scroll = false; // wider than the area: starts at its left edge, cut at its right
        const QImage image = frame(look, { 300, 150 }, 2, 1, 40);
        const QRectF lit = litExtent(image);
        QVERIFY(!lit.isEmpty());
        // An inset of 40 on 300 by 150 leaves x from 40 to 260 and y from 40 to 110. The right and
        // bottom of the extent are the edges past the last lit pixel, so equality is still inside.
        QVERIFY(lit.left() >= 40 && lit.right() <= 260 && lit.top() >= 40 && lit.bottom() <= 110);
        QVERIFY(lit.right() > 255); // the text really reaches the cut
    }

    void scrollLawInRenderedFrames_data()
    {
        QTest::addColumn<int>("direction");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("resolved");
        using D = ScrollDirection;
        for (const D d : allCases<D>()) {
            // An explicit direction resolves to itself whatever the text. Auto is left out because
            // its result depends on the script, which the rows below cover.
            if (d != D::auto_)
                QTest::addRow("%s", rawString(d).data()) << int(d) << QStringLiteral("Hi") << int(d);
        }
        QTest::addRow("auto, English") << int(D::auto_) << QStringLiteral("Hi") << int(D::leftToRight);
        QTest::addRow("auto, Hebrew") << int(D::auto_) << QStringLiteral("שלום") << int(D::rightToLeft);
        // Digits carry no script of their own and are expected to travel like Hebrew, not like
        // English.
        QTest::addRow("auto, digits only") << int(D::auto_) << QStringLiteral("42") << int(D::rightToLeft);
    }
    // Compares three things: the position Motion computes, the place where the dots really appear,
    // and the direction named by the data row. Agreement with Motion alone would not notice a law
    // that runs the wrong way.
    void scrollLawInRenderedFrames()
    {
        QFETCH(int, direction);
        QFETCH(QString, text);
        QFETCH(int, resolved);
        const double scale = 2;
        const QSize canvas(300, 300);
        SignLook look = plainLook(text);
        look.direction = ScrollDirection(direction);
        // A slow speed and the smallest text size make it possible for the whole block to stay in
        // view for the 0.2 s between the two frames.
        look.speed = 0.25;
        look.sizePercent = 40;
        const QRectF area = textAreaRect(look, canvas.width(), canvas.height(), 0);
        const QSizeF block = ledBlockSize(look, area.size());
        const auto position = [&](double t) {
            return Motion::scrollPosition(block.width(), block.height(), area.width(), area.height(), t, look);
        };
        // Motion gives positions relative to the text area, so the area is moved to the origin
        // before the test.
        const auto inside
            = [&](double t) { return area.translated(-area.topLeft()).contains(QRectF(position(t), block)); };
        // Both moments need the whole block in view. A block cut at an edge would have a shortened
        // lit extent, and its corner would not move as far as the block does. The limit of 60 s
        // turns a search without a result into a failure instead of an endless loop.
        double t = 0;
        while (t < 60 && !(inside(t) && inside(t + 0.2)))
            t += 0.05;
        QVERIFY2(t < 60, "no moment with the whole block inside the area");

        // The extent is converted to points and shifted by the area's corner, which puts it in the
        // same coordinates as position(t).
        const QRectF first = litExtent(frame(look, canvas, t, scale), scale).translated(-area.topLeft());
        const QRectF second = litExtent(frame(look, canvas, t + 0.2, scale), scale).translated(-area.topLeft());
        QVERIFY(!first.isEmpty() && !second.isEmpty());
        // The lit dots lie inside the block the law placed, and move exactly as the law moves it.
        QVERIFY(QRectF(position(t), block).adjusted(-1, -1, 1, 1).contains(first));
        // The lit dots need not fill the block, so their corner may differ from the block's
        // corner; that offset is the same in both frames and cancels in the difference.
        const QPointF moved = second.topLeft() - first.topLeft();
        const QPointF expected = position(t + 0.2) - position(t);
        QVERIFY2(std::abs(moved.x() - expected.x()) <= 1 && std::abs(moved.y() - expected.y()) <= 1,
            qPrintable(QStringLiteral("moved (%1, %2), expected (%3, %4)")
                           .arg(moved.x())
                           .arg(moved.y())
                           .arg(expected.x())
                           .arg(expected.y())));
        // The direction of travel itself.
        const double travel = area.width() * 0.25 * 0.2;
        const double vertical = area.height() * 0.25 * 0.2;
        // y grows downwards, so travel to the top or to the left is negative, and adding the
        // expected distance should bring it near zero. The diagonals check only the signs, as
        // their exact distance was already compared with Motion above.
        switch (ScrollDirection(resolved)) {
        case ScrollDirection::leftToRight:
            QVERIFY(std::abs(moved.x() - travel) <= 1 && std::abs(moved.y()) <= 0.5);
            break;
        case ScrollDirection::rightToLeft:
            QVERIFY(std::abs(moved.x() + travel) <= 1 && std::abs(moved.y()) <= 0.5);
            break;
        case ScrollDirection::topToBottom:
            QVERIFY(std::abs(moved.y() - vertical) <= 1 && std::abs(moved.x()) <= 0.5);
            break;
        case ScrollDirection::bottomToTop:
            QVERIFY(std::abs(moved.y() + vertical) <= 1 && std::abs(moved.x()) <= 0.5);
            break;
        case ScrollDirection::topLeftToBottomRight:
            QVERIFY(moved.x() > 1 && moved.y() > 1);
            break;
        case ScrollDirection::topRightToBottomLeft:
            QVERIFY(moved.x() < -1 && moved.y() > 1);
            break;
        case ScrollDirection::auto_:
            QFAIL("auto is always resolved");
        }
    }

    // The count must be exactly zero, so even one dot showing over an edge at the start of a pass
    // fails.
    void passStartsJustOutsideTheArea()
    {
        // dist = c x s x t is a whole number of passes at t = 0: right-to-left text sits just beyond the right edge.
        SignLook look = plainLook();
        QCOMPARE(textPixelCount(frame(look, { 300, 100 }, 0)), 0);
        look.direction = ScrollDirection::leftToRight;
        QCOMPARE(textPixelCount(frame(look, { 300, 100 }, 0)), 0);
    }

    void blinkingHidesOnlyTheText_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addRow("led") << int(RenderMode::led);
        QTest::addRow("hd") << int(RenderMode::hd);
    }
    void blinkingHidesOnlyTheText()
    {
        QFETCH(int, mode);
        SignLook look = plainLook();
        look.mode = RenderMode(mode);
        // Scrolling text might be out of view at one of the times below and look as if it were
        // blinked away.
        look.scroll = false;
        look.blinking = true;
        look.frame = FrameStyle::thin;
        const QImage visible = frame(look, { 300, 120 }, 0.2);
        const QImage hidden = frame(look, { 300, 120 }, 0.6);
        QVERIFY(textPixelCount(visible) > 20);
        QCOMPARE(textPixelCount(hidden), 0);
        // At 0.8 s the next visible phase has begun, so the text comes back and does not just
        // vanish once.
        QVERIFY(textPixelCount(frame(look, { 300, 120 }, 0.8)) > 20);
        // The frame is there in both halves.
        QCOMPARE(visible.pixelColor(8, 60), hidden.pixelColor(8, 60));
        // Two black pixels would also be equal; the lightness shows that (8, 60), on the left edge
        // at mid height, really is frame.
        QVERIFY(hidden.pixelColor(8, 60).lightness() > 60);
    }

    void restingTextDrifts()
    {
        // At scale 4 a pixel is a quarter of a point, fine enough to measure a drift of 3 points
        // with a tolerance of 0.5.
        const double scale = 4;
        SignLook look = plainLook();
        look.scroll = false;
        const double later = M_PI / 0.7; // 0.35 t = pi / 2: sideways drift at its full 3 points
        const QRectF atZero = litExtent(frame(look, { 300, 120 }, 0, scale), scale);
        const QRectF atLater = litExtent(frame(look, { 300, 120 }, later, scale), scale);
        QVERIFY(!atZero.isEmpty());
        const QPointF moved = atLater.topLeft() - atZero.topLeft();
        // Taken as a difference because the drift at time 0 need not be zero in both directions.
        const QPointF expected = Motion::idleDrift(later, look) - Motion::idleDrift(0, look);
        QVERIFY(std::abs(moved.x() - expected.x()) <= 0.5);
        QVERIFY(std::abs(moved.y() - expected.y()) <= 0.5);
        // Resting text is centred in the area, give or take its drift.
        const QRectF area = textAreaRect(look, 300, 120, 0);
        QVERIFY(std::abs(atZero.center().x() - area.center().x()) < 8);
    }

    void mirrorAndFlipTurnTheText_data()
    {
        QTest::addColumn<bool>("mirror");
        QTest::addColumn<bool>("flip");
        QTest::addRow("mirror") << true << false;
        QTest::addRow("flip") << false << true;
        QTest::addRow("both: turned by 180 degrees") << true << true;
    }
    void mirrorAndFlipTurnTheText()
    {
        QFETCH(bool, mirror);
        QFETCH(bool, flip);
        // Neither letter is symmetric, so a missing or wrong turn changes the picture.
        SignLook look = plainLook(QStringLiteral("Lg"));
        look.scroll = false;
        // The sideways drift is about 2.9 points here. The whole plain image is mirrored for
        // comparison, so text turned in place with its drift left alone would sit nearly 6 points
        // off.
        const double t = 3.7;
        const QImage plain = frame(look, { 240, 120 }, t);
        look.mirror = mirror;
        look.flipVertical = flip;
        const QImage turned = frame(look, { 240, 120 }, t);
        const ImageDifference d = imageDifference(turned, plain.mirrored(mirror, flip));
        QVERIFY(textPixelCount(plain) > 20);
        QVERIFY(plain != turned);
        // Dots land on slightly different pixel fractions after turning, so the mean difference is
        // bounded instead of asking for equal images.
        QVERIFY2(d.mean() < 1.5, qPrintable(QString::number(d.mean())));
    }

    void mirrorAndFlipLeaveEverythingElseAlone()
    {
        SignLook look = plainLook();
        look.blinking = true; // the text is hidden, so only what must not turn is left
        look.frame = FrameStyle::rainbow;
        look.overlay = OverlayStyle::sparkle;
        look.backgroundStyle = BackgroundStyle::stripes;
        const QByteArray picture = asymmetricPicture();
        const QImage plain = frame(look, { 200, 100 }, hiddenBlinkTime, 1, 0, picture, picture);
        look.mirror = true;
        look.flipVertical = true;
        // Exact equality is possible because both frames use the same time, which fixes moving
        // decorations as well. The asymmetric picture serves as overlay and background, so turning
        // either one would show.
        QCOMPARE(frame(look, { 200, 100 }, hiddenBlinkTime, 1, 0, picture, picture), plain);
    }

    void overlayPictureSquare()
    {
        SignLook look = plainLook();
        look.blinking = true;
        const QImage image = frame(look, { 100, 100 }, hiddenBlinkTime, 1, 0, solidPicture(Qt::red));
        int left = 100, top = 100, right = -1, bottom = -1;
        for (int y = 0; y < 100; ++y) {
            for (int x = 0; x < 100; ++x) {
                if (qRed(image.pixel(x, y)) > 128) {
                    left = std::min(left, x);
                    right = std::max(right, x);
                    top = std::min(top, y);
                    bottom = std::max(bottom, y);
                }
            }
        }
        // A QRect made from two points includes both corners: lit pixels from 56 to 83 give a side
        // of 28. The 10 by 10 source is therefore enlarged, and the square ends 16 pixels before
        // the right and bottom edges.
        QCOMPARE(QRect(QPoint(left, top), QPoint(right, bottom)), QRect(56, 56, 28, 28));
        QCOMPARE(image.pixelColor(70, 70), QColor(Qt::red)); // full opacity
    }

    void backgroundPictureIsFaded()
    {
        SignLook look = plainLook();
        look.blinking = true;
        // The 7 by 3 picture has another shape than the canvas, so if it were fitted with bars,
        // one of the two corner pixels checked below would stay black. White at 0.35 gives 255 x
        // 0.35 = 89.
        const QImage image = frame(look, { 100, 60 }, hiddenBlinkTime, 1, 0, {}, solidPicture(Qt::white, { 7, 3 }));
        // White at 0.35 over black, stretched over the whole canvas.
        for (const QPoint p : { QPoint(0, 0), QPoint(50, 30), QPoint(99, 59) })
            QVERIFY(std::abs(qRed(image.pixel(p)) - 89) <= 1);
    }

    void undecodablePicturesAreSkipped()
    {
        SignLook look = plainLook();
        look.frame = FrameStyle::gold;
        const QImage clean = frame(look, { 120, 80 }, 2);
        const QByteArray junk("not a picture at all");
        QCOMPARE(frame(look, { 120, 80 }, 2, 1, 0, junk, junk), clean);
        // An empty array is a picture that is present but has no bytes, unlike the clean frame's
        // nullopt; both must draw the same.
        QCOMPARE(frame(look, { 120, 80 }, 2, 1, 0, QByteArray(), QByteArray()), clean);
    }

    void picturesAreDecodedOncePerBytes()
    {
        const QByteArray picture = solidPicture(Qt::red);
        const QByteArray junk("junk");
        const SignLook look = plainLook();
        for (int i = 0; i < 5; ++i)
            (void)frame(look, { 80, 80 }, i, 1, 0, picture, junk);
        // One decode for the red picture and one for the junk over five frames: a failed decode is
        // remembered too, and not tried again in each frame.
        QCOMPARE(PictureCache::decodeCount(), 2);
        // Equal bytes in another buffer are the same picture.
        (void)frame(look, { 80, 80 }, 1, 1, 0, QByteArray(picture.constData(), picture.size()));
        QCOMPARE(PictureCache::decodeCount(), 2);
    }

    // A phone photo larger than any canvas is decoded at most 4096 pixels on its long side, keeping its shape,
    // and still covers the whole canvas.
    void largePhotoIsDecodedAtItsDrawnSize()
    {
        QImage photo(6000, 4500, QImage::Format_RGB32);
        photo.fill(QColor(0, 0, 200));
        QPainter p(&photo);
        p.fillRect(0, 0, 3000, 4500, QColor(200, 0, 0));
        p.end();
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        QVERIFY(photo.save(&buffer, "PNG", 0));
        const QImage decoded = PictureCache::decoded(png);
        // The long side shrinks from 6000 to 4096 and the short one by the same factor: 4500 x
        // 4096 / 6000 = 3072.
        QCOMPARE(decoded.size(), QSize(4096, 3072));
        QCOMPARE(decoded.sizeInBytes(), qsizetype(4096) * 3072 * 4);
        // A space lights no dots, whereas empty text would bring up the placeholder over the
        // photo.
        SignLook look = plainLook(QStringLiteral(" "));
        const QImage image = frame(look, { 200, 100 }, 1, 1, 0, std::nullopt, png);
        // The background's 0.35 turns 200 into 70, hence the limit of 60. Red on the left and blue
        // on the right also show that both halves of the photo are on the canvas.
        QVERIFY(qRed(image.pixel(20, 50)) > 60 && qBlue(image.pixel(20, 50)) < 5);
        QVERIFY(qBlue(image.pixel(180, 50)) > 60 && qRed(image.pixel(180, 50)) < 5);
    }

    // A line break of any kind draws as one space, in both modes; the look's text itself is left alone.
    void lineBreaksDrawAsOneSpace_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("mode");
        // The carriage return and line feed pair counts as one break; replacing its characters one
        // by one would give two spaces and shift the second half of the text.
        const QList<std::pair<const char*, QString>> breaks { { "line feed", QStringLiteral("\n") },
            { "carriage return and line feed", QStringLiteral("\r\n") }, { "carriage return", QStringLiteral("\r") },
            { "line separator", QString(QChar(0x2028)) }, { "paragraph separator", QString(QChar(0x2029)) },
            { "next line", QString(QChar(0x85)) }, { "vertical tab", QStringLiteral("\v") },
            { "form feed", QStringLiteral("\f") } };
        for (const auto& [name, lineBreak] : breaks) {
            for (const RenderMode mode : { RenderMode::led, RenderMode::hd }) {
                QTest::addRow("%s, %s", name, mode == RenderMode::led ? "LED" : "HD")
                    << QStringLiteral("Line one") + lineBreak + QStringLiteral("Line two") << int(mode);
            }
        }
    }
    void lineBreaksDrawAsOneSpace()
    {
        QFETCH(QString, text);
        QFETCH(int, mode);
        SignLook broken = plainLook(text);
        broken.mode = RenderMode(mode);
        broken.scroll = false;
        SignLook spaced = broken;
        spaced.text = QStringLiteral("Line one Line two");
        const QImage a = frame(broken, { 600, 120 }, 3);
        const QImage b = frame(spaced, { 600, 120 }, 3);
        // Without lit text in the reference, two blank images would pass the comparison.
        QVERIFY(textPixelCount(b) > 0);
        QCOMPARE(a, b);
    }

    void smallAreaRule_data()
    {
        QTest::addColumn<int>("frame");
        QTest::addColumn<bool>("textDrawn");
        // On a height of 20 the inset of 4 leaves 20 - 8 = 12 points, while the thin frame's 14
        // would need 28 and leaves nothing.
        QTest::addRow("frame none: a 12-point area still has text") << int(FrameStyle::none) << true;
        QTest::addRow("frame thin: no area, decorations only") << int(FrameStyle::thin) << false;
    }
    void smallAreaRule()
    {
        QFETCH(int, frame);
        QFETCH(bool, textDrawn);
        SignLook look = plainLook(QStringLiteral("HHHHHHHHHHHHHHHHHHHHHHHH"));
        look.scroll = false;
        look.frame = FrameStyle(frame);
        look.overlay = OverlayStyle::softGlow;
        // The fetched variable frame hides the helper of the same name in this function, so
        // renderFrame is called directly, with scale 2 before time 1.
        const QImage image = ::renderFrame(LEDRenderer { look, {}, {} }, { 300, 20 }, 2, 1, 0);
        QCOMPARE(textPixelCount(image) > 0, textDrawn);
        QVERIFY(image.pixelColor(0, 0).green() > 0); // the overlay effect is there in both cases
    }

    void nothingDrawnOnAnEmptyCanvas()
    {
        QImage image(10, 10, QImage::Format_ARGB32_Premultiplied);
        image.fill(Qt::transparent);
        QPainter p(&image);
        LEDRenderer { plainLook(), {}, {} }.drawFrame(p, 1, 0, 10, 0);
        // The height is not a number here and the width is 0 in the call above; either must leave
        // the transparent image untouched.
        LEDRenderer { plainLook(), {}, {} }.drawFrame(p, 1, 10, std::nan(""), 0);
        p.end();
        QCOMPARE(qAlpha(image.pixel(5, 5)), 0);
        QVERIFY(renderFrame(LEDRenderer {}, QSize(0, 10), 1, 0, 0).isNull());
    }

    // The cached still layers against drawing every decoration straight from its definition.
    void cachedLayersMatchTheReference_data()
    {
        QTest::addColumn<SignLook>("look");
        QTest::addColumn<double>("scale");
        QTest::addColumn<int>("tolerance");
        QTest::addColumn<bool>("pictures");
        SignLook base = plainLook();
        base.blinking = true;
        base.textColor = { 0.9, 0.3, 0.6, 0.8 };
        for (const double scale : { 1.0, 1.5, 3.0 }) {
            for (const FrameStyle f : allCases<FrameStyle>()) {
                SignLook look = base;
                look.frame = f;
                // Cycles through the overlay values 0 to 4 as the frame changes, so overlays get
                // covered without a row for every pairing.
                look.overlay = OverlayStyle(int(f) % 5);
                QTest::addRow(
                    "frame %s, overlay %s, scale %g", rawString(f).data(), rawString(look.overlay).data(), scale)
                    << look << scale << 3 << false;
            }
            for (const BackgroundStyle s :
                { BackgroundStyle::stars, BackgroundStyle::grid, BackgroundStyle::stripes }) {
                SignLook look = base;
                look.backgroundStyle = s;
                look.backgroundColor = { 0.2, 0.4, 0.1, 1 };
                QTest::addRow("pattern %s, scale %g", rawString(s).data(), scale) << look << scale << 3 << false;
            }
            SignLook space = base;
            // The limit of 40 applies to single pixels; the mean stays under the same 0.25 as in
            // the other rows, so only few pixels may differ that much.
            space.backgroundStyle = BackgroundStyle::starWars;
            // Moving nebula bands are placed to the nearest device pixel: their soft rims may differ a little.
            QTest::addRow("starWars, scale %g", scale) << space << scale << 40 << false;
            // Pictures are laid on scaled once per canvas size.
            QTest::addRow("pictures, scale %g", scale) << base << scale << 3 << true;
        }
    }
    void cachedLayersMatchTheReference()
    {
        QFETCH(SignLook, look);
        QFETCH(double, scale);
        QFETCH(int, tolerance);
        QFETCH(bool, pictures);
        const QSize points(203, 117);
        LEDRenderer renderer { look, {}, {} };
        if (pictures) {
            renderer.overlayImageData = asymmetricPicture();
            renderer.backgroundImageData = asymmetricPicture();
        }
        // Rounds partial pixels up: at scale 1.5, 203 by 117 points become 305 by 176 pixels. The
        // sizesMatch check below fails if renderFrame rounds differently.
        QImage reference(
            QSize(int(std::ceil(203 * scale)), int(std::ceil(117 * scale))), QImage::Format_ARGB32_Premultiplied);
        reference.fill(Qt::transparent);
        QPainter p(&reference);
        p.scale(scale, scale);
        // The added 100 s moves animated decorations well past their start. It is a whole number
        // of 0.8 s blinks (125), so the text is still hidden.
        drawFrameUncached(renderer, p, 100 + hiddenBlinkTime, points.width(), points.height(), 0);
        p.end();
        // The caches were emptied by init, so this call has to build the layers and the next one
        // can reuse them.
        const QImage cached = renderFrame(renderer, points, scale, 100 + hiddenBlinkTime, 0);
        // The frame that built the layers and a frame that found them are the same picture.
        QCOMPARE(renderFrame(renderer, points, scale, 100 + hiddenBlinkTime, 0), cached);
        const ImageDifference d = imageDifference(cached, reference);
        QVERIFY(d.sizesMatch);
        QVERIFY2(d.largest <= tolerance && d.mean() < 0.25,
            qPrintable(QStringLiteral("largest %1, mean %2").arg(d.largest).arg(d.mean())));
    }
};

// Supplies main with the Qt application object that drawing text relies on. The moc include after
// it is needed because the Q_OBJECT class is defined in a source file, not a header.
QTEST_MAIN(TestComposition)
#include "tst_composition.moc"

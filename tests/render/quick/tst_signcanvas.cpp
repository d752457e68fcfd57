/*
 * Holds SignCanvas to the pictures LEDRenderer produces and counts how often it ticks, draws and
 * hands a frame over. For the pixel tests, lookOf() supplies a look, the canvas draws it,
 * renderFrame() draws the same look for the same time, and imageDifference() must find no
 * difference once overBlack() has made the reference opaque. The window tests put canvases into a
 * ShownWindow and compare composedFrames(), which counts drawing, with presentedFrames(), which
 * counts what reaches the screen. Tests with a _data twin run once per row, and main() chooses the
 * software backend before any window exists.
 */
#include "signcanvas.h"

#include "imagediff.h"
#include "ledrenderer.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QPainter>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>

#include <cmath>
#include <memory>

// Static QML modules: their types are registered only when something calls these.
void qml_register_types_Tavio_Model();
void qml_register_types_Tavio_Render();

namespace {

// Encodes a small red square as PNG in memory, so the tests need no picture files. Repeated calls
// give the same content, which lets a canvas and its reference renderer each take their own copy.
QByteArray picture()
{
    QImage image(4, 4, QImage::Format_ARGB32);
    image.fill(Qt::red);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// The test tables carry these as int and the tests cast them back, so a new kind needs a case in
// lookOf() and rows in the tables that should cover it.
enum class LookKind { plain, heavyLED, heavyHD, decorated, hdOutline, glowAtRest, bigGlowScrolling, clock };

SignLook lookOf(LookKind kind)
{
    SignLook look = SignLook::defaultLook();
    switch (kind) {
    case LookKind::plain:
        break;
    case LookKind::heavyLED:
    case LookKind::heavyHD:
        look.text = QStringLiteral("Heavy sign tonight!!");
        look.textPalette = TextPalette::rainbow;
        look.glowing = true;
        look.shadow = true;
        look.backgroundStyle = BackgroundStyle::starWars;
        look.backgroundMotion = BackgroundMotion::floatingBlobs;
        look.overlay = OverlayStyle::vignette;
        look.frame = FrameStyle::rainbow;
        // The two heavy kinds differ in nothing but the mode, so a failure in just one of them
        // points to that mode's drawing.
        look.mode = kind == LookKind::heavyHD ? RenderMode::hd : RenderMode::led;
        break;
    case LookKind::decorated:
        look.backgroundColor = SignColor { 0.1, 0.2, 0.6, 1 };
        look.overlay = OverlayStyle::vignette;
        look.frame = FrameStyle::neon;
        look.scroll = false;
        break;
    case LookKind::glowAtRest:
        look.glowing = true;
        look.shadow = true;
        look.scroll = false;
        look.frame = FrameStyle::neon;
        look.overlay = OverlayStyle::vignette;
        look.backgroundStyle = BackgroundStyle::grid;
        break;
    case LookKind::bigGlowScrolling:
        look.glowing = true;
        look.shadow = true;
        look.sizePercent = 200;
        look.direction = ScrollDirection::leftToRight;
        // Accents reach above the letters and descenders below them, which together with glow,
        // shadow and double size spreads the text over many rows. Pixels cut off at the edge of a
        // redrawn band would show up here.
        look.text = QStringLiteral("gjpqy ÅÉÎ");
        break;
    case LookKind::clock:
        look.text = QStringLiteral("{weekday} {time}");
        look.glowing = true;
        break;
    case LookKind::hdOutline:
        look.mode = RenderMode::hd;
        look.outline = true;
        look.text = QStringLiteral("Outlined");
        break;
    }
    return look;
}

// Blends the frame onto opaque black, which is what a see-through pixel looks like on the black
// window. Without this step the reference would keep its alpha and differ from a screen grab or an
// RGB32 frame.
QImage overBlack(const QImage& frame)
{
    QImage black(frame.size(), QImage::Format_RGB32);
    black.fill(Qt::black);
    QPainter p(&black);
    p.drawImage(0, 0, frame);
    // The painter has to let go of the image before it is returned.
    p.end();
    return black;
}

// A shown window whose content holds the canvases a test adds.
struct ShownWindow
{
    QQuickWindow window;

    explicit ShownWindow(QSize size)
    {
        // Matches overBlack(): wherever a canvas lets the window through, the grab and the
        // reference show the same colour.
        window.setColor(Qt::black);
        window.resize(size);
    }

    // The rectangle is in the coordinates of the parent, or of the window's content when no parent
    // is given. The look is set before the canvas is returned, so a canvas added before show() has
    // it from its first frame.
    SignCanvas* add(QRectF at, const SignLook& look, QQuickItem* parent = nullptr)
    {
        auto* canvas = new SignCanvas(parent ? parent : window.contentItem());
        canvas->setPosition(at.topLeft());
        canvas->setSize(at.size());
        canvas->setLook(look);
        return canvas;
    }

    // False means the window was not exposed in time; callers wrap this in QVERIFY, since waiting
    // for frames would be pointless then.
    bool show()
    {
        window.show();
        return QTest::qWaitForWindowExposed(&window);
    }
};

} // namespace

class TestSignCanvas : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void fieldsNotifyOnlyOnChange_data()
    {
        QTest::addColumn<QString>("field");
        QTest::addRow("look") << QStringLiteral("look");
        QTest::addRow("overlayImageData") << QStringLiteral("overlayImageData");
        QTest::addRow("backgroundImageData") << QStringLiteral("backgroundImageData");
        QTest::addRow("safeInset") << QStringLiteral("safeInset");
    }
    // Goes through the meta-object, so one body covers each property by name and also proves that
    // it is readable, writable and has a notify signal. The event loop does not run between the
    // checks, so the counted repaints come from the writes and not from the timeline.
    void fieldsNotifyOnlyOnChange()
    {
        QFETCH(QString, field);
        SignCanvas canvas;
        const QByteArray name = field.toLatin1();
        const int index = canvas.metaObject()->indexOfProperty(name.constData());
        QVERIFY(index >= 0);
        const QMetaProperty property = canvas.metaObject()->property(index);
        QSignalSpy changed(&canvas, property.notifySignal());
        QSignalSpy repaints(&canvas, &SignCanvas::repaintRequested);

        // Writing back the value just read must be silent.
        QVERIFY(property.write(&canvas, property.read(&canvas)));
        QCOMPARE(changed.count(), 0);
        QCOMPARE(repaints.count(), 0);

        QVariant other;
        if (field == QLatin1String("look")) {
            SignLook look = SignLook::defaultLook();
            look.text = QStringLiteral("Other");
            other = QVariant::fromValue(look);
        } else if (field == QLatin1String("safeInset")) {
            other = 12.5;
        } else {
            other = picture();
        }
        QVERIFY(property.write(&canvas, other));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(repaints.count(), 1);
        // The same value a second time must leave both counts at 1.
        QVERIFY(property.write(&canvas, other));
        QCOMPARE(changed.count(), 1);
        QCOMPARE(repaints.count(), 1);
    }

    // NaN is unequal to itself, so a setter that only compares old and new with != would notify on
    // both calls. The first call is a real change and accounts for the one signal.
    void notANumberInsetIsNoChangeTheSecondTime()
    {
        SignCanvas canvas;
        QSignalSpy changed(&canvas, &SignCanvas::safeInsetChanged);
        canvas.setSafeInset(std::nan(""));
        canvas.setSafeInset(std::nan(""));
        QCOMPARE(changed.count(), 1);
    }

    // The interval is in step with the look's mode: 50 at first, 33 in HD. The second setLook()
    // changes the text but not the mode, so the look changes while the interval signal must stay
    // at one.
    void frameIntervalFollowsTheMode()
    {
        SignCanvas canvas;
        QCOMPARE(canvas.frameInterval(), 50);
        QSignalSpy intervalChanged(&canvas, &SignCanvas::frameIntervalChanged);
        SignLook look = canvas.look();
        look.mode = RenderMode::hd;
        canvas.setLook(look);
        QCOMPARE(canvas.frameInterval(), 33);
        QCOMPARE(intervalChanged.count(), 1);
        look.text = QStringLiteral("still hd");
        canvas.setLook(look);
        QCOMPARE(intervalChanged.count(), 1);
    }

    // There is no window here, so the ticks must come without one being shown. At an interval of
    // 50 ms three ticks need about 150 ms, which leaves the timeout plenty of room on a slow
    // machine.
    void timelineKeepsRepainting()
    {
        SignCanvas canvas;
        QSignalSpy repaints(&canvas, &SignCanvas::repaintRequested);
        QTRY_VERIFY_WITH_TIMEOUT(repaints.count() >= 3, 2000);
    }

    void framesFollowSizeAndPixelRatio_data()
    {
        QTest::addColumn<QSizeF>("size");
        QTest::addColumn<double>("ratio");
        QTest::addColumn<QSize>("pixels");
        QTest::addRow("one to one") << QSizeF(120, 60) << 1.0 << QSize(120, 60);
        QTest::addRow("retina") << QSizeF(120, 60) << 2.0 << QSize(240, 120);
        // 101 x 1.5 is 151.5 and 33 x 1.5 is 49.5; the image gets a whole pixel for each part,
        // hence 152 by 50.
        QTest::addRow("fractional") << QSizeF(101, 33) << 1.5 << QSize(152, 50);
        // Two pixels wide at this ratio, yet still nothing: the limit applies to points, not to
        // pixels.
        QTest::addRow("one point wide draws nothing") << QSizeF(1, 60) << 2.0 << QSize();
        QTest::addRow("one point high draws nothing") << QSizeF(60, 1) << 1.0 << QSize();
    }
    void framesFollowSizeAndPixelRatio()
    {
        QFETCH(QSizeF, size);
        QFETCH(double, ratio);
        QFETCH(QSize, pixels);
        SignCanvas canvas;
        canvas.setSize(size);
        const QImage image = canvas.composeFrame(10, ratio);
        // A default QSize is -1 by -1 and counts as empty, so it marks the rows that expect a null
        // image.
        if (pixels.isEmpty()) {
            QVERIFY(image.isNull());
            return;
        }
        QCOMPARE(image.size(), pixels);
        QCOMPARE(image.devicePixelRatio(), ratio);
        QCOMPARE(image.pixelColor(0, 0), QColor(Qt::black));
    }

    void usableFromQml()
    {
        qml_register_types_Tavio_Model();
        qml_register_types_Tavio_Render();
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(
            import QtQuick
            import Tavio.Render
            SignCanvas {
                width: 120; height: 60; safeInset: 3
                Component.onCompleted: { var l = look; l.text = "From QML"; l.mode = 1; look = l }
            }
        )",
            QUrl());
        // Declared after the engine, so the object is destroyed before the engine it was created
        // with.
        std::unique_ptr<QObject> object(component.create());
        QVERIFY2(object, qPrintable(component.errorString()));
        auto* canvas = qobject_cast<SignCanvas*>(object.get());
        QVERIFY(canvas);
        QCOMPARE(canvas->safeInset(), 3.0);
        QCOMPARE(canvas->look().text, QStringLiteral("From QML"));
        // The script assigned the number 1, which has to arrive as the HD value; the interval of
        // 33 then shows that the assignment went through the setter's usual effects.
        QCOMPARE(canvas->look().mode, RenderMode::hd);
        QCOMPARE(canvas->frameInterval(), 33);
        QCOMPARE(canvas->composeFrame(5, 1).size(), QSize(120, 60));
    }

    void frameIsAPureFunctionOfItsInputs()
    {
        SignCanvas a;
        SignCanvas b;
        for (SignCanvas* c : { &a, &b }) {
            c->setSize({ 200, 100 });
            SignLook look = c->look();
            look.frame = FrameStyle::neon;
            c->setLook(look);
            c->setOverlayImageData(picture());
        }
        QCOMPARE(a.composeFrame(1234.5, 1), b.composeFrame(1234.5, 1));
        // Both frames of one canvas are alive at once here, so drawing the second must not
        // overwrite the first even though the canvas reuses its images.
        QVERIFY(a.composeFrame(1234.5, 1) != a.composeFrame(1235.5, 1));
    }

    // What the scene graph puts on the screen is the renderer's frame, pixel for pixel, also after the canvas has
    // drawn several frames into the images it reuses.
    void screenShowsTheRenderedFrame_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<bool>("pictures");
        // Whether only some rows are redrawn each frame: the rest of the frame is still and drawn once.
        QTest::addColumn<bool>("banded");
        QTest::addRow("default") << int(LookKind::plain) << false << true;
        QTest::addRow("heavy LED") << int(LookKind::heavyLED) << false << false;
        QTest::addRow("heavy HD") << int(LookKind::heavyHD) << false << false;
        QTest::addRow("vignette, neon frame, pictures") << int(LookKind::decorated) << true << true;
        QTest::addRow("HD outline") << int(LookKind::hdOutline) << false << false;
        QTest::addRow("LED glow and shadow at rest on a grid") << int(LookKind::glowAtRest) << false << true;
        QTest::addRow("LED text that reads the clock") << int(LookKind::clock) << false << true;
        QTest::addRow("big LED glow scrolling, accents and descenders")
            << int(LookKind::bigGlowScrolling) << true << false;
    }
    void screenShowsTheRenderedFrame()
    {
        QFETCH(int, kind);
        QFETCH(bool, pictures);
        QFETCH(bool, banded);
        const SignLook look = lookOf(LookKind(kind));
        ShownWindow shown(QSize(320, 160));
        SignCanvas* canvas = shown.add(QRectF(0, 0, 320, 160), look);
        if (pictures) {
            canvas->setOverlayImageData(picture());
            canvas->setBackgroundImageData(picture());
        }
        double t = 790000000.0;
        // Each call moves t on by 0.05, so successive frames differ in time by a known step and t
        // keeps the last value given out. The reference below is rendered for that value.
        canvas->setTimeSource([&t] { return t += 0.05; });
        QVERIFY(shown.show());
        // Waiting for several frames brings reused images into play; the first frame alone could
        // not reveal leftovers from an earlier one.
        QTRY_VERIFY(canvas->composedFrames() >= 4);
        const QImage screen = shown.window.grabWindow();
        LEDRenderer renderer { look, std::nullopt, std::nullopt };
        if (pictures) {
            renderer.overlayImageData = picture();
            renderer.backgroundImageData = picture();
        }
        const QImage expected = overBlack(renderFrame(renderer, QSize(320, 160), 1, t, 0));
        const ImageDifference d = imageDifference(screen, expected);
        QVERIFY(d.sizesMatch);
        QCOMPARE(d.largest, 0);
        // With a height of 160, a canvas that redraws everything reports 160 and the comparison is
        // false, while a band of, say, 90 rows makes it true. This fails both when a band is lost
        // and when one appears where the whole frame moves.
        QCOMPARE(canvas->redrawnRows().height() < 160, banded);
        // A lower bound as well, since an empty or tiny band would also pass as banded.
        QVERIFY(canvas->redrawnRows().height() > 40);
    }

    // The canvas draws an opaque frame without clearing it first; a last column or row it covers only in part
    // must still come out as the renderer's frame over black, frame after frame.
    void composedFrameIsTheRenderedFrameOverBlack_data()
    {
        QTest::addColumn<int>("kind");
        QTest::addColumn<QSize>("points");
        QTest::addColumn<double>("ratio");
        QTest::addRow("default 1x") << int(LookKind::plain) << QSize(120, 60) << 1.0;
        QTest::addRow("default 1.5x, part column and row") << int(LookKind::plain) << QSize(101, 33) << 1.5;
        QTest::addRow("heavy LED 2x") << int(LookKind::heavyLED) << QSize(90, 45) << 2.0;
        // 121 x 1.25 is 151.25 and 61 x 1.25 is 76.25, so the canvas covers just a quarter of the
        // last column and row.
        QTest::addRow("heavy HD 1.25x, part column and row") << int(LookKind::heavyHD) << QSize(121, 61) << 1.25;
        QTest::addRow("decorated 1.5x") << int(LookKind::decorated) << QSize(101, 51) << 1.5;
    }
    void composedFrameIsTheRenderedFrameOverBlack()
    {
        QFETCH(int, kind);
        QFETCH(QSize, points);
        QFETCH(double, ratio);
        const SignLook look = lookOf(LookKind(kind));
        SignCanvas canvas;
        canvas.setSize(QSizeF(points));
        canvas.setLook(look);
        const LEDRenderer renderer { look, std::nullopt, std::nullopt };
        // The same canvas draws both times, so the second frame may land on the pixels of the
        // first. Anything not fully painted over would then differ from the reference, which is
        // rendered afresh.
        for (const double t : { 790000000.0, 790000003.3 }) {
            const QImage frame = canvas.composeFrame(t, ratio);
            // This format has no alpha, which is why the reference goes through overBlack() before
            // the comparison.
            QCOMPARE(frame.format(), QImage::Format_RGB32);
            const ImageDifference d = imageDifference(frame, overBlack(renderFrame(renderer, points, ratio, t, 0)));
            QVERIFY(d.sizesMatch);
            QCOMPARE(d.largest, 0);
        }
    }

    // Canvases of one window tick together, so the window draws about as often as one of them does, however
    // many there are.
    void canvasesOfAWindowShareOneClock()
    {
        ShownWindow shown(QSize(400, 200));
        std::vector<SignCanvas*> canvases;
        canvases.reserve(8);
        for (int i = 0; i < 8; ++i) {
            // Four to a row: canvas 5 lands in row 1, column 1, at 100, 100. All eight fit into
            // 400 by 200, so none is skipped for being out of sight.
            const int row = i / 4;
            canvases.push_back(shown.add(QRectF(100 * (i % 4), 100 * row, 90, 90), SignLook::defaultLook()));
        }
        QVERIFY(shown.show());
        QTRY_VERIFY(canvases.front()->presentedFrames() >= 1);
        int frames = 0;
        // A direct connection counts each frame at the moment it is rendered, not when the event
        // loop later gets to it.
        connect(
            &shown.window, &QQuickWindow::afterRendering, this, [&] { ++frames; }, Qt::DirectConnection);
        QSignalSpy first(canvases.front(), &SignCanvas::repaintRequested);
        QTRY_VERIFY_WITH_TIMEOUT(first.count() >= 12, 5000);
        // Twelve ticks allow at most 14 frames. Eight canvases each causing frames at their own
        // moments would go far beyond that.
        QVERIFY2(frames <= first.count() + 2,
            qPrintable(QStringLiteral("%1 frames for %2 ticks").arg(frames).arg(first.count())));
        // A low frame count must not come from canvases being left out, so each one has to have
        // kept pace.
        for (SignCanvas* canvas : canvases)
            QVERIFY(canvas->presentedFrames() >= 10);
    }

    void unseenCanvasesDrawNothing_data()
    {
        QTest::addColumn<QString>("how");
        QTest::addRow("hidden") << QStringLiteral("hidden");
        QTest::addRow("in a hidden parent") << QStringLiteral("parent");
        QTest::addRow("clipped away") << QStringLiteral("clipped");
        QTest::addRow("outside the window") << QStringLiteral("outside");
    }
    // The seen canvas serves as the clock: its growing counters prove that the window kept drawing
    // while the other canvas stood idle. Without it, a window that had stopped altogether would
    // pass.
    void unseenCanvasesDrawNothing()
    {
        QFETCH(QString, how);
        ShownWindow shown(QSize(300, 200));
        SignCanvas* seen = shown.add(QRectF(0, 0, 100, 50), SignLook::defaultLook());
        auto* box = new QQuickItem(shown.window.contentItem());
        box->setPosition(QPointF(0, 100));
        box->setSize(QSizeF(300, 60));
        // Clipping is on for that one case, because a child may otherwise draw outside its parent
        // and would remain visible.
        box->setClip(how == QLatin1String("clipped"));
        SignCanvas* unseen = shown.add(QRectF(0, 0, 100, 50), SignLook::defaultLook(), box);
        // Moves the canvas out of sight or back in the way the row names. In the clipped case y
        // becomes 70 in a box 60 high; that is 170 in a window 200 high, so only the clip hides
        // it. In the outside case x becomes 310, past the window's width of 300.
        const auto hide = [&](bool away) {
            if (how == QLatin1String("hidden"))
                unseen->setVisible(!away);
            else if (how == QLatin1String("parent"))
                box->setVisible(!away);
            else if (how == QLatin1String("clipped"))
                unseen->setY(away ? 70 : 0);
            else
                unseen->setX(away ? 310 : 0);
        };
        // Comes before show(), so that the count of 0 below covers the window's very first frame
        // too.
        hide(true);
        QVERIFY(shown.show());
        QTRY_VERIFY(seen->presentedFrames() >= 5);
        QCOMPARE(unseen->composedFrames(), 0);

        hide(false);
        // Coming back into view must start the drawing again without any change to the look.
        QTRY_VERIFY(unseen->presentedFrames() >= 2);
        hide(true);
        // A frame already on its way may still be drawn.
        const int seenAway = seen->composedFrames();
        QTRY_VERIFY(seen->composedFrames() > seenAway);
        // Taken only after the seen canvas has drawn once more, so the late frame is already
        // included and any further growth is a real failure.
        const int drawn = unseen->composedFrames();
        const int seenBefore = seen->composedFrames();
        QTRY_VERIFY(seen->composedFrames() >= seenBefore + 4);
        QCOMPARE(unseen->composedFrames(), drawn);
    }

    // A sign that stands still is put on the screen once; the frames drawn after it equal it and stay where they
    // are drawn, until something changes.
    void aStillSignIsHandedOverOnce()
    {
        ShownWindow shown(QSize(200, 100));
        SignLook look = lookOf(LookKind::decorated);
        SignCanvas* canvas = shown.add(QRectF(0, 0, 200, 100), look);
        // A fixed time together with a look that does not scroll leaves nothing that could differ
        // between two frames.
        canvas->setTimeSource([] { return 790000000.0; });
        int frames = 0;
        connect(
            &shown.window, &QQuickWindow::afterRendering, this, [&] { ++frames; }, Qt::DirectConnection);
        QVERIFY(shown.show());
        // The canvas goes on composing at each tick, but as the result stays equal, the count of
        // presented frames must remain 1.
        QTRY_VERIFY(canvas->composedFrames() >= 6);
        QCOMPARE(canvas->presentedFrames(), 1);

        look.text = QStringLiteral("Changed");
        canvas->setLook(look);
        // The new text makes one frame differ, so exactly one more is handed over; the wait for
        // three further composed frames then shows that it stays at 2.
        QTRY_COMPARE(canvas->presentedFrames(), 2);
        const int composed = canvas->composedFrames();
        QTRY_VERIFY(canvas->composedFrames() >= composed + 3);
        QCOMPARE(canvas->presentedFrames(), 2);
    }
};

// Written out instead of using QTEST_MAIN because Qt Quick needs the graphics API chosen before
// the first window is created.
int main(int argc, char** argv)
{
    // The backend the play window uses where there is no GPU, and the one whose pixels are checked here.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    QGuiApplication app(argc, argv);
    TestSignCanvas test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_signcanvas.moc"

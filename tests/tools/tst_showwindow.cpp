/*
 * Checks the window that plays a sign: its pixels, its pace, when it repaints and which keys close
 * it. Each test builds a ShowWindow from a renderer and, where the moment matters, a clock
 * function the test controls. Frames are driven either by the shown window itself or by direct
 * calls to advance(), and the composed and presented counters tell drawing a frame apart from
 * handing it to the window. Tests that need a drawn frame first wait for exposure, because a
 * hidden window draws nothing.
 */
#include "showwindow.h"
#include "signcanvas.h"

#include <QBuffer>
#include <QGuiApplication>
#include <QTest>

namespace {

// Gives encoded PNG bytes, not pixels, since that is the form both the renderer's image fields and
// the canvas setters take. The buffer writes straight into the returned array.
QByteArray picture()
{
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(QColor(40, 200, 90));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// With pictures set, the overlay and the background get identical bytes, matching what the canvas
// is given in the comparison test.
LEDRenderer rendererOf(const SignLook& look, bool pictures = false)
{
    LEDRenderer renderer { look, std::nullopt, std::nullopt };
    if (pictures) {
        renderer.overlayImageData = picture();
        renderer.backgroundImageData = picture();
    }
    return renderer;
}

// Scrolling and blinking are switched off so that the frame does not change from tick to tick.
SignLook atRest()
{
    SignLook look = SignLook::defaultLook();
    look.scroll = false;
    look.blinking = false;
    return look;
}

} // namespace

class TestShowWindow : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The window plays what the app's canvas shows: the same pixels for the same look, size and moment.
    void showsTheFramesTheCanvasDraws_data()
    {
        QTest::addColumn<SignLook>("look");
        QTest::addColumn<bool>("pictures");
        QTest::addColumn<double>("inset");
        QTest::addColumn<QSize>("size");
        SignLook hd = SignLook::defaultLook();
        hd.mode = RenderMode::hd;
        hd.glowing = true;
        hd.text = QStringLiteral("Glowing HD");
        SignLook decorated = SignLook::defaultLook();
        decorated.frame = FrameStyle::neon;
        decorated.overlay = OverlayStyle::vignette;
        decorated.backgroundStyle = BackgroundStyle::grid;
        QTest::addRow("LED, phone in landscape") << SignLook::defaultLook() << false << 0.0 << QSize(844, 390);
        QTest::addRow("HD with glow") << hd << false << 0.0 << QSize(844, 390);
        QTest::addRow("decorated, pictures, inset") << decorated << true << 24.0 << QSize(301, 177);
    }
    void showsTheFramesTheCanvasDraws()
    {
        QFETCH(SignLook, look);
        QFETCH(bool, pictures);
        QFETCH(double, inset);
        QFETCH(QSize, size);
        // A constant clock makes the result independent of how many ticks the window has played:
        // whichever frame it shows was composed for this moment.
        const double t = 1234.5;
        ShowWindow window(rendererOf(look, pictures), inset, [t] { return t; });
        window.resize(size);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Exposure may come before the first frame is stored, so the test waits for one instead of
        // reading at once.
        QTRY_VERIFY(!window.shownFrame().isNull());

        SignCanvas canvas;
        canvas.setLook(look);
        if (pictures) {
            canvas.setOverlayImageData(picture());
            canvas.setBackgroundImageData(picture());
        }
        canvas.setSafeInset(inset);
        canvas.setSize(QSizeF(size));
        // The window's own pixel ratio is passed on, because on a scaled screen a frame composed
        // at ratio 1 would have a different pixel size and could not compare equal.
        const QImage expected = canvas.composeFrame(t, window.devicePixelRatio());
        QVERIFY(!expected.isNull());
        QCOMPARE(window.shownFrame(), expected);
    }

    void paceFollowsTheMode_data()
    {
        QTest::addColumn<RenderMode>("mode");
        QTest::addColumn<int>("interval");
        QTest::addRow("LED") << RenderMode::led << 50;
        // 50 ms is 20 frames a second and 33 ms about 30. The window is never shown in this test,
        // so no HD frame has been measured.
        QTest::addRow("HD before its frames are measured") << RenderMode::hd << 33;
    }
    void paceFollowsTheMode()
    {
        QFETCH(RenderMode, mode);
        QFETCH(int, interval);
        SignLook look = SignLook::defaultLook();
        look.mode = mode;
        const ShowWindow window(rendererOf(look));
        QCOMPARE(window.frameInterval(), interval);
    }

    // A sign at rest draws each tick but hands the window nothing new while its frame stays the same; moving
    // text is handed over every tick.
    void equalFramesAreNotRepainted_data()
    {
        QTest::addColumn<bool>("scrolling");
        QTest::addColumn<double>("step");
        QTest::addColumn<bool>("repainted");
        QTest::addRow("at rest, one moment") << false << 0.0 << false;
        // Even with the clock standing still, scrolling text is handed over each tick; only the
        // sign at rest skips equal frames.
        QTest::addRow("scrolling, one moment") << true << 0.0 << true;
        QTest::addRow("scrolling") << true << 0.05 << true;
    }
    void equalFramesAreNotRepainted()
    {
        QFETCH(bool, scrolling);
        QFETCH(double, step);
        QFETCH(bool, repainted);
        SignLook look = atRest();
        look.scroll = scrolling;
        double t = 100;
        // The clock captures t by reference, so the loop below moves the window's time by
        // assigning to it.
        ShowWindow window(rendererOf(look), 0, [&t] { return t; });
        window.resize(400, 120);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.presentedFrames() >= 1);
        // The window may already have drawn several frames while being shown, so the counts serve
        // as a baseline. The loop processes no events itself; the four advance() calls must
        // account for the whole difference.
        const int composed = window.composedFrames();
        const int presented = window.presentedFrames();
        for (int i = 1; i <= 4; ++i) {
            // With a step of 0.05 the four ticks fall at 100.05, 100.10, 100.15 and 100.20; with a
            // step of 0 they all fall at 100.
            t = 100 + i * step;
            window.advance();
        }
        QCOMPARE(window.composedFrames(), composed + 4);
        QCOMPARE(window.presentedFrames(), repainted ? presented + 4 : presented);
    }

    void hiddenWindowDrawsNothing()
    {
        ShowWindow window(rendererOf(SignLook::defaultLook()));
        window.resize(300, 100);
        // A tick before the window is shown must leave the counter at zero.
        window.advance();
        QCOMPARE(window.composedFrames(), 0);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QTRY_VERIFY(window.composedFrames() >= 1);
        window.hide();
        // Hiding can take effect with a delay, so the count is read only once the window is no
        // longer exposed.
        QTRY_VERIFY(!window.isExposed());
        const int composed = window.composedFrames();
        window.advance();
        QCOMPARE(window.composedFrames(), composed);
    }

    void closesOnEscapeOrQ_data()
    {
        QTest::addColumn<int>("key");
        QTest::addColumn<bool>("closes");
        QTest::addRow("Escape") << int(Qt::Key_Escape) << true;
        QTest::addRow("Q") << int(Qt::Key_Q) << true;
        QTest::addRow("Space") << int(Qt::Key_Space) << false;
    }
    void closesOnEscapeOrQ()
    {
        QFETCH(int, key);
        QFETCH(bool, closes);
        ShowWindow window(rendererOf(SignLook::defaultLook()));
        window.resize(300, 100);
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        // Space is the counterexample: it must leave the window open, so not just any key closes
        // it.
        QTest::keyClick(&window, Qt::Key(key));
        QCOMPARE(window.isVisible(), !closes);
    }
};

// Windows need a GUI application, which this macro creates and the guiless variant does not.
QTEST_MAIN(TestShowWindow)
#include "tst_showwindow.moc"

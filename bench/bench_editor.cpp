// The Create tab under load: one keystroke in the text field to the stored look and the preview's next frame,
// beside SignSettings assigning the same text directly; and the preview's frame times while a slider is dragged.
// Run with QT_QPA_PLATFORM=offscreen.
#include "benchdata.h"
#include "benchmain.h"
#include "signcanvas.h"
#include "testlaunch.h"
#include "writecounter.h"

#include <QCoreApplication>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTest>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

// One Fixture, built on first use and shared by the three benchmarks, holds two stores with
// equally large pictures: `app`, shown by a Create tab in a real window, and `baseline`, which no
// screen watches. The assignment benchmark writes growing prefixes of a text into either store,
// and the keystroke benchmark produces the same texts through key events, checking the stored
// result and the writes it caused. The slider benchmark instead gathers intervals from render and
// repaint signals while it moves the mouse. The type registrations declared here have to run
// before the fixture loads its QML.
void qml_register_types_Tavio_Model();
void qml_register_types_Tavio_App();
void qml_register_types_Tavio_Controls();
void qml_register_types_Tavio_Render();
void qml_register_types_Tavio_Templates();
void qml_register_types_Tavio_Editor();

namespace {

// Keystrokes per iteration; three iterations pool 360 samples for the percentiles of one
// repetition.
constexpr int textLength = 120;
constexpr int pictureBytes = 5 * 1024 * 1024;
using Clock = std::chrono::steady_clock;

double micros(Clock::time_point from, Clock::time_point to)
{
    return std::chrono::duration<double, std::micro>(to - from).count();
}

// Nearest-rank percentile: 360 samples give rank 180, index 179, for the median and rank 357,
// index 356, for p99. `p` must be above 0, since rank 0 has no index. The samples are taken by
// value, so sorting leaves the caller's order alone.
double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    const auto index = std::size_t(std::ceil(p * double(samples.size()))) - 1;
    return samples[std::min(index, samples.size() - 1)];
}

// `unit` only names the counters; nothing is converted, so the samples must already be in that
// unit.
void report(benchmark::State& state, const std::vector<double>& samples, const char* unit = "us")
{
    state.counters[std::string("median_") + unit] = percentile(samples, 0.5);
    state.counters[std::string("p99_") + unit] = percentile(samples, 0.99);
    state.counters[std::string("max_") + unit] = percentile(samples, 1.0);
}

QString typedText()
{
    const QString sentence = QStringLiteral("Happy birthday, Lina! See you at the station at 7. ");
    // The sentence has 51 characters, so 120 / 51 + 1 = 3 repeats give 153, cut to 120. The added
    // repeat covers the remainder of the division.
    return sentence.repeated(textLength / sentence.size() + 1).left(textLength);
}

// Members are destroyed in reverse order, and that order matters: the engine with its QML objects
// goes before the stores they are bound to, and the stores go before the temporary directories
// that hold their files. `window`, `textField` and `preview` point into the engine's objects and
// are not owned here.
struct Fixture
{
    QTemporaryDir dir;
    QTemporaryDir baselineDir;
    std::unique_ptr<Launch> app;
    std::unique_ptr<Launch> baseline; // the same store with no screen watching it
    std::unique_ptr<WriteCounter> baselineWrites; // the same counting triggers, so both stores do the same work
    std::unique_ptr<SignCanvas> baselineCanvas;
    std::unique_ptr<WriteCounter> writes;
    QQmlApplicationEngine engine;
    QQuickWindow* window = nullptr;
    QQuickItem* textField = nullptr;
    SignCanvas* preview = nullptr;

    Fixture()
    {
        qputenv("TAVIO_DATA_DIR", dir.path().toLocal8Bit());
        app = std::make_unique<Launch>(dir.path(), false);
        // Pictures in the store that no keystroke may rewrite (noise: the canvas finds no picture in them).
        app->document->setOverlayImageData(noise(pictureBytes, 1));
        // Both stores get their pictures from the same sizes and the same second arguments, so
        // they start out alike.
        app->document->setBackgroundImageData(noise(pictureBytes, 2));
        writes = std::make_unique<WriteCounter>(dir.path() + QStringLiteral("/defaults.sqlite"));
        baseline = std::make_unique<Launch>(baselineDir.path(), false);
        baseline->document->setOverlayImageData(noise(pictureBytes, 1));
        baseline->document->setBackgroundImageData(noise(pictureBytes, 2));
        baselineWrites = std::make_unique<WriteCounter>(baselineDir.path() + QStringLiteral("/defaults.sqlite"));

        engine.addImportPath(QStringLiteral("qrc:/"));
        // Must come before loadData(): the window declares both properties as required, and
        // creating it without them fails.
        engine.setInitialProperties({ { QStringLiteral("settings"), QVariant::fromValue(app->settings.get()) },
            { QStringLiteral("document"), QVariant::fromValue(app->document.get()) } });
        engine.loadData(R"(
            import QtQuick
            import Tavio.App
            import Tavio.Editor
            Window {
                id: window
                required property SignSettings settings
                required property SignDocument document
                width: 430
                height: 932
                visible: true
                CreateTab { anchors.fill: parent; settings: window.settings; document: window.document }
            }
        )");
        // If the QML fails to load there is no root object, value(0) is null and the cast passes
        // the null on to the check below.
        window = qobject_cast<QQuickWindow*>(engine.rootObjects().value(0));
        if (!window)
            qFatal("the Create tab did not load");
        window->requestActivate();
        // Waits until the window is on screen, so that the preview has its laid-out size when it
        // is copied for the baseline canvas.
        if (!QTest::qWaitForWindowExposed(window))
            qFatal("the window was not shown");
        // Found by objectName, so renaming either item in the QML stops the run here.
        textField = window->findChild<QQuickItem*>(QStringLiteral("textField"));
        preview = window->findChild<SignCanvas*>(QStringLiteral("previewCanvas"));
        if (!textField || !preview)
            qFatal("the Create tab lacks its text field or preview");
        // Gets the preview's size and the baseline store's pictures, because no binding feeds this
        // canvas. The size is copied once and does not follow the window later.
        baselineCanvas = std::make_unique<SignCanvas>();
        baselineCanvas->setSize(preview->size());
        baselineCanvas->setOverlayImageData(*baseline->document->overlayImageData());
        baselineCanvas->setBackgroundImageData(*baseline->document->backgroundImageData());
    }

    void clearText()
    {
        // Only the text is emptied; the rest of the look stays as stored.
        SignLook look = app->document->look();
        look.text.clear();
        app->document->setLook(look);
        // Key events sent to a window go to the item with active focus, so without this the typed
        // characters would not reach the field.
        QMetaObject::invokeMethod(textField, "forceActiveFocus");
        // Handles what the change has queued now, so that it doesn't weigh on the first timed
        // keystroke.
        QCoreApplication::processEvents();
    }

    void checkWrites(benchmark::State& state, int expectedLookWrites)
    {
        // Counts since the last reset of `writes`. One keystroke should store the look once, so
        // 120 keys must give exactly 120; both fewer and more fail the run, as does a single
        // picture write.
        const int lookWrites = writes->writes(QLatin1String(SignDocument::lookKey));
        const int pictureWrites = writes->writes(QLatin1String(SignDocument::overlayImageKey))
            + writes->writes(QLatin1String(SignDocument::backgroundImageKey));
        state.counters["picture_writes"] = pictureWrites;
        if (lookWrites != expectedLookWrites || pictureWrites != 0)
            state.SkipWithError("a keystroke wrote something other than the look");
    }
};

// Held by pointer so that tearDown can free the window and the engine itself and not leave them to
// static destruction.
std::unique_ptr<Fixture> g_fixture;

// Built by whichever benchmark calls it first, ahead of that benchmark's timed loop. Later
// benchmarks find the text and editor section the earlier ones left, so each sets up what it
// depends on.
Fixture& fixture()
{
    if (!g_fixture)
        g_fixture = std::make_unique<Fixture>();
    return *g_fixture;
}

// The wall clock in seconds, less a fixed offset. It is read anew for each frame, so successive
// frames are composed for advancing times.
double frameTime()
{
    return double(QDateTime::currentMSecsSinceEpoch()) / 1000.0 - 978307200.0;
}

// Baseline: the same texts assigned directly to a settings store no screen watches, then a canvas of the
// preview's size draws its frame for that look.
void BM_AssignTextDirectly(benchmark::State& state)
{
    Fixture& f = fixture();
    const bool watched = state.range(1) != 0;
    SignSettings& settings = watched ? *f.app->settings : *f.baseline->settings;
    // The frame is drawn only for the unwatched store, as the baseline canvas stands in for the
    // preview there.
    const bool withFrame = state.range(0) != 0 && !watched;
    const QString text = typedText();
    std::vector<double> samples;
    for (auto _ : state) {
        state.PauseTiming();
        // Starts each iteration from an empty text with the timer paused, so each of the 120
        // assignments really changes the text.
        SignLook cleared = settings.document().look();
        cleared.text.clear();
        settings.document().setLook(cleared);
        state.ResumeTiming();
        // Starts at 1, so the store sees "H", "Ha", "Hap" and so on, the same texts that typing
        // produces.
        for (int n = 1; n <= textLength; ++n) {
            const auto start = Clock::now();
            // Reading the look back belongs to the measured step: the text is changed in a copy,
            // and the whole look is stored again.
            SignLook look = settings.document().look();
            look.text = text.left(n);
            settings.document().setLook(look);
            if (withFrame) {
                // The look is handed over by hand, since nothing connects this canvas to the
                // store.
                f.baselineCanvas->setLook(look);
                benchmark::DoNotOptimize(f.baselineCanvas->composeFrame(frameTime(), 1.0));
            }
            samples.push_back(micros(start, Clock::now()));
        }
    }
    report(state, samples);
}
// With `tab` 1 the store is the one the Create tab shows: the cost of the tab's bindings without the key handling.
BENCHMARK(BM_AssignTextDirectly)
    ->ArgNames({ "frame", "tab" })
    ->Args({ 0, 0 })
    ->Args({ 1, 0 })
    ->Args({ 0, 1 })
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// One key press and release delivered to the window: the field, its binding, the store, the editor's cap check,
// the preview's look; then the preview's next frame for what it now shows.
void BM_KeystrokeInCreateTab(benchmark::State& state)
{
    Fixture& f = fixture();
    const bool withFrame = state.range(0) != 0;
    const QString text = typedText();
    std::vector<double> samples;
    for (auto _ : state) {
        state.PauseTiming();
        f.clearText();
        // Has to follow clearText(), which stores a look itself; that write would otherwise be
        // counted as a keystroke's.
        f.writes->reset();
        state.ResumeTiming();
        for (int n = 0; n < textLength; ++n) {
            const QChar c = text[n];
            // The key code is 0 and the character travels only in the event's text. Both events
            // are built before the clock starts, so their construction is not measured.
            QKeyEvent press(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QKeyEvent release(QEvent::KeyRelease, 0, Qt::NoModifier, QString(c));
            const auto start = Clock::now();
            // sendEvent() returns only when the handlers have run, so the sample covers the work
            // done directly in them. Work they post to the event loop waits for processEvents()
            // after the 120 keys, outside the samples.
            QCoreApplication::sendEvent(f.window, &press);
            QCoreApplication::sendEvent(f.window, &release);
            if (withFrame)
                benchmark::DoNotOptimize(f.preview->composeFrame(frameTime(), 1.0));
            samples.push_back(micros(start, Clock::now()));
        }
        state.PauseTiming();
        // Compared once per iteration, which is enough to catch a dropped, repeated or reordered
        // character.
        if (f.app->document->look().text != text)
            state.SkipWithError("the typed text did not reach the store");
        f.checkWrites(state, textLength);
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
    report(state, samples);
}
BENCHMARK(BM_KeystrokeInCreateTab)
    ->ArgName("frame")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true);

// A scripted 5 s drag of a slider across its track and back, one mouse move per 16 ms, with the window rendering
// as it would on screen; reports the intervals between rendered window frames and between preview repaints.
void BM_SliderDragFrames(benchmark::State& state)
{
    Fixture& f = fixture();
    const char* sliderName = state.range(0) == 0 ? "sizeSlider" : "speedSlider";
    // The slider's section is selected before the slider is looked up: argument 0 takes the text
    // section, 1 the control section.
    f.app->settings->setEditorSection(state.range(0) == 0 ? EditorSection::text : EditorSection::control);
    QCoreApplication::processEvents();
    // Gives the new section time to be created and laid out, so its first frames don't count
    // towards the drag.
    QTest::qWait(200);

    std::vector<double> windowFrames;
    std::vector<double> previewFrames;
    std::vector<double> renderTimes;
    // A default time point means that no frame has been seen yet; the first frame then only starts
    // the clock and yields no interval.
    Clock::time_point lastFrame {};
    Clock::time_point lastPreview {};
    Clock::time_point renderStart {};
    // Without a context object the lambda is called directly where the signal is emitted, so the
    // time is taken at that moment and not when an event loop gets to it.
    const auto a = QObject::connect(f.window, &QQuickWindow::beforeRendering, [&] { renderStart = Clock::now(); });
    const auto b = QObject::connect(f.window, &QQuickWindow::afterRendering, [&] {
        const auto now = Clock::now();
        renderTimes.push_back(micros(renderStart, now) / 1000.0);
        if (lastFrame != Clock::time_point {})
            windowFrames.push_back(micros(lastFrame, now) / 1000.0);
        lastFrame = now;
    });
    // Timed separately from the window's frames, because the preview asks for repaints at an
    // interval of its own.
    const auto c = QObject::connect(f.preview, &SignCanvas::repaintRequested, [&] {
        const auto now = Clock::now();
        if (lastPreview != Clock::time_point {})
            previewFrames.push_back(micros(lastPreview, now) / 1000.0);
        lastPreview = now;
    });

    int moves = 0;
    for (auto _ : state) {
        auto* slider = f.window->findChild<QQuickItem*>(QLatin1String(sliderName));
        if (!slider) {
            state.SkipWithError("no slider");
            break;
        }
        // mapToScene() gives the window coordinates that QTest expects. The 8-point inset and the
        // half height keep both ends of the drag inside the slider.
        const QPointF left = slider->mapToScene(QPointF(8, slider->height() / 2));
        const QPointF right = slider->mapToScene(QPointF(slider->width() - 8, slider->height() / 2));
        QTest::mousePress(f.window, Qt::LeftButton, {}, left.toPoint());
        const auto start = Clock::now();
        // Ends by elapsed time and not after a number of steps, so slow frames mean fewer moves
        // and not a longer drag. At 16 ms a step, 5 s allow about 312 moves.
        for (;;) {
            const double elapsed = micros(start, Clock::now()) / 1e6;
            if (elapsed >= 5.0)
                break;
            // Across and back once a second.
            const double phase = std::fmod(elapsed, 1.0);
            // A triangle wave: phase 0.25 is halfway, 0.5 the right end, 0.75 halfway back.
            const double along = phase < 0.5 ? phase * 2 : 2 - phase * 2;
            QTest::mouseMove(f.window, (left + (right - left) * along).toPoint());
            ++moves;
            // qWait() runs the event loop while it waits, so frames are rendered and repaints
            // requested; a plain sleep would block both.
            QTest::qWait(16);
        }
        QTest::mouseRelease(f.window, Qt::LeftButton, {}, right.toPoint());
    }
    // The window and the preview outlive this function, while the lambdas refer to its locals, so
    // the connections must be cut before it returns.
    QObject::disconnect(a);
    QObject::disconnect(b);
    QObject::disconnect(c);
    state.counters["moves"] = moves;
    // n frames leave n - 1 intervals, so one is added back.
    state.counters["window_frames"] = double(windowFrames.size() + 1);
    state.counters["frame_p50_ms"] = percentile(windowFrames, 0.5);
    state.counters["frame_p99_ms"] = percentile(windowFrames, 0.99);
    state.counters["frame_max_ms"] = percentile(windowFrames, 1.0);
    state.counters["render_p50_ms"] = percentile(renderTimes, 0.5);
    state.counters["render_max_ms"] = percentile(renderTimes, 1.0);
    state.counters["preview_p50_ms"] = percentile(previewFrames, 0.5);
    state.counters["preview_max_ms"] = percentile(previewFrames, 1.0);
    state.counters["preview_interval_ms"] = f.preview->frameInterval();
    // A repaint is late once it exceeds one and a half intervals: with an interval of 40 ms, 61 ms
    // counts and 59 ms doesn't.
    const auto late = std::count_if(
        previewFrames.begin(), previewFrames.end(), [&](double ms) { return ms > 1.5 * f.preview->frameInterval(); });
    state.counters["preview_late"] = double(late);
}
BENCHMARK(BM_SliderDragFrames)
    ->ArgName("speed")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

} // namespace

const benchmain::Registration registration({
    .application = benchmain::Application::gui,
    .setUp =
        [] {
            // The fixture is not built here but by the first benchmark that asks for it, so these
            // registrations come before its QML imports are resolved.
            qml_register_types_Tavio_Model();
            qml_register_types_Tavio_App();
            qml_register_types_Tavio_Controls();
            qml_register_types_Tavio_Render();
            qml_register_types_Tavio_Templates();
            qml_register_types_Tavio_Editor();
            return true;
        },
    .tearDown = [] { g_fixture.reset(); },
});

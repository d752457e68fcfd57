#pragma once

#include "framecaches.h"
#include "framepace.h"
#include "ledrenderer.h"

#include <QElapsedTimer>
#include <QImage>
#include <QRasterWindow>
#include <QTimer>

#include <functional>

//! The window `--show` plays a sign in. It draws the frames the app's canvas draws (`CanvasFrame`) with caches of
//! its own at the window's device pixel ratio, on whole multiples of the sign's `FramePace` interval, nothing while
//! it is not exposed, and repaints nothing for a frame equal to the one shown. Escape or Q closes it.
class ShowWindow : public QRasterWindow
{
public:
    //! `now` gives each frame's time (seconds since 2001-01-01T00:00:00Z); the wall clock when empty.
    explicit ShowWindow(LEDRenderer renderer, double safeInset = 0, std::function<double()> now = {});

    //! Milliseconds between frames.
    [[nodiscard]] int frameInterval() const { return m_pace.interval(m_renderer.look.mode); }
    //! The frame last handed to the window; null before the first.
    [[nodiscard]] const QImage& shownFrame() const { return m_frames[m_shown]; }
    [[nodiscard]] int composedFrames() const { return m_composed; }
    [[nodiscard]] int presentedFrames() const { return m_presented; }

    //! Draws the frame for now, as the window's timer does.
    void advance();

protected:
    void paintEvent(QPaintEvent* event) override;
    void exposeEvent(QExposeEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void schedule();
    void drawFrame();

    LEDRenderer m_renderer;
    double m_safeInset = 0;
    std::function<double()> m_now;
    FrameCaches m_caches;
    FramePace m_pace;
    QTimer m_timer;
    QElapsedTimer m_elapsed;
    qint64 m_epoch = -1;
    bool m_dirty = true;
    // The frame shown and the one drawn next, so that drawing never touches the one the window paints from.
    QImage m_frames[2];
    int m_shown = 0;
    int m_composed = 0;
    int m_presented = 0;
};

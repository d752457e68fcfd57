/*
 * Plays a sign by composing a frame at each due tick into the spare of two images and then
 * swapping it in for painting. A single-shot timer re-arms itself after every tick, while expose
 * and resize events draw directly when the picture is out of date. These paths share the dirty
 * flag, which forces a frame through even if the current tick was already drawn or the pixels
 * match.
 */
#include "showwindow.h"

#include "canvasframe.h"
#include "referencetime.h"

#include <QKeyEvent>
#include <QPainter>
#include <QScreen>

#include <algorithm>
#include <cstring>

namespace {

bool samePixels(const QImage& a, const QImage& b)
{
    // Equal size, format and stride make both buffers the same length, so the single memcmp below
    // cannot read past either.
    if (a.size() != b.size() || a.format() != b.format() || a.bytesPerLine() != b.bytesPerLine())
        return false;
    return std::memcmp(a.constBits(), b.constBits(), std::size_t(a.sizeInBytes())) == 0;
}

} // namespace

ShowWindow::ShowWindow(LEDRenderer renderer, double safeInset, std::function<double()> now)
    : m_renderer(std::move(renderer))
    , m_safeInset(safeInset)
    , m_now(now ? std::move(now) : std::function<double()>([] { return ReferenceTime::now(); }))
    , m_caches(FrameCaches::defaultBudget(1))
{
    m_timer.setSingleShot(true);
    m_timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&m_timer, &QTimer::timeout, this, [this] {
        const qint64 epoch = m_elapsed.elapsed() / std::max(1, frameInterval());
        // Waking early, still within the interval already drawn, composes nothing unless the
        // window is dirty; the timer is only set again.
        if (epoch != m_epoch || m_dirty) {
            m_epoch = epoch;
            advance();
        }
        schedule();
    });
    m_elapsed.start();
}

void ShowWindow::schedule()
{
    // Ticks fall on whole multiples of the interval, as every canvas's do.
    const qint64 now = m_elapsed.elapsed();
    const qint64 interval = std::max(1, frameInterval());
    // At 100 ms with an interval of 33 this waits (3 + 1) * 33 - 100 = 32 ms; on an exact multiple
    // it waits a whole interval, never 0.
    m_timer.start(int((now / interval + 1) * interval - now));
}

void ShowWindow::advance()
{
    if (!isExposed())
        return;
    drawFrame();
}

void ShowWindow::drawFrame()
{
    const bool changed = m_dirty;
    m_dirty = false;
    const double dpr = devicePixelRatio();
    const QSizeF points = size();
    const int next = 1 - m_shown;
    QElapsedTimer timer;
    timer.start();
    if (!CanvasFrame::compose(m_caches, m_renderer, points, dpr, m_now(), m_safeInset, m_frames[next])) {
        // With no frame composed, the old picture is dropped once, so paintEvent fills with black;
        // later failures find it null and request no repaint.
        if (!m_frames[m_shown].isNull()) {
            m_frames[m_shown] = QImage();
            update();
        }
        return;
    }
    ++m_composed;
    if (m_renderer.look.mode == RenderMode::hd
        && m_pace.measure(double(timer.nsecsElapsed()) / 1e6, screen() ? screen()->refreshRate() : 0, true))
        schedule();
    // Scrolling text moves every frame, so only a sign at rest is compared.
    if (m_presented > 0 && !changed && !m_renderer.look.scroll && samePixels(m_frames[m_shown], m_frames[next]))
        return;
    m_shown = next;
    ++m_presented;
    update();
}

void ShowWindow::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const QImage& frame = m_frames[m_shown];
    if (frame.isNull() || frame.size() != CanvasFrame::devicePixels(size(), devicePixelRatio())) {
        painter.fillRect(QRect(QPoint(0, 0), size()), Qt::black);
        return;
    }
    painter.drawImage(QPointF(0, 0), frame);
}

void ShowWindow::exposeEvent(QExposeEvent* event)
{
    QRasterWindow::exposeEvent(event);
    if (!isExposed()) {
        m_timer.stop();
        return;
    }
    // Shown again: the first frame is drawn at once, then the clock takes over.
    if (m_frames[m_shown].isNull() || m_frames[m_shown].size() != CanvasFrame::devicePixels(size(), devicePixelRatio()))
        m_dirty = true;
    if (m_dirty)
        drawFrame();
    if (!m_timer.isActive())
        schedule();
}

void ShowWindow::resizeEvent(QResizeEvent* event)
{
    QRasterWindow::resizeEvent(event);
    // Drawing times measured at the old size say nothing about the new one.
    m_pace.restart();
    m_dirty = true;
    if (isExposed())
        drawFrame();
}

void ShowWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Escape || event->key() == Qt::Key_Q) {
        close();
        return;
    }
    QRasterWindow::keyPressEvent(event);
}

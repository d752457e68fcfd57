#include "signcanvas.h"

#include "framecaches.h"
#include "ledrenderer.h"
#include "referencetime.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QPainter>
#include <QQuickWindow>
#include <QSGImageNode>
#include <QSGTexture>
#include <QScreen>
#include <QTimer>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

namespace {

bool sameDouble(double a, double b)
{
    // NaN equals NaN here, so that assigning it again is no change.
    return a == b || (std::isnan(a) && std::isnan(b));
}

bool samePixels(const QImage& a, const QImage& b)
{
    if (a.size() != b.size() || a.format() != b.format() || a.bytesPerLine() != b.bytesPerLine())
        return false;
    return std::memcmp(a.constBits(), b.constBits(), std::size_t(a.sizeInBytes())) == 0;
}

// Frames measured before the HD rate is chosen, after the first few that fill the caches.
constexpr int warmFrames = 3;
constexpr int measuredFrames = 20;
// An HD frame may take at most this share of its interval: the rest is for putting it on the screen and for
// everything else the machine does.
constexpr double frameBudget = 0.5;

// Holds the frame's texture for as long as the scene graph shows it, and frees it on the scene graph's thread.
class FrameNode : public QSGNode
{
public:
    QSGImageNode* image = nullptr;
    std::unique_ptr<QSGTexture> texture;
};

} // namespace

//! One timer for every canvas of a window (or for every canvas outside a window), so that a window with many
//! canvases redraws at the fastest of their rates, all of them in the same frame, never at the sum of their rates.
//! Each interval's ticks fall on whole multiples of it, so canvases with the same interval always tick together.
class CanvasClock : public QObject
{
public:
    explicit CanvasClock(QObject* owner)
        : QObject(owner)
    {
        setObjectName(QStringLiteral("SignCanvasClock"));
        m_timer.setSingleShot(true);
        m_timer.setTimerType(Qt::PreciseTimer);
        connect(&m_timer, &QTimer::timeout, this, &CanvasClock::tick);
        m_elapsed.start();
    }

    static CanvasClock* of(QQuickWindow* window)
    {
        QObject* owner = window ? static_cast<QObject*>(window) : QCoreApplication::instance();
        if (!owner)
            return nullptr;
        for (QObject* child : owner->children()) {
            if (auto* clock = dynamic_cast<CanvasClock*>(child))
                return clock;
        }
        return new CanvasClock(owner);
    }

    void add(SignCanvas* canvas)
    {
        if (std::find(m_canvases.begin(), m_canvases.end(), canvas) == m_canvases.end())
            m_canvases.push_back(canvas);
        schedule();
    }

    void remove(SignCanvas* canvas)
    {
        m_canvases.erase(std::remove(m_canvases.begin(), m_canvases.end(), canvas), m_canvases.end());
        if (m_canvases.empty())
            m_timer.stop();
    }

    void schedule()
    {
        if (m_canvases.empty()) {
            m_timer.stop();
            return;
        }
        const qint64 now = m_elapsed.elapsed();
        qint64 next = std::numeric_limits<qint64>::max();
        for (const SignCanvas* canvas : m_canvases) {
            const qint64 interval = std::max(1, canvas->frameInterval());
            next = std::min(next, (now / interval + 1) * interval);
        }
        m_timer.start(int(std::max<qint64>(0, next - now)));
    }

private:
    void tick()
    {
        const qint64 now = m_elapsed.elapsed();
        std::vector<QPointer<SignCanvas>> canvases(m_canvases.begin(), m_canvases.end());
        for (const QPointer<SignCanvas>& canvas : canvases) {
            if (canvas)
                canvas->advance(now / std::max(1, canvas->frameInterval()));
        }
        schedule();
    }

    QTimer m_timer;
    QElapsedTimer m_elapsed;
    std::vector<SignCanvas*> m_canvases;
};

SignCanvas::SignCanvas(QQuickItem* parent)
    : QQuickItem(parent)
    , m_now([] { return ReferenceTime::now(); })
{
    setFlag(ItemHasContents);
    joinClock(nullptr);
}

SignCanvas::~SignCanvas()
{
    if (m_clock)
        m_clock->remove(this);
}

void SignCanvas::joinClock(QQuickWindow* window)
{
    if (m_clock)
        m_clock->remove(this);
    m_clock = CanvasClock::of(window);
    if (m_clock)
        m_clock->add(this);
}

void SignCanvas::setLook(const SignLook& look)
{
    if (m_look == look)
        return;
    const int interval = frameInterval();
    m_look = look;
    Q_EMIT lookChanged();
    restartRateMeasure();
    if (frameInterval() != interval) {
        Q_EMIT frameIntervalChanged();
        if (m_clock)
            m_clock->schedule();
    }
    contentChanged();
}

void SignCanvas::setOverlayImageData(const QByteArray& data)
{
    if (m_overlayImageData == data)
        return;
    m_overlayImageData = data;
    Q_EMIT overlayImageDataChanged();
    restartRateMeasure();
    contentChanged();
}

void SignCanvas::setBackgroundImageData(const QByteArray& data)
{
    if (m_backgroundImageData == data)
        return;
    m_backgroundImageData = data;
    Q_EMIT backgroundImageDataChanged();
    restartRateMeasure();
    contentChanged();
}

void SignCanvas::setSafeInset(double inset)
{
    if (sameDouble(m_safeInset, inset))
        return;
    m_safeInset = inset;
    Q_EMIT safeInsetChanged();
    contentChanged();
}

void SignCanvas::setTimeSource(std::function<double()> now)
{
    m_now = now ? std::move(now) : std::function<double()>([] { return ReferenceTime::now(); });
    m_contentDirty = true;
    queueDraw();
}

int SignCanvas::frameInterval() const
{
    return m_look.mode == RenderMode::led ? 50 : m_hdInterval;
}

void SignCanvas::contentChanged()
{
    m_contentDirty = true;
    Q_EMIT repaintRequested();
    if (isOnScreen())
        queueDraw();
}

void SignCanvas::queueDraw()
{
    // Fields set one after another make one frame.
    if (m_drawQueued || !window())
        return;
    m_drawQueued = true;
    QMetaObject::invokeMethod(this, [this] {
        m_drawQueued = false;
        if (m_contentDirty && isOnScreen())
            drawFrame();
    }, Qt::QueuedConnection);
}

bool SignCanvas::isOnScreen() const
{
    const QQuickWindow* w = window();
    if (!w)
        return true;
    if (!isVisible() || !w->isVisible() || w->visibility() == QWindow::Minimized
        || w->visibility() == QWindow::Hidden)
        return false;
    QRectF shown = mapRectToScene(QRectF(0, 0, width(), height())) & QRectF(0, 0, w->width(), w->height());
    for (const QQuickItem* p = parentItem(); p && !shown.isEmpty(); p = p->parentItem()) {
        if (p->clip())
            shown &= p->mapRectToScene(QRectF(0, 0, p->width(), p->height()));
    }
    return !shown.isEmpty();
}

void SignCanvas::advance(qint64 epoch)
{
    if (epoch == m_epoch && !m_contentDirty)
        return;
    if (!isOnScreen())
        return;
    m_epoch = epoch;
    Q_EMIT repaintRequested();
    if (window())
        drawFrame();
}

void SignCanvas::itemChange(ItemChange change, const ItemChangeData& value)
{
    if (change == ItemSceneChange) {
        joinClock(value.window);
        restartRateMeasure();
        m_contentDirty = true;
        m_handOver = true;
        queueDraw();
    } else if (change == ItemVisibleHasChanged && value.boolValue && m_contentDirty) {
        queueDraw();
    }
    QQuickItem::itemChange(change, value);
}

void SignCanvas::geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry)
{
    QQuickItem::geometryChange(newGeometry, oldGeometry);
    if (newGeometry.size() == oldGeometry.size())
        return;
    restartRateMeasure();
    m_contentDirty = true;
    if (isOnScreen())
        queueDraw();
}

int SignCanvas::hdFrameInterval(double frameCostMs, double refreshRate, bool fillsWindow)
{
    // Previews and thumbnails keep 30 a second; only the sign that fills its window follows the display.
    if (!fillsWindow || !std::isfinite(frameCostMs) || frameCostMs < 0)
        return 33;
    const double refresh = std::isfinite(refreshRate) && refreshRate >= 20 && refreshRate <= 500 ? refreshRate : 60;
    for (int refreshes = 1; refreshes < 3; ++refreshes) {
        if (frameCostMs <= frameBudget * 1000 * refreshes / refresh)
            return int(std::lround(1000 * refreshes / refresh));
    }
    return int(std::lround(3000 / refresh));
}

void SignCanvas::restartRateMeasure()
{
    m_frameCosts.clear();
}

void SignCanvas::measureFrame(double milliseconds)
{
    if (m_look.mode != RenderMode::hd)
        return;
    m_frameCosts.push_back(milliseconds);
    if (int(m_frameCosts.size()) != warmFrames + measuredFrames)
        return;
    std::vector<double> costs(m_frameCosts.begin() + warmFrames, m_frameCosts.end());
    std::nth_element(costs.begin(), costs.begin() + costs.size() / 2, costs.end());
    const double cost = costs[costs.size() / 2];
    const QQuickWindow* w = window();
    const bool fills = w && 2 * width() * height() >= double(w->width()) * w->height();
    const int interval = hdFrameInterval(cost, w && w->screen() ? w->screen()->refreshRate() : 0, fills);
    if (interval != m_hdInterval) {
        m_hdInterval = interval;
        Q_EMIT frameIntervalChanged();
        if (m_clock)
            m_clock->schedule();
    }
}

bool SignCanvas::composeInto(QImage& target, double t, double devicePixelRatio) const
{
    const double w = width();
    const double h = height();
    if (!(w > 1) || !(h > 1))
        return false;
    LEDRenderer renderer {m_look, std::nullopt, std::nullopt};
    if (!m_overlayImageData.isEmpty())
        renderer.overlayImageData = m_overlayImageData;
    if (!m_backgroundImageData.isEmpty())
        renderer.backgroundImageData = m_backgroundImageData;
    const double dpr = devicePixelRatio > 0 && std::isfinite(devicePixelRatio) ? devicePixelRatio : 1;
    const QSize pixels(int(std::ceil(w * dpr - 1e-9)), int(std::ceil(h * dpr - 1e-9)));
    if (qint64(pixels.width()) * pixels.height() > SignGeometry::maxCanvasPixels)
        return false;
    // The base colour covers every pixel, so the frame is opaque and never cleared first: the scene graph copies
    // it instead of blending it.
    if (target.size() != pixels || target.format() != QImage::Format_RGB32) {
        target = QImage(pixels, QImage::Format_RGB32);
        if (target.isNull())
            return false;
    }
    target.setDevicePixelRatio(1);
    // A last column or row the canvas covers only in part is blended over black, as on a black window.
    const bool partColumn = std::abs(w * dpr - std::round(w * dpr)) > 1e-6 && w * dpr < pixels.width();
    const bool partRow = std::abs(h * dpr - std::round(h * dpr)) > 1e-6 && h * dpr < pixels.height();
    if (partColumn) {
        for (int y = 0; y < pixels.height(); ++y)
            reinterpret_cast<QRgb*>(target.scanLine(y))[pixels.width() - 1] = 0xff000000;
    }
    if (partRow)
        std::fill_n(reinterpret_cast<QRgb*>(target.scanLine(pixels.height() - 1)), pixels.width(), 0xff000000);
    // Painted at a device pixel ratio of 1 with an explicit scale, so that the still layers blit straight.
    QPainter painter(&target);
    painter.scale(dpr, dpr);
    // Every canvas draws on the GUI thread, so all of them share the process's caches.
    FrameCaches& caches = FrameCaches::shared();
    caches.fitDevicePixelRatio(dpr);
    renderer.drawFrame(caches, painter, t, w, h, m_safeInset);
    painter.end();
    target.setDevicePixelRatio(dpr);
    return true;
}

QImage SignCanvas::composeFrame(double t, double devicePixelRatio) const
{
    QImage image;
    if (!composeInto(image, t, devicePixelRatio))
        return {};
    return image;
}

void SignCanvas::drawFrame()
{
    QQuickWindow* w = window();
    if (!w)
        return;
    m_contentDirty = false;
    // The frame not shown now: the scene graph let go of it when it took the one shown, so it is drawn in place.
    const int next = m_latest == 0 ? 1 : 0;
    QElapsedTimer timer;
    timer.start();
    if (!composeInto(m_frames[next], m_now(), w->effectiveDevicePixelRatio())) {
        if (m_latest >= 0) {
            m_latest = -1;
            update();
        }
        return;
    }
    measureFrame(double(timer.nsecsElapsed()) / 1e6);
    ++m_composedFrames;
    // A frame equal to the one shown is not handed over, so the window repaints and flushes nothing for it.
    if (!m_handOver && m_latest >= 0 && samePixels(m_frames[m_latest], m_frames[next]))
        return;
    m_latest = next;
    m_handOver = true;
    ++m_presentedFrames;
    update();
}

QSGNode* SignCanvas::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<FrameNode*>(old);
    if (m_latest < 0 || m_frames[m_latest].isNull()) {
        delete node;
        return nullptr;
    }
    const QImage& frame = m_frames[m_latest];
    if (!node) {
        node = new FrameNode;
        node->image = window()->createImageNode();
        node->image->setFiltering(QSGTexture::Linear);
        node->appendChildNode(node->image);
        m_handOver = true;
    }
    if (m_handOver || !node->texture) {
        // An opaque image shares its pixels with the texture where the backend allows (the software one does).
        std::unique_ptr<QSGTexture> texture(window()->createTextureFromImage(frame));
        node->image->setTexture(texture.get());
        node->texture = std::move(texture);
        m_handOver = false;
    }
    const double dpr = frame.devicePixelRatio() > 0 ? frame.devicePixelRatio() : 1;
    // One frame pixel to one device pixel; a part-covered last column or row may reach past the item by less
    // than a pixel, in black.
    node->image->setRect(QRectF(0, 0, frame.width() / dpr, frame.height() / dpr));
    node->image->setSourceRect(QRectF(QPointF(0, 0), QSizeF(frame.size())));
    return node;
}

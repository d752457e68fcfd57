#include "signcanvas.h"

#include "canvasframe.h"
#include "decorations.h"
#include "framecaches.h"
#include "ledrenderer.h"
#include "ledtext.h"
#include "livetext.h"
#include "pixelmask.h"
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

// Holds the frame's texture for as long as the scene graph shows it, and frees it on the scene graph's thread.
// The moving rows' image and, around it, the still rows' image (when the frame has rows that never move).
class FrameNode : public QSGNode
{
public:
    ~FrameNode() override
    {
        // The image nodes go before their textures.
        delete moving;
        delete above;
        delete below;
    }

    QSGImageNode* moving = nullptr;
    QSGImageNode* above = nullptr;
    QSGImageNode* below = nullptr;
    std::unique_ptr<QSGTexture> movingTexture;
    std::unique_ptr<QSGTexture> stillTexture;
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
    m_pace.restart();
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
    m_pace.restart();
    contentChanged();
}

void SignCanvas::setBackgroundImageData(const QByteArray& data)
{
    if (m_backgroundImageData == data)
        return;
    m_backgroundImageData = data;
    Q_EMIT backgroundImageDataChanged();
    m_pace.restart();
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
    m_contentDirty = m_stillDirty = true;
    m_rowsFor.valid = false;
    queueDraw();
}

int SignCanvas::frameInterval() const
{
    return m_pace.interval(m_look.mode);
}

void SignCanvas::contentChanged()
{
    m_contentDirty = m_stillDirty = true;
    m_rowsFor.valid = false;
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
    QMetaObject::invokeMethod(
        this,
        [this] {
            m_drawQueued = false;
            if (m_contentDirty && isOnScreen())
                drawFrame();
        },
        Qt::QueuedConnection);
}

bool SignCanvas::isOnScreen() const
{
    const QQuickWindow* w = window();
    if (!w)
        return true;
    if (!isVisible() || !w->isVisible() || w->visibility() == QWindow::Minimized || w->visibility() == QWindow::Hidden)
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
        m_pace.restart();
        m_contentDirty = m_stillDirty = true;
        m_rowsFor.valid = false;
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
    m_pace.restart();
    m_contentDirty = m_stillDirty = true;
    m_rowsFor.valid = false;
    if (isOnScreen())
        queueDraw();
}

void SignCanvas::measureFrame(double milliseconds)
{
    if (m_look.mode != RenderMode::hd)
        return;
    const QQuickWindow* w = window();
    const bool fills = w && 2 * width() * height() >= double(w->width()) * w->height();
    if (m_pace.measure(milliseconds, w && w->screen() ? w->screen()->refreshRate() : 0, fills)) {
        Q_EMIT frameIntervalChanged();
        if (m_clock)
            m_clock->schedule();
    }
}

QSize SignCanvas::devicePixels(double devicePixelRatio) const
{
    return CanvasFrame::devicePixels(QSizeF(width(), height()), devicePixelRatio);
}

LEDRenderer SignCanvas::renderer() const
{
    LEDRenderer renderer { m_look, std::nullopt, std::nullopt };
    if (!m_overlayImageData.isEmpty())
        renderer.overlayImageData = m_overlayImageData;
    if (!m_backgroundImageData.isEmpty())
        renderer.backgroundImageData = m_backgroundImageData;
    return renderer;
}

QRect SignCanvas::movingRows(QSize pixels, double dpr, double t) const
{
    const QRect whole(QPoint(0, 0), pixels);
    // Everything but the text and the moving backgrounds is still; of the text only LED dots on a horizontal
    // line (or at rest) have rows known beforehand, so every other look redraws the whole frame.
    const bool stillBackground = m_look.backgroundMotion == BackgroundMotion::none
        && (m_look.backgroundStyle == BackgroundStyle::none || Decorations::isStaticPattern(m_look.backgroundStyle));
    const bool horizontal = !m_look.scroll || m_look.direction == ScrollDirection::leftToRight
        || m_look.direction == ScrollDirection::rightToLeft || m_look.direction == ScrollDirection::auto_;
    if (!stillBackground || !horizontal || m_look.mode != RenderMode::led)
        return whole;
    const QRectF area = textAreaRect(m_look, width(), height(), m_safeInset);
    if (!(area.width() > 8 && area.height() > 8))
        return whole;
    // The rows of text that reads the clock follow what it reads now, as the frame's own do.
    SignLook shown = m_look;
    if (LiveText::hasTokens(shown.text))
        shown.text = LiveText::expand(shown.text, t);
    // The rows depend on the look, the size and the text shown; the look and size reset this on every change.
    if (m_rowsFor.valid && m_rowsFor.text == shown.text && m_rowsFor.pixels == pixels && m_rowsFor.dpr == dpr)
        return m_rowsFor.rows;
    const double block = TextDrawing::ledTextBlock(area.width(), area.height(), shown).height();
    const int rows = ledRowCount(shown, classifyScript(SignGeometry::shownText(shown)));
    if (!(block > 0) || !std::isfinite(block) || rows < 1)
        return whole;
    // The block is centred in the area (also when flipped); resting text drifts by up to 2 points; a lit dot
    // stays inside its cell, a glow dot reaches 0.12 of a dot pitch past it and a shadow 0.35 below it. Each
    // spill is counted about twice over, and two points more for antialiasing.
    const double pitch = block / rows;
    const double spill = (m_look.glowing ? 0.25 : 0) + (m_look.shadow ? 0.75 : 0);
    const double half = block / 2 + (m_look.scroll ? 0 : 2) + spill * pitch + 2;
    const double top = std::floor((area.center().y() - half) * dpr);
    const double bottom = std::ceil((area.center().y() + half) * dpr);
    const QRect rowsFound = QRect(QPoint(0, int(std::max(0.0, top))),
                                QPoint(pixels.width() - 1, int(std::min(bottom, double(pixels.height())) - 1)))
        & whole;
    m_rowsFor = { true, shown.text, pixels, dpr, rowsFound };
    return rowsFound;
}

bool SignCanvas::composeInto(QImage& target, double t, double devicePixelRatio, QRect rows) const
{
    // Every canvas draws on the GUI thread, so all of them share the process's caches.
    return CanvasFrame::compose(
        FrameCaches::shared(), renderer(), QSizeF(width(), height()), devicePixelRatio, t, m_safeInset, target, rows);
}

QImage SignCanvas::composeFrame(double t, double devicePixelRatio) const
{
    QImage image;
    if (!composeInto(image, t, devicePixelRatio, {}))
        return {};
    return image;
}

void SignCanvas::drawFrame()
{
    QQuickWindow* w = window();
    if (!w)
        return;
    const bool changed = m_contentDirty || m_stillDirty;
    m_stillDirty = false;
    m_contentDirty = false;
    const double dpr = w->effectiveDevicePixelRatio();
    const double t = m_now();
    const QSize pixels = devicePixels(dpr);
    if (pixels.isEmpty()) {
        if (m_latest >= 0) {
            m_latest = -1;
            m_still = QImage();
            update();
        }
        return;
    }
    QElapsedTimer timer;
    timer.start();
    const QRect rows = movingRows(pixels, dpr, t);
    const bool banded = rows != QRect(QPoint(0, 0), pixels);
    if (!banded) {
        m_still = QImage();
    } else if (changed || m_rows != rows || m_still.size() != pixels || m_still.devicePixelRatio() != dpr) {
        // The rows that never move are drawn once for this look and size.
        if (!composeInto(m_still, t, dpr, {}))
            return;
        m_stillHandOver = true;
    }
    const bool sameRows = m_rows == rows;
    m_rows = rows;
    // The frame not shown now: the scene graph let go of it when it took the one shown, so it is drawn in place.
    const int next = m_latest == 0 ? 1 : 0;
    if (!composeInto(m_frames[next], t, dpr, rows))
        return;
    measureFrame(double(timer.nsecsElapsed()) / 1e6);
    ++m_composedFrames;
    // A frame equal to the one shown is not handed over, so the window repaints and flushes nothing for it.
    // Scrolling text moves every frame, so only a sign at rest is compared.
    if (!m_look.scroll && !changed && sameRows && m_latest >= 0 && samePixels(m_frames[m_latest], m_frames[next]))
        return;
    m_latest = next;
    m_handOver = true;
    ++m_presentedFrames;
    update();
}

namespace {

// An image node over `source` rows of `image`, shown one image pixel to one device pixel.
void place(QSGImageNode* node, const QImage& image, QRect source, int top, double dpr)
{
    node->setRect(QRectF(0, top / dpr, source.width() / dpr, source.height() / dpr));
    node->setSourceRect(QRectF(source));
    Q_UNUSED(image);
}

} // namespace

QSGNode* SignCanvas::updatePaintNode(QSGNode* old, UpdatePaintNodeData*)
{
    auto* node = static_cast<FrameNode*>(old);
    if (m_latest < 0 || m_frames[m_latest].isNull()) {
        delete node;
        return nullptr;
    }
    const QImage& frame = m_frames[m_latest];
    const double dpr = frame.devicePixelRatio() > 0 ? frame.devicePixelRatio() : 1;
    if (!node) {
        node = new FrameNode;
        node->moving = window()->createImageNode();
        node->moving->setFiltering(QSGTexture::Linear);
        node->appendChildNode(node->moving);
        m_handOver = true;
        m_stillHandOver = true;
    }
    // An opaque image shares its pixels with the texture where the backend allows (the software one does).
    if (m_handOver || !node->movingTexture) {
        std::unique_ptr<QSGTexture> texture(window()->createTextureFromImage(frame));
        node->moving->setTexture(texture.get());
        node->movingTexture = std::move(texture);
        m_handOver = false;
    }
    // One frame pixel to one device pixel; a part-covered last column or row may reach past the item by less
    // than a pixel, in black.
    place(node->moving, frame, QRect(QPoint(0, 0), frame.size()), m_rows.top(), dpr);

    const bool banded = !m_still.isNull();
    const QRect above = banded ? QRect(0, 0, m_still.width(), m_rows.top()) : QRect();
    const QRect below
        = banded ? QRect(0, m_rows.bottom() + 1, m_still.width(), m_still.height() - m_rows.bottom() - 1) : QRect();
    if (!banded) {
        delete node->above;
        delete node->below;
        node->above = node->below = nullptr;
        node->stillTexture.reset();
    } else {
        if (m_stillHandOver || !node->stillTexture) {
            std::unique_ptr<QSGTexture> texture(window()->createTextureFromImage(m_still));
            for (QSGImageNode* part : { node->above, node->below }) {
                if (part)
                    part->setTexture(texture.get());
            }
            node->stillTexture = std::move(texture);
            m_stillHandOver = false;
        }
        const auto part = [&](QSGImageNode*& n, QRect source) {
            if (source.isEmpty()) {
                delete n;
                n = nullptr;
                return;
            }
            if (!n) {
                n = window()->createImageNode();
                n->setFiltering(QSGTexture::Linear);
                n->setTexture(node->stillTexture.get());
                node->appendChildNode(n);
            }
            place(n, m_still, source, source.top(), dpr);
        };
        part(node->above, above);
        part(node->below, below);
    }
    return node;
}

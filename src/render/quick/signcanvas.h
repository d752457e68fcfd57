#pragma once

#include "framepace.h"
#include "ledrenderer.h"
#include "signlook.h"

#include <QByteArray>
#include <QImage>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <vector>

class CanvasClock;

//! The one view that shows a sign: it draws its look, its two pictures and its safe inset at the window's device
//! pixel ratio into an opaque image of its own and hands that image to the scene graph as a texture. Every canvas
//! of a window advances on that window's one clock (0.05 s for LED, 1/30 s for HD, or the display's rate for an HD
//! sign that fills its window and draws fast enough), and draws nothing while it cannot be seen.
class SignCanvas : public QQuickItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SignLook look READ look WRITE setLook NOTIFY lookChanged)
    //! Encoded picture for the bottom-right corner; empty means none.
    Q_PROPERTY(
        QByteArray overlayImageData READ overlayImageData WRITE setOverlayImageData NOTIFY overlayImageDataChanged)
    //! Encoded picture shown faded across the canvas; empty means none.
    Q_PROPERTY(QByteArray backgroundImageData READ backgroundImageData WRITE setBackgroundImageData NOTIFY
            backgroundImageDataChanged)
    Q_PROPERTY(double safeInset READ safeInset WRITE setSafeInset NOTIFY safeInsetChanged)
    Q_PROPERTY(int frameInterval READ frameInterval NOTIFY frameIntervalChanged)

public:
    explicit SignCanvas(QQuickItem* parent = nullptr);
    ~SignCanvas() override;

    [[nodiscard]] SignLook look() const { return m_look; }
    void setLook(const SignLook& look);
    [[nodiscard]] QByteArray overlayImageData() const { return m_overlayImageData; }
    void setOverlayImageData(const QByteArray& data);
    [[nodiscard]] QByteArray backgroundImageData() const { return m_backgroundImageData; }
    void setBackgroundImageData(const QByteArray& data);
    [[nodiscard]] double safeInset() const { return m_safeInset; }
    void setSafeInset(double inset);

    //! Milliseconds between redraws, by `FramePace`: 50 in LED mode; 33 in HD mode, or one to three display
    //! refreshes for an HD canvas that covers at least half of its window.
    [[nodiscard]] int frameInterval() const;

    //! The frame for the canvas's current size at absolute time t, at `devicePixelRatio` pixels per point;
    //! a null image when the canvas is 1 point or less in either direction.
    [[nodiscard]] QImage composeFrame(double t, double devicePixelRatio) const;

    //! Where the canvas takes the time of each frame from (seconds since 2001-01-01T00:00:00Z); the wall clock
    //! unless replaced.
    void setTimeSource(std::function<double()> now);

    //! Whether the canvas can be seen: visible in a shown window and not wholly clipped or scrolled away.
    //! A canvas outside any window counts as seen (it only ticks).
    [[nodiscard]] bool isOnScreen() const;

    //! Frames composed and frames handed to the scene graph (a frame equal to the one shown is not handed over).
    [[nodiscard]] int composedFrames() const { return m_composedFrames; }
    [[nodiscard]] int presentedFrames() const { return m_presentedFrames; }
    //! The device pixel rows the last frame redrew; the others are still and were drawn once.
    [[nodiscard]] QRect redrawnRows() const { return m_rows; }

Q_SIGNALS:
    void lookChanged();
    void overlayImageDataChanged();
    void backgroundImageDataChanged();
    void safeInsetChanged();
    void frameIntervalChanged();
    //! A redraw was asked for: by the clock or by a changed field.
    void repaintRequested();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData* data) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    void geometryChange(const QRectF& newGeometry, const QRectF& oldGeometry) override;

private:
    friend class CanvasClock;

    //! Called by the clock at every tick; `epoch` counts this canvas's frame intervals on the clock.
    void advance(qint64 epoch);
    void contentChanged();
    void queueDraw();
    //! Draws the frame for now and hands it to the scene graph unless it equals the one shown.
    void drawFrame();
    void joinClock(QQuickWindow* window);
    void measureFrame(double milliseconds);
    //! Draws the frame into `target`, reusing its pixels when it already has the right size.
    //! With `rows`, only those rows of it, shifted to the top.
    bool composeInto(QImage& target, double t, double devicePixelRatio, QRect rows) const;
    [[nodiscard]] QSize devicePixels(double devicePixelRatio) const;
    [[nodiscard]] LEDRenderer renderer() const;
    //! The rows of the frame that can differ from one moment to the next; the whole frame when unknown.
    [[nodiscard]] QRect movingRows(QSize pixels, double devicePixelRatio, double t) const;

    SignLook m_look;
    QByteArray m_overlayImageData;
    QByteArray m_backgroundImageData;
    double m_safeInset = 0;
    std::function<double()> m_now;
    QPointer<CanvasClock> m_clock;
    qint64 m_epoch = -1;
    bool m_contentDirty = true;
    bool m_drawQueued = false;
    // Two frames: the one the scene graph shows and the one drawn next, so that drawing never copies the shown one.
    QImage m_frames[2];
    // The whole frame, of which the rows outside m_rows are shown, when the frame has rows that never move.
    QImage m_still;
    QRect m_rows;
    struct RowsFor
    {
        bool valid = false;
        QString text;
        QSize pixels;
        double dpr = 0;
        QRect rows;
    };
    mutable RowsFor m_rowsFor;
    bool m_stillHandOver = false;
    bool m_stillDirty = true;
    int m_latest = -1;
    bool m_handOver = false;
    int m_composedFrames = 0;
    int m_presentedFrames = 0;
    FramePace m_pace;
};

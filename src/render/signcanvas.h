#pragma once

#include "signlook.h"

#include <QByteArray>
#include <QImage>
#include <QQuickPaintedItem>
#include <QTimer>
#include <QtQml/qqmlregistration.h>

//! The one view that shows a sign: it redraws itself on a fixed timeline (0.05 s for LED, 1/30 s for HD) from
//! its look, its two pictures and its safe inset, at the window's device pixel ratio.
class SignCanvas : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SignLook look READ look WRITE setLook NOTIFY lookChanged)
    //! Encoded picture for the bottom-right corner; empty means none.
    Q_PROPERTY(QByteArray overlayImageData READ overlayImageData WRITE setOverlayImageData NOTIFY overlayImageDataChanged)
    //! Encoded picture shown faded across the canvas; empty means none.
    Q_PROPERTY(QByteArray backgroundImageData READ backgroundImageData WRITE setBackgroundImageData NOTIFY
            backgroundImageDataChanged)
    Q_PROPERTY(double safeInset READ safeInset WRITE setSafeInset NOTIFY safeInsetChanged)
    Q_PROPERTY(int frameInterval READ frameInterval NOTIFY frameIntervalChanged)

public:
    explicit SignCanvas(QQuickItem* parent = nullptr);

    [[nodiscard]] SignLook look() const { return m_look; }
    void setLook(const SignLook& look);
    [[nodiscard]] QByteArray overlayImageData() const { return m_overlayImageData; }
    void setOverlayImageData(const QByteArray& data);
    [[nodiscard]] QByteArray backgroundImageData() const { return m_backgroundImageData; }
    void setBackgroundImageData(const QByteArray& data);
    [[nodiscard]] double safeInset() const { return m_safeInset; }
    void setSafeInset(double inset);

    //! Milliseconds between redraws: 50 in LED mode, 33 in HD mode.
    [[nodiscard]] int frameInterval() const;

    //! The frame for the canvas's current size at absolute time t, at `devicePixelRatio` pixels per point;
    //! a null image when the canvas is 1 point or less in either direction.
    [[nodiscard]] QImage composeFrame(double t, double devicePixelRatio) const;

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void lookChanged();
    void overlayImageDataChanged();
    void backgroundImageDataChanged();
    void safeInsetChanged();
    void frameIntervalChanged();
    //! A redraw was asked for: by the timeline or by a changed field.
    void repaintRequested();

private:
    void requestRepaint();
    //! Draws the frame into `target`, reusing its pixels when it already has the right size.
    bool composeInto(QImage& target, double t, double devicePixelRatio) const;

    SignLook m_look;
    QByteArray m_overlayImageData;
    QByteArray m_backgroundImageData;
    double m_safeInset = 0;
    QTimer m_timeline;
    QImage m_frame; // kept between paints so that a frame does not allocate a canvas-sized buffer
};

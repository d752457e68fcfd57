#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QtQml/qqmlregistration.h>

//! The lock control's rings: a full circle in `trackColor` and, over it, the part `progress` (0 to 1) of the same
//! circle in `progressColor` with round caps, from the top clockwise. The circle's centre line runs
//! `lineWidth` / 2 inside the item's edge, so the stroke is never cut off.
class LockRing : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double progress READ progress WRITE setProgress NOTIFY progressChanged)
    Q_PROPERTY(double lineWidth READ lineWidth WRITE setLineWidth NOTIFY lineWidthChanged)
    Q_PROPERTY(QColor trackColor READ trackColor WRITE setTrackColor NOTIFY trackColorChanged)
    Q_PROPERTY(QColor progressColor READ progressColor WRITE setProgressColor NOTIFY progressColorChanged)

public:
    explicit LockRing(QQuickItem* parent = nullptr);

    [[nodiscard]] double progress() const { return m_progress; }
    void setProgress(double progress);
    [[nodiscard]] double lineWidth() const { return m_lineWidth; }
    void setLineWidth(double width);
    [[nodiscard]] QColor trackColor() const { return m_trackColor; }
    void setTrackColor(const QColor& color);
    [[nodiscard]] QColor progressColor() const { return m_progressColor; }
    void setProgressColor(const QColor& color);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void progressChanged();
    void lineWidthChanged();
    void trackColorChanged();
    void progressColorChanged();

private:
    double m_progress = 0;
    double m_lineWidth = 3;
    QColor m_trackColor = QColor(255, 255, 255, 51);
    QColor m_progressColor = Qt::yellow;
};

#pragma once

#include <QColor>
#include <QQuickPaintedItem>
#include <QString>
#include <QtQml/qqmlregistration.h>

//! One symbol of the app's icon set (the SVG files in icons/, drawn in `currentColor`), painted in `color`.
//! Drawn, not taken from a font, so no symbol depends on what the machine has installed.
class SymbolIcon : public QQuickPaintedItem
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(QColor color READ color WRITE setColor NOTIFY colorChanged)
    Q_PROPERTY(bool known READ known NOTIFY nameChanged)

public:
    explicit SymbolIcon(QQuickItem* parent = nullptr);

    [[nodiscard]] QString name() const { return m_name; }
    void setName(const QString& name);
    [[nodiscard]] QColor color() const { return m_color; }
    void setColor(const QColor& color);
    //! Whether `name` is one of the icon set's symbols; an unknown name paints nothing.
    [[nodiscard]] bool known() const;

    //! The SVG text of a symbol with `currentColor` replaced; empty for an unknown name.
    [[nodiscard]] static QByteArray svgFor(const QString& name, const QColor& color);

    void paint(QPainter* painter) override;

Q_SIGNALS:
    void nameChanged();
    void colorChanged();

private:
    QString m_name;
    QColor m_color = Qt::white;
};

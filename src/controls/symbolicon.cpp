/*
 * Paints a named SVG symbol in one colour, as a square in the middle of the item. symbolSource
 * loads and caches the file's text, svgFor puts the colour in, and paint parses and renders the
 * result. The setters only store a value, signal it and ask for a repaint.
 */
#include "symbolicon.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QSvgRenderer>

namespace {

QByteArray symbolSource(const QString& name)
{
    // Failed lookups are cached too, as empty bytes, so an unknown name is tried once and stays
    // unknown.
    static QHash<QString, QByteArray> sources;
    if (const auto found = sources.constFind(name); found != sources.constEnd())
        return *found;
    QByteArray bytes;
    // Names are resource paths: refuse anything that could leave the icon folder.
    if (!name.isEmpty() && !name.contains(QLatin1Char('/'))) {
        QFile file(QStringLiteral(":/tavio/icons/%1.svg").arg(name));
        if (file.open(QIODevice::ReadOnly))
            bytes = file.readAll();
    }
    sources.insert(name, bytes);
    return bytes;
}

} // namespace

SymbolIcon::SymbolIcon(QQuickItem* parent)
    : QQuickPaintedItem(parent)
{
    setImplicitSize(24, 24);
    setAntialiasing(true);
}

void SymbolIcon::setName(const QString& name)
{
    if (m_name == name)
        return;
    m_name = name;
    Q_EMIT nameChanged();
    update();
}

void SymbolIcon::setColor(const QColor& color)
{
    if (m_color == color)
        return;
    m_color = color;
    Q_EMIT colorChanged();
    update();
}

bool SymbolIcon::known() const
{
    return !symbolSource(m_name).isEmpty();
}

QByteArray SymbolIcon::svgFor(const QString& name, const QColor& color)
{
    // A copy of the cached bytes: the replacement below detaches it and leaves the cache with
    // currentColor in place.
    QByteArray source = symbolSource(name);
    if (source.isEmpty())
        return {};
    // SVG 1.1 has no alpha in a colour: the opacity is applied by the painter.
    return source.replace("currentColor", color.name(QColor::HexRgb).toLatin1());
}

void SymbolIcon::paint(QPainter* painter)
{
    const QByteArray svg = svgFor(m_name, m_color);
    if (svg.isEmpty() || width() <= 0 || height() <= 0)
        return;
    QSvgRenderer renderer(svg);
    // A file that exists but does not parse counts as known, yet paints nothing.
    if (!renderer.isValid())
        return;
    const qreal side = std::min(width(), height());
    // An item of 40 by 24 gives a side of 24, placed at x 8 and y 0.
    const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
    painter->setRenderHint(QPainter::Antialiasing);
    painter->setOpacity(m_color.alphaF());
    renderer.render(painter, square);
}

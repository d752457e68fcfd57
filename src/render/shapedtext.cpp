#include "shapedtext.h"

#include <QPainter>
#include <QRawFont>
#include <QTextLayout>
#include <QTextOption>

#include <cmath>

ShapedText::ShapedText(const QString& text, const QFont& font, const QPaintDevice* device)
    : m_layout(std::make_shared<QTextLayout>(text, font, device))
{
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    m_layout->setTextOption(option);
    m_layout->beginLayout();
    QTextLine line = m_layout->createLine();
    if (line.isValid()) {
        line.setLineWidth(1e6); // unlimited width: one line whatever its length
        line.setPosition(QPointF(0, 0));
        m_width = line.naturalTextWidth();
        m_height = line.height();
    }
    m_layout->endLayout();
}

ShapedText::ShapedText(QList<QGlyphRun> runs, double width, double height)
    : m_width(width)
    , m_height(height)
    , m_runs(std::move(runs))
{ }

const QList<QGlyphRun>& ShapedText::glyphRuns() const
{
    // Taken from the layout on first use: a text that is only measured (the whole of a palette sign) never needs them.
    if (m_layout) {
        m_runs = m_layout->glyphRuns();
        m_layout.reset();
    }
    return m_runs;
}

void ShapedText::findInks() const
{
    if (m_inksFound)
        return;
    m_inksFound = true;
    m_inks.reserve(std::size_t(glyphRuns().size()));
    for (const QGlyphRun& run : m_runs) {
        const QRawFont raw = run.rawFont();
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        // Room for synthetic emboldening and antialiasing, which the font's own boxes leave out.
        const double pad = 1 + 0.08 * raw.pixelSize();
        std::vector<QRectF> inks;
        std::vector<QGlyphRun> singles;
        inks.reserve(std::size_t(glyphs.size()));
        singles.reserve(std::size_t(glyphs.size()));
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            inks.push_back(raw.boundingRect(glyphs[i]).translated(positions.value(i)).adjusted(-pad, -pad, pad, pad));
            QGlyphRun single = run;
            single.setGlyphIndexes({ glyphs[i] });
            single.setPositions({ positions.value(i) });
            singles.push_back(std::move(single));
        }
        m_inks.push_back(std::move(inks));
        m_glyphs.push_back(std::move(singles));
    }
}

void ShapedText::draw(QPainter& p, QPointF at, const QRectF& visible) const
{
    findInks();
    const QRectF local = visible.translated(-at);
    // Glyphs too large for Qt's glyph cache are filled as outlines, and the raster engine fills several glyphs'
    // outlines in one path far slower than one at a time. In an opaque colour the two pictures are the same up
    // to antialiasing where glyphs overlap; a translucent colour keeps the one path, so overlaps are not doubled.
    const double scale = std::sqrt(std::abs(p.deviceTransform().determinant()));
    const bool opaque = p.pen().color().alpha() == 255 && p.opacity() >= 1;
    for (qsizetype r = 0; r < m_runs.size(); ++r) {
        const QGlyphRun& run = m_runs[r];
        const std::vector<QRectF>& inks = m_inks[std::size_t(r)];
        if (opaque && run.rawFont().pixelSize() * scale >= 64) {
            const std::vector<QGlyphRun>& singles = m_glyphs[std::size_t(r)];
            for (std::size_t i = 0; i < inks.size(); ++i) {
                if (inks[i].intersects(local))
                    p.drawGlyphRun(at, singles[i]);
            }
            continue;
        }
        qsizetype shown = 0;
        for (const QRectF& ink : inks)
            shown += ink.intersects(local);
        if (shown == 0)
            continue;
        if (shown == qsizetype(inks.size())) {
            p.drawGlyphRun(at, run);
            continue;
        }
        const QList<quint32> glyphs = run.glyphIndexes();
        const QList<QPointF> positions = run.positions();
        QList<quint32> keptGlyphs;
        QList<QPointF> keptPositions;
        keptGlyphs.reserve(shown);
        keptPositions.reserve(shown);
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            if (inks[std::size_t(i)].intersects(local)) {
                keptGlyphs.push_back(glyphs[i]);
                keptPositions.push_back(positions.value(i));
            }
        }
        QGlyphRun part = run;
        part.setGlyphIndexes(keptGlyphs);
        part.setPositions(keptPositions);
        p.drawGlyphRun(at, part);
    }
}

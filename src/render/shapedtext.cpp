#include "shapedtext.h"

#include <QTextOption>

ShapedText::ShapedText(const QString& text, const QFont& font, const QPaintDevice* device)
{
    QTextLayout layout(text, font, device);
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    if (line.isValid()) {
        line.setLineWidth(1e6); // unlimited width: one line whatever its length
        line.setPosition(QPointF(0, 0));
        m_width = line.naturalTextWidth();
        m_height = line.height();
    }
    layout.endLayout();
    m_runs = layout.glyphRuns();
}

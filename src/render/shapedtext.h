#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QString>
#include <QTextLayout>

class QPaintDevice;

//! One line of text shaped once, laid out with its top-left at the origin, and drawable many times.
class ShapedText
{
public:
    ShapedText() = default;
    ShapedText(const QString& text, const QFont& font, const QPaintDevice* device);

    [[nodiscard]] double width() const { return m_width; }
    [[nodiscard]] double height() const { return m_height; }
    [[nodiscard]] const QList<QGlyphRun>& glyphRuns() const { return m_runs; }

private:
    double m_width = 0;
    double m_height = 0;
    QList<QGlyphRun> m_runs;
};

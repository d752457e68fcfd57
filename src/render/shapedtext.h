#pragma once

#include <QFont>
#include <QGlyphRun>
#include <QList>
#include <QRectF>
#include <QString>

#include <memory>
#include <vector>

class QPainter;
class QTextLayout;
class QPaintDevice;

//! One line of text shaped once, laid out with its top-left at the origin, and drawable many times.
class ShapedText
{
public:
    ShapedText() = default;
    ShapedText(const QString& text, const QFont& font, const QPaintDevice* device);
    //! Glyphs shaped elsewhere (part of a longer line), placed relative to that line's origin.
    ShapedText(QList<QGlyphRun> runs, double width, double height);

    //! The layout the text was shaped in, while glyph runs have not been taken from it yet.
    [[nodiscard]] const QTextLayout* layout() const { return m_layout.get(); }

    [[nodiscard]] double width() const { return m_width; }
    [[nodiscard]] double height() const { return m_height; }
    [[nodiscard]] const QList<QGlyphRun>& glyphRuns() const;

    //! Draws the text with its top-left at `at` in the painter's pen colour, leaving out glyphs wholly
    //! outside `visible` (user space): large glyphs are filled as outlines, and long texts are mostly off screen.
    void draw(QPainter& p, QPointF at, const QRectF& visible) const;

private:
    void findInks() const;

    double m_width = 0;
    double m_height = 0;
    mutable std::shared_ptr<QTextLayout> m_layout; // until the glyph runs are first asked for
    mutable QList<QGlyphRun> m_runs;
    mutable bool m_inksFound = false;
    mutable std::vector<std::vector<QRectF>> m_inks; // per run, per glyph: its ink box relative to the origin
    mutable std::vector<std::vector<QGlyphRun>> m_glyphs; // per run, each glyph as a run of its own
};

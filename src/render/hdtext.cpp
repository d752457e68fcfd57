/*
 * Sets a sign's text as smooth type and paints it from back to front: shadow, outline, glow, then
 * the letters. shapedSign picks a font size to suit the height budget, shapes the line and keeps
 * the result in the caller's FrameCaches, where later frames find it by key. A solid colour draws
 * the whole line at once; other palettes go character by character, each from its own shape or,
 * where letters join, from its part of the shaped line. The glow pieces point at those shapes, so
 * shaping has to come first. hdTextBlock measures through the same cache entry.
 */
#include "hdtext.h"

#include "blur.h"
#include "fontresolver.h"
#include "framecaches.h"
#include "motion.h"
#include "palette.h"
#include "pixelmask.h"
#include "shapedtext.h"
#include "signgeometry.h"

#include <QHash>
#include <QTextBoundaryFinder>
#include <QTextLayout>

#include <algorithm>
#include <cmath>
#include <vector>

namespace TextDrawing {

namespace {

constexpr double glowRadius = 8; // points, the blur's standard deviation
constexpr double solidGlowOpacity = 0.7;
constexpr double characterGlowOpacity = 0.65;

QFont hdFont(const SignLook& look, double size, const QPaintDevice* device)
{
    QFont font
        = FontResolver::fontForCustomID(look.customFontID, size).value_or(FontResolver::builtinFont(look.font, size));
    // Bold raises a lighter weight and leaves alone a font that is already bold or heavier.
    if (look.bold && font.weight() < QFont::Bold)
        font.setWeight(QFont::Bold);
    return FontResolver::forDevice(font, size, device);
}

// Scripts whose letters change shape with their neighbours, or which run right to left: shaped one character at a
// time they lose their joined forms and their order.
bool joinsAcrossCharacters(const QString& text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char32_t u = text[i].isHighSurrogate() && i + 1 < text.size()
            ? QChar::surrogateToUcs4(text[i], text[i + 1])
            : char32_t(text[i].unicode());
        // Letters below the Hebrew block neither join nor run right to left, so Latin, Greek and
        // Cyrillic text skips the lookups.
        if (u < 0x0590)
            continue;
        const QChar::Direction direction = QChar::direction(u);
        if (direction == QChar::DirR || direction == QChar::DirAL)
            return true;
        const QChar::JoiningType joining = QChar::joiningType(u);
        // Joining_Causing includes the zero-width joiner, so text with joined emoji is shaped as a
        // whole line too.
        if (joining == QChar::Joining_Dual || joining == QChar::Joining_Right || joining == QChar::Joining_Left
            || joining == QChar::Joining_Causing)
            return true;
        const QChar::Script script = QChar::script(u);
        // The range test relies on the order of QChar::Script, where the Indic scripts from
        // Devanagari to Malayalam are consecutive.
        if ((script >= QChar::Script_Devanagari && script <= QChar::Script_Malayalam) || script == QChar::Script_Sinhala
            || script == QChar::Script_Myanmar || script == QChar::Script_Khmer || script == QChar::Script_Tibetan
            || script == QChar::Script_Thai || script == QChar::Script_Lao)
            return true;
    }
    return false;
}

// Each character's glyphs taken from one shaping of the whole line, so joined forms and the visual order stay.
void shapeCharactersInLine(ShapedSign& sign, const QPaintDevice* device)
{
    const ShapedText line(sign.text, sign.font, device);
    const QTextLayout* layout = line.layout();
    if (!layout)
        return;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, sign.text);
    qsizetype start = 0;
    for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
        QList<QGlyphRun> runs = layout->glyphRuns(int(start), int(end - start));
        double left = line.width();
        double right = 0;
        for (const QGlyphRun& run : std::as_const(runs)) {
            const QRectF box = run.boundingRect();
            if (box.isEmpty())
                continue;
            left = std::min(left, box.left());
            right = std::max(right, box.right());
        }
        // No glyph had a visible box, as with a space, so the span becomes empty instead of
        // inverted.
        if (right < left)
            left = right = 0;
        // Each character gets its own shape here, even a repeated one, because its form and
        // position depend on its neighbours.
        sign.characters.push_back(int(sign.shapes.size()));
        sign.shapes.emplace_back(std::move(runs), right - left, line.height());
        sign.spans.emplace_back(left, right);
        start = end;
    }
    sign.joined = true;
}

// The result lives in the single hdText slot of `caches`: a call with another key overwrites it,
// so use the reference before shaping anything else. Character shapes are added the first time
// `perCharacter` is asked for, without shaping the whole line again.
const ShapedSign& shapedSign(const QString& text, const SignLook& look, double budget, const QPaintDevice* device,
    bool perCharacter, FrameCaches& caches)
{
    ShapedSign& cached = caches.hdText;
    const double size = std::max(0.92 * budget, 18.0);
    const QFont font = hdFont(look, size, device);
    // The key holds the font at its size before any shrinking, so a shrunk sign is still found by
    // the same request. Seventeen digits tell any two different budgets apart.
    const QString key = font.key() + QLatin1Char('|') + QString::number(budget, 'g', 17) + QLatin1Char('|')
        + QString::number(device ? device->logicalDpiY() : 0) + QLatin1Char('|') + text;
    if (cached.key != key) {
        cached = ShapedSign {};
        cached.key = key;
        cached.text = text;
        cached.size = size;
        cached.font = font;
        cached.whole = ShapedText(text, font, device);
        const double measured = cached.whole.height();
        // Too tall for the budget: shrink once, never below 18 points.
        if (measured > budget && measured > 1) {
            // With a budget of 100 the first size is 92; if that line measures 115 high, the new
            // size is 92 * 100 / 115 = 80.
            cached.size = std::max(size * budget / measured, 18.0);
            cached.font = hdFont(look, cached.size, device);
            cached.whole = ShapedText(text, cached.font, device);
        }
    }
    // This branch sets charactersShaped, which keeps the per-character shaping below from running
    // as well.
    if (perCharacter && !cached.charactersShaped && joinsAcrossCharacters(cached.text)) {
        shapeCharactersInLine(cached, device);
        cached.charactersShaped = true;
    }
    if (perCharacter && !cached.charactersShaped) {
        // Texts repeat their characters, so shaping each distinct one once keeps long texts cheap.
        QHash<QStringView, int> known;
        // The views used as hash keys point into cached.text, which must not change during this
        // loop. "HELLO" makes four shapes and the character list 0, 1, 2, 2, 3.
        QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, cached.text);
        qsizetype start = 0;
        for (qsizetype end = finder.toNextBoundary(); end > 0; end = finder.toNextBoundary()) {
            const QStringView character = QStringView(cached.text).mid(start, end - start);
            auto it = known.constFind(character);
            if (it == known.cend()) {
                it = known.insert(character, int(cached.shapes.size()));
                cached.shapes.emplace_back(character.toString(), cached.font, device);
            }
            cached.characters.push_back(*it);
            start = end;
        }
        cached.charactersShaped = true;
    }
    return cached;
}

//! One glyph placement of a glow layer: the text, where it goes and its colour.
struct GlowPiece
{
    // Not owned: it points into the cached sign, which must stay unchanged until the glow is
    // drawn.
    const ShapedText* text;
    QPointF at;
    QColor colour;
};

// Blurs the pieces together and lays the result under what follows. The glow is smooth, so it is
// worked at a reduced resolution where the blur is still two pixels wide, then scaled up.
void drawGlow(QPainter& p, const std::vector<GlowPiece>& pieces, QRectF bounds, double opacity, FrameCaches& caches)
{
    if (pieces.empty())
        return;
    const QTransform device = p.deviceTransform();
    bool invertible = false;
    // What remains of the device transform without the world transform, such as the display's
    // pixel ratio. Its inverse, set as the world transform at the end, cancels it so that the
    // result is placed in device pixels.
    const QTransform highDpi = p.worldTransform().inverted(&invertible) * device;
    if (!invertible)
        return;
    const double unitScale = std::sqrt(std::abs(device.determinant()));
    const double sigma = glowRadius * unitScale;
    // In points, since it widens `bounds` before mapping; the clip below is widened by sigma,
    // which is in device pixels. Text up to three deviations outside the clip can still glow into
    // it.
    const double margin = 3 * glowRadius;
    QRectF region = device.mapRect(bounds.adjusted(-margin, -margin, margin, margin));
    const QRectF visible = p.hasClipping() ? device.mapRect(p.clipBoundingRect()) : QRectF(region);
    region = region.intersected(visible.adjusted(-3 * sigma, -3 * sigma, 3 * sigma, 3 * sigma));
    if (region.isEmpty())
        return;
    // At two device pixels per point sigma is 16, so k is 8 and the blur works with 16 / 8 = 2
    // pixels. A sigma below 4 gives k = 1, the full resolution.
    const double k = std::max(1.0, std::floor(sigma / 2));
    const QRect box(
        QPoint(0, 0), QSize(int(std::ceil(region.width() / k)) + 1, int(std::ceil(region.height() / k)) + 1));
    // Just `box` is cleared, painted, blurred and copied back, so pixels of the scratch image
    // outside it don't matter.
    QImage& scratch = caches.hdGlow.atLeast(box.size());
    if (scratch.isNull())
        return;
    {
        // The inner block ends this painter before the blur changes the same pixels.
        QPainter glow(&scratch);
        // Source mode replaces old pixels with transparent ones; painting transparent in the usual
        // mode would leave the previous glow there.
        glow.setCompositionMode(QPainter::CompositionMode_Source);
        glow.fillRect(box, Qt::transparent);
        glow.setCompositionMode(QPainter::CompositionMode_SourceOver);
        glow.setClipRect(box);
        glow.setRenderHint(QPainter::Antialiasing);
        // Applied from left to right: points to device pixels, then the region's corner to the
        // origin, then down by k.
        const QTransform place
            = device * QTransform::fromTranslate(-region.x(), -region.y()) * QTransform::fromScale(1 / k, 1 / k);
        glow.setTransform(place);
        const QRectF visible = place.inverted().mapRect(QRectF(box));
        for (const GlowPiece& piece : pieces) {
            glow.setPen(piece.colour);
            piece.text->draw(glow, piece.at, visible);
        }
    }
    Blur::gaussianLike(scratch, sigma / k, box, caches.blur);
    p.save();
    p.setWorldTransform(highDpi.inverted());
    p.setOpacity(p.opacity() * opacity);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    // The target is the box times k, not the region, so the scale stays exactly k. A region 101
    // wide with k = 8 has a box of 13 + 1 = 14 pixels and is drawn 112 wide.
    p.drawImage(QRectF(region.topLeft(), QSizeF(box.width() * k, box.height() * k)), scratch, box);
    p.restore();
}

} // namespace

// Does nothing for an empty area or a value that isn't finite. Sunlight overrides the look with
// plain white text and no glow.
void drawHDText(QPainter& p, double w, double h, double t, QPointF drift, const SignLook& look, FrameCaches& caches)
{
    if (!(std::isfinite(w) && std::isfinite(h) && std::isfinite(t) && std::isfinite(drift.x())
            && std::isfinite(drift.y())))
        return;
    if (w <= 0 || h <= 0)
        return;
    const QString text = SignGeometry::shownText(look);
    const double budget = SignGeometry::textHeightBudget(h, look);
    const QPaintDevice* device = p.device();
    const bool solid = look.sunlight || look.textPalette == TextPalette::solid;
    const SignColor textColor = look.sunlight ? SignColor { 1, 1, 1, 1 } : look.textColor;
    const bool glowing = look.glowing && !look.sunlight;

    const ShapedSign& sign = shapedSign(text, look, budget, device, !solid, caches);
    const double size = sign.size;
    const double width = sign.whole.width();
    const double height = sign.whole.height();
    const QPointF at = Motion::scrollPosition(width, height, w, h, t, look) + drift;

    p.save();
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    // Wider than the area by three deviations of the glow, 24 points on each side, then cut to the
    // painter's clip.
    QRectF visible(-3 * glowRadius, -3 * glowRadius, w + 6 * glowRadius, h + 6 * glowRadius);
    if (p.hasClipping())
        visible = visible.intersected(p.clipBoundingRect());
    const ShapedText& whole = sign.whole;
    if (look.shadow) {
        p.setPen(Qt::black);
        whole.draw(p, at + QPointF(3, 3), visible);
    }
    if (look.outline) {
        p.setPen(Qt::black);
        for (const double dx : { -1.5, 0.0, 1.5 }) {
            for (const double dy : { -1.5, 0.0, 1.5 }) {
                // Eight copies around the text make the outline; the middle one would be hidden by
                // the letters.
                if (dx != 0 || dy != 0)
                    whole.draw(p, at + QPointF(dx, dy), visible);
            }
        }
    }

    if (solid) {
        const QColor colour = textColor.toQColor();
        if (glowing)
            drawGlow(
                p, { GlowPiece { &whole, at, colour } }, QRectF(at, QSizeF(width, height)), solidGlowOpacity, caches);
        p.setPen(colour);
        whole.draw(p, at, visible);
        p.restore();
        return;
    }

    // Characters wholly outside the area are only measured, never drawn.
    const int n = int(sign.characters.size());
    // Narrow characters and spaces still take this much room: 28 points at size 80.
    const double minimumAdvance = 0.35 * size;
    const double left = -minimumAdvance - 3 * glowRadius;
    const double right = w + 3 * glowRadius;
    std::vector<GlowPiece> pieces;
    struct Visible
    {
        int index;
        double x;
    };
    std::vector<Visible> shown;
    double pen = at.x();
    for (int i = 0; i < n; ++i) {
        if (sign.joined) {
            // Placed where the whole line put them.
            const auto [from, to] = sign.spans[std::size_t(i)];
            // The glyphs keep their positions within the line, so every joined character is drawn
            // at the line's own start; the span serves for the visibility test.
            if (at.x() + to >= left && at.x() + from <= right)
                shown.push_back({ i, at.x() });
            continue;
        }
        const ShapedText& character = sign.character(i);
        const double advance = std::max(minimumAdvance, character.width());
        if (pen + advance >= left && pen <= right)
            shown.push_back({ i, pen });
        // Hidden characters advance the pen too, or those after them would shift as the text
        // scrolls.
        pen += advance;
    }
    // All characters' glows are blurred in one pass and laid under the characters (see drawGlow).
    if (glowing) {
        QRectF glowBounds;
        for (const Visible& v : shown) {
            const ShapedText& character = sign.character(v.index);
            pieces.push_back(
                { &character, QPointF(v.x, at.y()), characterColor(look.textPalette, textColor, v.index, n, t) });
            const double from = sign.joined ? sign.spans[std::size_t(v.index)].first : 0;
            glowBounds |= QRectF(v.x + from, at.y(), std::max(character.width(), 1.0), height);
        }
        drawGlow(p, pieces, glowBounds, characterGlowOpacity, caches);
    }
    for (const Visible& v : shown) {
        // The index and count cover the whole text, not just what is shown, so a character's
        // colour doesn't depend on how many others are in view.
        p.setPen(characterColor(look.textPalette, textColor, v.index, n, t));
        sign.character(v.index).draw(p, QPointF(v.x, at.y()), visible);
    }
    p.restore();
}

// An empty or NaN area gives an empty size. The whole line is enough here, so no characters are
// shaped.
QSizeF hdTextBlock(double w, double h, const SignLook& look, FrameCaches& caches)
{
    if (!(w > 0 && h > 0))
        return {};
    // Measured as on a picture canvas: the same resolution every frame is drawn at.
    const QImage device(1, 1, QImage::Format_ARGB32_Premultiplied);
    const ShapedSign& sign = shapedSign(
        SignGeometry::shownText(look), look, SignGeometry::textHeightBudget(h, look), &device, false, caches);
    return { sign.whole.width(), sign.whole.height() };
}

} // namespace TextDrawing

/*
 * Turns a sign's text into a grid of LEDs, with a coverage from 0 to 255 for each cell and lists
 * of the cells that are lit. cachedMask looks a mask up in the given caches and on a miss has
 * buildPixelMask make it: the script picks font and spacing, the text is cut to the widest grid,
 * drawn at double size and averaged down. buildPanelMask works apart from that cache and sizes the
 * text so that its ink fills the rows from top to bottom. Both rely on maskFont and fittingText,
 * so a change there alters both kinds of mask.
 */
#include "pixelmask.h"

#include "fontresolver.h"
#include "framecaches.h"
#include "shapedtext.h"
#include "signgeometry.h"

#include <QGlyphRun>
#include <QHash>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QStringView>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextOption>

#include <algorithm>
#include <cmath>

namespace {

// fitsInMask accepts widths up to 474, so the six columns that buildPixelMask adds at most still
// end at 480.
constexpr int maxColumns = 480;
// At 72 dpi one Qt point is one pixel, so font sizes below are pixel sizes.
constexpr int pointsPerMeter = 2835;

bool inRange(char32_t c, char32_t lo, char32_t hi)
{
    return c >= lo && c <= hi;
}

bool isKana(char32_t c)
{
    return inRange(c, 0x3040, 0x30FF) || inRange(c, 0x31F0, 0x31FF) || inRange(c, 0xFF66, 0xFF9D);
}

bool isHangul(char32_t c)
{
    return inRange(c, 0x1100, 0x11FF) || inRange(c, 0x3130, 0x318F) || inRange(c, 0xA960, 0xA97F)
        || inRange(c, 0xAC00, 0xD7AF) || inRange(c, 0xD7B0, 0xD7FF);
}

// Wider than ideographs alone: CJK punctuation and full-width forms count, so a single full-width
// digit makes a text han. The gap from U+FF66 to U+FF9D belongs to isKana.
bool isHan(char32_t c)
{
    return inRange(c, 0x2E80, 0x2EFF) || inRange(c, 0x3000, 0x303F) || inRange(c, 0x31C0, 0x31EF)
        || inRange(c, 0x3200, 0x33FF) || inRange(c, 0x3400, 0x4DBF) || inRange(c, 0x4E00, 0x9FFF)
        || inRange(c, 0xF900, 0xFAFF) || inRange(c, 0xFE30, 0xFE4F) || inRange(c, 0xFF00, 0xFF65)
        || inRange(c, 0xFF9E, 0xFFEF);
}

// Scripts such as Arabic, Devanagari, Thai and Khmer, which get more rows and thicker strokes.
// Hebrew is not among them and is treated like Latin.
bool isComplex(char32_t c)
{
    return inRange(c, 0x0600, 0x06FF) || inRange(c, 0x0750, 0x077F) || inRange(c, 0x08A0, 0x08FF)
        || inRange(c, 0x0900, 0x097F) || inRange(c, 0x0E00, 0x0EFF) || inRange(c, 0x1000, 0x109F)
        || inRange(c, 0x1700, 0x171F) || inRange(c, 0x1780, 0x17FF) || inRange(c, 0xFB50, 0xFDFF)
        || inRange(c, 0xFE70, 0xFEFF);
}

// A layout takes its resolution from a paint device. This one matches the resolution set on the
// mask images, so measured and drawn sizes agree; it is made once and never painted on.
const QPaintDevice* measuringDevice()
{
    static const QImage device = [] {
        QImage image(1, 1, QImage::Format_ARGB32_Premultiplied);
        image.setDotsPerMeterX(pointsPerMeter);
        image.setDotsPerMeterY(pointsPerMeter);
        return image;
    }();
    return &device;
}

// A custom font that resolves wins for every script. Otherwise han, kana and hangul get their own
// CJK font, while the other two classes, and a CJK lookup that finds nothing, use the sign's
// built-in font. `kerning` is extra space in pixels after each character.
QFont maskFont(const SignLook& look, ScriptClass script, double size, double kerning)
{
    std::optional<QFont> font = FontResolver::fontForCustomID(look.customFontID, size);
    if (!font) {
        switch (script) {
        case ScriptClass::han:
            font = FontResolver::cjkFont(FontResolver::CJKScript::han, size);
            break;
        case ScriptClass::kana:
            font = FontResolver::cjkFont(FontResolver::CJKScript::kana, size);
            break;
        case ScriptClass::hangul:
            font = FontResolver::cjkFont(FontResolver::CJKScript::hangul, size);
            break;
        case ScriptClass::none:
        case ScriptClass::complex:
            break;
        }
    }
    QFont f = font ? *font : FontResolver::builtinFont(look.font, size);
    // Grey-level coverage only: the mask reads brightness, and colour fringes would skew it.
    f.setStyleStrategy(QFont::StyleStrategy(QFont::PreferAntialias | QFont::NoSubpixelAntialias));
    // Without hinting, glyphs grow in proportion to the size, so text measured at one size still
    // fits when drawn at a multiple of it.
    f.setHintingPreference(QFont::PreferNoHinting);
    f.setKerning(true);
    if (kerning > 0)
        f.setLetterSpacing(QFont::AbsoluteSpacing, kerning);
    return f;
}

double measuredWidth(QStringView text, const QFont& font)
{
    QTextLayout layout(text.toString(), font, measuringDevice());
    QTextOption option;
    option.setWrapMode(QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    QTextLine line = layout.createLine();
    double width = 0;
    if (line.isValid()) {
        line.setLineWidth(1e6);
        width = line.naturalTextWidth();
    }
    layout.endLayout();
    return width;
}

bool fitsInMask(QStringView text, const QFont& font)
{
    return std::ceil(measuredWidth(text, font)) < maxColumns - 5;
}

// The text, or its longest prefix of whole characters (at least one) that measures under 475 pixels. Only a
// prefix is ever measured: one of 64, 128, ... characters, until it is too wide or the whole text, so the work
// stays that of the few hundred characters that fit, however long the text is.
QString fittingText(const QString& text, const QFont& font)
{
    std::vector<qsizetype> ends; // ends[n - 1]: length in code units of the first n characters
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    // The finder returns -1 past the end, which stops the loop; an empty text gives no ends and is
    // returned as it is.
    for (qsizetype at = finder.toNextBoundary(); at > 0; at = finder.toNextBoundary())
        ends.push_back(at);
    if (ends.empty())
        return text;
    const auto fits = [&](std::size_t n) { return fitsInMask(QStringView(text).left(ends[n - 1]), font); };
    std::size_t tooWide = 0;
    // With 300 characters of which 150 fit, 64 and 128 pass and 256 fails, and the search below
    // then looks between 1 and 255.
    for (std::size_t n = std::min<std::size_t>(64, ends.size());; n = std::min(2 * n, ends.size())) {
        if (!fits(n)) {
            tooWide = n;
            break;
        }
        if (n == ends.size())
            return text;
    }
    std::size_t lo = 1;
    std::size_t hi = tooWide - 1;
    // The first character alone is already too wide, and is kept all the same so that something is
    // drawn.
    if (hi < 1)
        return text.left(ends[0]);
    while (lo < hi) {
        // Rounding up is needed for the loop to end: with lo = 4 and hi = 5, rounding down would
        // test 4 again and leave lo where it was.
        const std::size_t mid = (lo + hi + 1) / 2;
        if (fits(mid))
            lo = mid;
        else
            hi = mid - 1;
    }
    return text.left(ends[lo - 1]);
}

// The imported face a custom font id draws with now, or empty when it falls back. Imported fonts are
// registered some time after the first frames, so the same key can stand for a different face later.
QString customFace(const SignLook& look)
{
    if (!look.customFontID)
        return {};
    // Only the family and style names are read, so the size given here has no effect on the
    // result.
    const std::optional<QFont> font = FontResolver::fontForCustomID(look.customFontID, 12);
    return font ? font->family() + QLatin1Char('/') + font->styleName() : QString();
}

// Fonts whose glyphs are pictures in colour: bitmap strikes (CBDT, sbix) or layered outlines (COLR).
bool isColourFont(const QRawFont& font)
{
    // One table per thread needs no lock, and each face has its font tables read once per thread.
    thread_local QHash<QString, bool> known;
    const QString key = font.familyName() + QLatin1Char('/') + font.styleName();
    auto it = known.constFind(key);
    if (it == known.cend()) {
        // CBLC is the index to the bitmaps in CBDT, so finding it is enough to know that a font
        // has them.
        const bool colour = !font.fontTable("CBLC").isEmpty() || !font.fontTable("sbix").isEmpty()
            || !font.fontTable("COLR").isEmpty();
        it = known.insert(key, colour);
    }
    return *it;
}

// Draws `runs` in white into `target` at `origin`; thickened, eight more copies a pixel around. The copies sit
// whole pixels apart, so the text is rasterised once, with a pixel of margin, and the copies are blitted: the same
// coverage as drawing it nine times, at a ninth of the cost.
bool rasterise(QImage& target, const QList<QGlyphRun>& runs, QPointF origin, bool thicken)
{
    // This must come before any painting: buildPixelMask passes a null image as the target when
    // the text has no colour glyphs.
    if (runs.isEmpty())
        return true;
    QImage glyphs;
    if (thicken) {
        glyphs = QImage(target.width() + 2, target.height() + 2, QImage::Format_ARGB32_Premultiplied);
        if (glyphs.isNull())
            return false;
        glyphs.setDotsPerMeterX(pointsPerMeter);
        glyphs.setDotsPerMeterY(pointsPerMeter);
        glyphs.fill(Qt::transparent);
    }
    QPainter painter(thicken ? &glyphs : &target);
    painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform);
    painter.setPen(Qt::white);
    for (const QGlyphRun& run : runs)
        painter.drawGlyphRun(origin + (thicken ? QPointF(1, 1) : QPointF()), run);
    painter.end();
    if (thicken) {
        QPainter copies(&target);
        // The margin shifts glyphs by one pixel and the -1 takes it back: a pixel meant for x = 5
        // is at 6 in `glyphs`, and the copy with dx = 1, drawn at 0, puts it at 6, one to the
        // right.
        for (int dx = -1; dx <= 1; ++dx) {
            for (int dy = -1; dy <= 1; ++dy) {
                if (dx != 0 || dy != 0)
                    copies.drawImage(QPoint(dx - 1, dy - 1), glyphs);
            }
        }
        // The unshifted copy goes last, so that a colour glyph lies whole on top of its shifted
        // copies.
        copies.drawImage(QPoint(-1, -1), glyphs);
    }
    return true;
}

} // namespace

// One character is enough to set a class, and the order of the tests settles mixtures: Japanese
// text with kana and ideographs is kana, Korean text with some ideographs is hangul, and
// ideographs alone are han.
ScriptClass classifyScript(const QString& text)
{
    bool kana = false;
    bool hangul = false;
    bool han = false;
    bool complex = false;
    for (const char32_t c : QStringView(text).toUcs4()) {
        kana = kana || isKana(c);
        hangul = hangul || isHangul(c);
        han = han || isHan(c);
        complex = complex || isComplex(c);
    }
    if (kana)
        return ScriptClass::kana;
    if (hangul)
        return ScriptClass::hangul;
    if (han)
        return ScriptClass::han;
    if (complex)
        return ScriptClass::complex;
    return ScriptClass::none;
}

int ledRowCount(const SignLook& look, ScriptClass script)
{
    const double p = effectiveSizePercent(look);
    // At 100 percent this is 12 + 13.5, cut to 25 rows; kana then gets 35, a complex script 33 and
    // other text 25. Dense scripts are held between a floor that keeps them legible and a ceiling
    // of 40.
    const int rows = int(std::trunc(12 + 36 * (p - 40) / 160));
    switch (script) {
    case ScriptClass::han:
    case ScriptClass::kana:
    case ScriptClass::hangul:
        return std::min(std::max(rows + 10, 28), 40);
    case ScriptClass::complex:
        return std::min(std::max(rows + 8, 26), 40);
    case ScriptClass::none:
        break;
    }
    return rows;
}

// A readable form of the key, kept for MaskCache::cachedKey. Lookups go by the MaskKey in
// cachedMask, which also tells apart the face a custom font resolves to.
QString maskCacheKey(const SignLook& look, const QString& text, int rows)
{
    const QLatin1Char bar('|');
    const auto flag = [](bool on) { return on ? QStringLiteral("true") : QStringLiteral("false"); };
    return text + bar + rawQString(look.font) + bar + look.customFontID.value_or(QString()) + bar
        + QString::number(rows) + bar + flag(look.bold) + bar + flag(look.outline);
}

// Sizes are worked out with one pixel per LED, then everything is drawn at twice that, so each LED
// averages four pixels. An empty mask comes back when `rows` is outside 1 to 1024 or an image
// cannot be allocated.
PixelMask buildPixelMask(const SignLook& look, const QString& text, int rows)
{
    if (rows < 1 || rows > 1024)
        return {};
    const ScriptClass script = classifyScript(text);
    const bool spaced = script != ScriptClass::none;
    const double m = rows * (spaced ? 0.92 : 0.68);
    // Integer division: 35 rows give 1 pixel of spacing, 36 give 2.
    const double kerning = spaced ? std::max(1, rows / 18) : 0;

    // This spacing follows the font size instead of the rows, so the two can differ: 36 rows give
    // a size of 33.12 and a spacing of 1 here against 2 above. The width is therefore measured
    // again below.
    const double cutKerning = spaced ? std::max(1, int(std::floor(m)) / 18) : 0;
    const QString shown = fittingText(text, maskFont(look, script, m, cutKerning));

    const double w = std::ceil(measuredWidth(shown, maskFont(look, script, m, kerning)));
    // Text starts two columns in, which leaves two free on the right, or four for spaced scripts:
    // a width of 30 makes 34 or 36 columns. The clamp bounds the image whatever was measured.
    const int columns = std::clamp(int(w) + (spaced ? 6 : 4), 8, maxColumns);

    QImage image(2 * columns, 2 * rows, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.setDotsPerMeterX(pointsPerMeter);
    image.setDotsPerMeterY(pointsPerMeter);
    // Coverage is read from alpha: white glyphs on nothing give the same values as on black. Glyphs of colour
    // fonts (emoji) are drawn into a picture of their own, so their cells keep their colours, white parts too.
    image.fill(Qt::transparent);
    QImage colourImage;
    {
        const ShapedText line(shown, maskFont(look, script, 2 * m, 2 * kerning), measuringDevice());
        // Four pixels are two LEDs of left margin; the line is centred by its height, not by its
        // ink.
        const QPointF origin(4, (2 * rows - line.height()) / 2);
        QList<QGlyphRun> plainRuns;
        QList<QGlyphRun> colourRuns;
        // A run has a single font, so emoji in the middle of a sentence arrive as runs of their
        // own and can be sorted out here.
        for (const QGlyphRun& run : line.glyphRuns())
            (isColourFont(run.rawFont()) ? colourRuns : plainRuns).append(run);
        if (!colourRuns.isEmpty()) {
            colourImage = QImage(image.size(), QImage::Format_ARGB32_Premultiplied);
            if (colourImage.isNull())
                return {};
            colourImage.setDotsPerMeterX(pointsPerMeter);
            colourImage.setDotsPerMeterY(pointsPerMeter);
            colourImage.fill(Qt::transparent);
        }
        const bool thicken = look.outline || spaced;
        if (!rasterise(image, plainRuns, origin, thicken) || !rasterise(colourImage, colourRuns, origin, thicken))
            return {};
    }

    PixelMask mask;
    mask.width = columns;
    mask.height = rows;
    // A cell is lit only above this value. One opaque pixel of four gives 63 and passes either
    // limit; one half-covered pixel gives 32, enough for spaced scripts only.
    mask.threshold = spaced ? 28 : 40;
    mask.bits.resize(std::size_t(columns) * std::size_t(rows));
    if (!colourImage.isNull()) {
        mask.colours = QImage(columns, rows, QImage::Format_ARGB32);
        mask.colours.fill(Qt::transparent);
    }
    for (int y = 0; y < rows; ++y) {
        const auto* top = reinterpret_cast<const QRgb*>(image.constScanLine(2 * y));
        const auto* bottom = reinterpret_cast<const QRgb*>(image.constScanLine(2 * y + 1));
        const auto* colourTop
            = colourImage.isNull() ? nullptr : reinterpret_cast<const QRgb*>(colourImage.constScanLine(2 * y));
        const auto* colourBottom
            = colourImage.isNull() ? nullptr : reinterpret_cast<const QRgb*>(colourImage.constScanLine(2 * y + 1));
        uint8_t* out = mask.bits.data() + std::size_t(y) * std::size_t(columns);
        for (int x = 0; x < columns; ++x) {
            const int plain
                = qAlpha(top[2 * x]) + qAlpha(top[2 * x + 1]) + qAlpha(bottom[2 * x]) + qAlpha(bottom[2 * x + 1]);
            int coloured = 0;
            QRgb quad[4] {};
            if (colourTop) {
                quad[0] = colourTop[2 * x];
                quad[1] = colourTop[2 * x + 1];
                quad[2] = colourBottom[2 * x];
                quad[3] = colourBottom[2 * x + 1];
                coloured = qAlpha(quad[0]) + qAlpha(quad[1]) + qAlpha(quad[2]) + qAlpha(quad[3]);
            }
            // The larger of the two coverages is used, not their sum, as plain and colour glyphs
            // can meet in one cell.
            const int value = std::min(std::max(plain, coloured) / 4, 255);
            out[x] = uint8_t(value);
            if (value <= mask.threshold)
                continue;
            // On a tie the cell counts as plain. Past this point `coloured` is above zero, so the
            // division below is sound.
            if (coloured <= plain) {
                mask.litPoints.emplace_back(x, y);
                continue;
            }
            // The channels are premultiplied, so dividing by the summed alpha restores the glyph's
            // own colour: one opaque red pixel and three empty ones give a red of 255, not 63.
            const auto channel = [&](int (*part)(QRgb)) {
                return std::min(255, 255 * (part(quad[0]) + part(quad[1]) + part(quad[2]) + part(quad[3])) / coloured);
            };
            mask.colours.setPixel(x, y, qRgb(channel(qRed), channel(qGreen), channel(qBlue)));
            mask.colouredPoints.emplace_back(x, y);
        }
    }
    return mask;
}

// The ink touches all four sides of the grid: font size and a small stretch fit the height, and
// the columns follow from the ink's width. Nothing is thickened here and no colours are kept. Text
// without ink, such as spaces alone, gives an empty mask.
PixelMask buildPanelMask(const SignLook& look, const QString& text, int rows)
{
    if (rows < 1 || rows > 1024 || text.isEmpty())
        return {};
    constexpr int fine = 4; // raster pixels per LED, each way
    constexpr double reference = 64;
    const ScriptClass script = classifyScript(text);
    // Joins the glyphs' own boxes instead of using line metrics, which include empty space above
    // and below. Blank glyphs are skipped, so spaces at either end add no columns.
    const auto inkOf = [](const ShapedText& line) {
        QRectF ink;
        for (const QGlyphRun& run : line.glyphRuns()) {
            const QRawFont font = run.rawFont();
            const QList<quint32> glyphs = run.glyphIndexes();
            const QList<QPointF> positions = run.positions();
            for (qsizetype i = 0; i < glyphs.size() && i < positions.size(); ++i) {
                const QRectF box = font.boundingRect(glyphs[i]).translated(positions[i]);
                if (!box.isEmpty())
                    ink = ink.isNull() ? box : ink.united(box);
            }
        }
        return ink;
    };
    // The ink's height scales with the font size (no hinting), so one measurement fixes the size.
    const QFont measuring = maskFont(look, script, reference, 0);
    // The text is cut at a rough size first, so a very long one is not shaped whole just to be
    // measured.
    const QRectF referenceInk
        = inkOf(ShapedText(fittingText(text, maskFont(look, script, rows, 0)), measuring, measuringDevice()));
    // Written as a negation so that NaN is turned away too.
    if (!(referenceInk.height() > 0))
        return {};
    // Ink 40 pixels high at size 64 needs size 32 to fill 20 rows.
    const double size = reference * rows / referenceInk.height();
    // Spaced scripts keep one LED between characters, so neighbouring strokes do not merge.
    const double spacing = script != ScriptClass::none ? 1 : 0;
    const QString shown = fittingText(text, maskFont(look, script, size, spacing));
    const ShapedText line(shown, maskFont(look, script, fine * size, fine * spacing), measuringDevice());
    const QRectF ink = inkOf(line);
    if (!(ink.width() > 0))
        return {};
    // The small subtraction absorbs rounding: a width of 48.0000001 stays at 12 columns instead of
    // taking a thirteenth, empty one.
    const int columns = std::clamp(int(std::ceil(ink.width() / fine - 1e-6)), 1, maxColumns);
    QImage image(fine * columns, fine * rows, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return {};
    image.setDotsPerMeterX(pointsPerMeter);
    image.setDotsPerMeterY(pointsPerMeter);
    // Opaque black, because coverage is read from the green channel here and not from alpha.
    image.fill(Qt::black);
    {
        QPainter painter(&image);
        painter.setRenderHints(QPainter::Antialiasing | QPainter::TextAntialiasing);
        painter.setPen(Qt::white);
        // The ink box is laid on the image exactly: its top on the first row, its bottom on the last.
        const double stretch = double(fine * rows) / ink.height();
        // The painter scales first and shifts afterwards, which is why the shift is multiplied by
        // the stretch. Ink from 10 to 90 on an image 84 high has a stretch of 1.05 and lands on 0
        // to 84.
        painter.translate(0, -ink.top() * stretch);
        painter.scale(1, stretch);
        for (const QGlyphRun& run : line.glyphRuns())
            painter.drawGlyphRun(QPointF(-ink.left(), 0), run);
    }
    PixelMask mask;
    mask.width = columns;
    mask.height = rows;
    mask.threshold = 128;
    mask.bits.resize(std::size_t(columns) * std::size_t(rows));
    for (int y = 0; y < rows; ++y) {
        uint8_t* out = mask.bits.data() + std::size_t(y) * std::size_t(columns);
        for (int x = 0; x < columns; ++x) {
            int sum = 0;
            for (int yy = 0; yy < fine; ++yy) {
                const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(fine * y + yy)) + fine * x;
                for (int xx = 0; xx < fine; ++xx)
                    sum += qGreen(line[xx]);
            }
            // Adding half the divisor rounds to nearest: 8 white pixels of 16 sum to 2040 and give
            // 128, so an LED covered by exactly half reaches the threshold; cutting off would give
            // 127.
            out[x] = uint8_t((sum + fine * fine / 2) / (fine * fine));
        }
    }
    // A stroke thinner than an LED that falls between two rows or columns covers neither by half; the LED it
    // covers most is lit, so serifs' crossbars and hairlines do not vanish.
    const auto at = [&](int x, int y) {
        // Cells outside the grid read as dark, so strokes along the edge can count as thin.
        return x < 0 || y < 0 || x >= columns || y >= rows
            ? 0
            : int(mask.bits[std::size_t(y) * std::size_t(columns) + std::size_t(x)]);
    };
    constexpr int faint = 40;
    for (int y = 0; y < rows; ++y) {
        for (int x = 0; x < columns; ++x) {
            const int c = at(x, y);
            // Strict on one side only, to break ties: if two rows share a stroke at 100 each, the
            // upper one is lit and the lower is not. Both neighbours must be below the threshold,
            // or the grey rim of a solid stroke would light up too.
            const bool thinAcross = c > at(x, y - 1) && c >= at(x, y + 1) && at(x, y - 1) < mask.threshold
                && at(x, y + 1) < mask.threshold;
            const bool thinDown = c > at(x - 1, y) && c >= at(x + 1, y) && at(x - 1, y) < mask.threshold
                && at(x + 1, y) < mask.threshold;
            // `bits` keeps the measured value, so an LED lit as a thin stroke is known only from
            // litPoints.
            if (c >= mask.threshold || (c >= faint && (thinAcross || thinDown)))
                mask.litPoints.emplace_back(x, y);
        }
    }
    return mask;
}

std::shared_ptr<const PixelMask> cachedMask(FrameCaches& caches, const SignLook& look, const QString& text, int rows)
{
    // The resolved face is part of the key, so a mask drawn with a fallback font is not reused
    // once the imported font is available.
    MaskKey key { text, look.font, look.customFontID, customFace(look), rows, look.bold, look.outline };
    // Noted before the lookup, so it names the latest request on a hit as well.
    caches.lastMaskKey = maskCacheKey(look, text, rows);
    if (const auto* hit = caches.masks.find(key))
        return *hit;
    auto mask = std::make_shared<const PixelMask>(buildPixelMask(look, text, rows));
    ++caches.maskBuilds;
    // The cost covers the cells, both point lists, the colour picture and two bytes for each
    // UTF-16 unit of the text. Empty masks are stored too, which spares a failed build on each
    // frame.
    const qsizetype bytes
        = qsizetype(mask->bits.size() + (mask->litPoints.size() + mask->colouredPoints.size()) * sizeof(QPoint))
        + mask->colours.sizeInBytes() + text.size() * 2;
    return caches.masks.insert(key, std::move(mask), bytes);
}

// The cache owns the mask, so the reference holds only until its entry is evicted or the cache is
// reset; use cachedMask to keep a mask longer.
const PixelMask& maskFor(const SignLook& look, const QString& text, int rows)
{
    return *cachedMask(FrameCaches::shared(), look, text, rows);
}

namespace MaskCache {

// Counts misses in the shared caches only; panel masks and builds for other FrameCaches are not
// included.
int buildCount()
{
    return FrameCaches::shared().maskBuilds;
}

QString cachedKey()
{
    return FrameCaches::shared().masks.count() > 0 ? FrameCaches::shared().lastMaskKey : QString();
}

// Masks held through a shared pointer outlive this, while references from maskFor do not.
void reset()
{
    FrameCaches::shared().masks.clear();
    FrameCaches::shared().maskBuilds = 0;
    FrameCaches::shared().lastMaskKey.clear();
}

} // namespace MaskCache

/*
 * Draws the sign templates of the catalog as one image, a grid of still thumbnails with labels
 * under a heading for each category, and can write it to a file. Layout is in points and is scaled
 * to pixels only when drawing. Writing checks the file name, renders and then saves; rendering
 * settles every look first, then paints the headings, then the cells. Cells and their pixel
 * rectangles come from the same walk over the grid, so the two agree.
 */
#include "contactsheet.h"

#include "framecaches.h"
#include "imageoutput.h"
#include "ledrenderer.h"
#include "lookoverrides.h"
#include "templatecatalog.h"

#include <QFont>
#include <QFontMetricsF>
#include <QPainter>
#include <QPainterPath>

#include <cmath>

namespace ContactSheet {

namespace {

// These are points, not pixels. The label height includes the 4 points between thumbnail and
// title.
constexpr double margin = 16;
constexpr double gap = 12;
constexpr double headerHeight = 40;
constexpr double labelHeight = 42;
constexpr double cornerRadius = 10;

const QColor accent(255, 214, 10);

QFont labelFont(double pixelSize, QFont::Weight weight)
{
    QFont font;
    // Noto covers every script of the catalog; fontconfig fills in anything else.
    font.setFamilies({ QStringLiteral("Noto Sans"), QStringLiteral("Noto Sans Arabic"),
        QStringLiteral("Noto Sans Thai"), QStringLiteral("Noto Sans CJK SC") });
    font.setPixelSize(int(pixelSize));
    font.setWeight(weight);
    return font;
}

// Holds pointers into the template catalog, not copies, so the catalog's list must outlive the
// section.
struct Section
{
    QString category;
    QList<const SignTemplate*> templates;
};

QList<Section> sections()
{
    QList<Section> result;
    for (const QString& category : TemplateCatalog::categories()) {
        Section section { category, {} };
        for (const SignTemplate& t : TemplateCatalog::all()) {
            if (t.category == category)
                section.templates.append(&t);
        }
        // A category without templates gets no heading and takes up no height.
        if (!section.templates.isEmpty())
            result.append(section);
    }
    return result;
}

double sheetHeight(const QList<Section>& all)
{
    double h = margin;
    for (const Section& s : all) {
        // Rounds up to whole rows: with 4 columns, 5 templates take (5 + 3) / 4 = 2 rows.
        const auto rows = (s.templates.size() + columns - 1) / columns;
        h += headerHeight + double(rows) * (thumbnailHeight + labelHeight + gap);
    }
    // Each row was counted with a gap below it; the gap after the last row is taken back, which
    // leaves just the margin.
    return h + margin - gap;
}

QPoint cellCorner(QPointF origin, double scale)
{
    return QPoint(int(std::round(origin.x() * scale)), int(std::round(origin.y() * scale)));
}

// Calls `cell(section, index in section, top-left in points)` for every cell, in drawing order.
template <typename F> void forEachCell(const QList<Section>& all, F&& cell)
{
    // The vertical steps must match those of sheetHeight and of the heading loop in render, or
    // cells would slide away from their headings.
    double y = margin;
    for (const Section& section : all) {
        y += headerHeight;
        for (qsizetype i = 0; i < section.templates.size(); ++i) {
            const auto column = i % columns;
            const auto row = i / columns;
            cell(section, i,
                QPointF(margin + double(column) * (thumbnailWidth + gap),
                    y + double(row) * (thumbnailHeight + labelHeight + gap)));
        }
        const auto rows = (section.templates.size() + columns - 1) / columns;
        y += double(rows) * (thumbnailHeight + labelHeight + gap);
    }
}

void drawCell(QPainter& p, FrameCaches& caches, const SignTemplate& t, const SignLook& look, QPointF origin, double t0,
    double scale)
{
    // Whole device pixels keep the renderer on its cached path and the dots crisp.
    const QPointF device = cellCorner(origin, scale);
    // The painter already carries the scale. It is reset so that the move is in device pixels, and
    // the scale is then applied again for the drawing itself.
    p.save();
    p.resetTransform();
    p.translate(device);
    p.scale(scale, scale);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0, 0, thumbnailWidth, thumbnailHeight), cornerRadius, cornerRadius);
    p.setClipPath(clip);
    LEDRenderer { look, {}, {} }.drawFrame(caches, p, t0, thumbnailWidth, thumbnailHeight, 0);
    p.restore();

    // The box is 42 - 4 = 38 points high: the title gets the upper 22 and the id the remaining 16.
    const QRectF label(origin.x(), origin.y() + thumbnailHeight + 4, thumbnailWidth, labelHeight - 4);
    p.setPen(Qt::white);
    p.setFont(labelFont(13, QFont::DemiBold));
    const QFontMetricsF titleMetrics(p.font());
    p.drawText(label.adjusted(0, 0, 0, 22 - label.height()), Qt::AlignLeft | Qt::AlignTop,
        titleMetrics.elidedText(t.title, Qt::ElideRight, label.width()));
    p.setPen(QColor(255, 255, 255, 140));
    p.setFont(labelFont(11, QFont::Normal));
    p.drawText(label.adjusted(0, 22, 0, 0), Qt::AlignLeft | Qt::AlignTop, t.id);
}

} // namespace

// Scrolling and blinking are switched off for a still picture. The overrides go on afterwards, so
// they have the last word.
CliResult<SignLook> cellLook(const SignTemplate& t, const QStringList& overrides)
{
    SignLook look = t.look;
    look.scroll = false;
    look.blinking = false;
    return LookOverrides::applyOverrides(look, overrides);
}

CliResult<QImage> render(double t, double scale, const QStringList& overrides)
{
    // All looks are worked out before the image is created, so a bad override ends the call before
    // anything is drawn.
    const QList<Section> all = sections();
    QList<SignLook> looks;
    for (const Section& section : all) {
        for (const SignTemplate* entry : section.templates) {
            auto look = cellLook(*entry, overrides);
            if (!look)
                return look.error();
            looks.append(*look);
        }
    }
    const double width = 2 * margin + columns * thumbnailWidth + (columns - 1) * gap;
    const double height = sheetHeight(all);
    QImage image(int(std::ceil(width * scale)), int(std::ceil(height * scale)), QImage::Format_ARGB32_Premultiplied);
    // QImage is null when the size is not valid or the memory cannot be had. The input was well
    // formed, hence status 1.
    if (image.isNull())
        return CliError { QStringLiteral("the contact sheet could not be drawn"), 1 };
    image.fill(Qt::black);

    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.scale(scale, scale);

    double y = margin;
    for (const Section& section : all) {
        p.setPen(accent);
        p.setFont(labelFont(22, QFont::Bold));
        p.drawText(QRectF(margin, y, width - 2 * margin, headerHeight - 8), Qt::AlignLeft | Qt::AlignVCenter,
            QStringLiteral("%1 (%2)").arg(section.category).arg(section.templates.size()));
        const auto rows = (section.templates.size() + columns - 1) / columns;
        y += headerHeight + double(rows) * (thumbnailHeight + labelHeight + gap);
    }
    // The looks form one flat list across sections. A running index fits only because forEachCell
    // visits the templates in the order in which they were added.
    qsizetype index = 0;
    FrameCaches caches(FrameCaches::defaultBudget(scale));
    forEachCell(all, [&](const Section& section, qsizetype i, QPointF origin) {
        drawCell(p, caches, *section.templates[i], looks[index++], origin, t, scale);
    });
    p.end();
    return image;
}

// Uses the same corner rounding as drawCell. At scale 1.5 the first cell, at 16 and 56 points,
// starts at pixel 24, 84.
QList<QRect> cellRects(double scale)
{
    QList<QRect> rects;
    const QSize size(int(std::round(thumbnailWidth * scale)), int(std::round(thumbnailHeight * scale)));
    forEachCell(sections(),
        [&](const Section&, qsizetype, QPointF origin) { rects.append(QRect(cellCorner(origin, scale), size)); });
    return rects;
}

std::optional<CliError> write(const QString& file, double t, double scale, const QStringList& overrides)
{
    // The name is checked first, so that a bad one is reported without the cost of rendering.
    if (auto error = ImageOutput::checkName(QStringLiteral("--contact-sheet"), file))
        return error;
    auto image = render(t, scale, overrides);
    if (!image)
        return image.error();
    return ImageOutput::write(*image, file);
}

} // namespace ContactSheet

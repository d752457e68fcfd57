/*
 * Turns the template ranking and the gallery feed into a flat list of titles, captions, headers
 * and card rows, narrowed by the search text. buildRows() makes the whole list afresh, and
 * rebuild() compares it with m_rows and reports the rows that differ. Changes of the ranking,
 * gallery, columns or filter, and the signals of the two sources, all lead to rebuild(). choose()
 * goes the other way, from a row and column back to a template for the settings or an entry for
 * the feed.
 */
#include "templatebrowsermodel.h"

#include "galleryfeed.h"
#include "signsettings.h"
#include "templatecatalog.h"
#include "templateranking.h"

#include <algorithm>

TemplateBrowserModel::TemplateBrowserModel(QObject* parent)
    : QAbstractListModel(parent)
{ }

void TemplateBrowserModel::setSettings(SignSettings* settings)
{
    if (m_settings == settings)
        return;
    // No rebuild here: the settings are used by choose() and have no part in the rows.
    m_settings = settings;
    Q_EMIT settingsChanged();
}

void TemplateBrowserModel::setRanking(TemplateRanking* ranking)
{
    if (m_ranking == ranking)
        return;
    // Without this, a replaced ranking that lives on would still cause rebuilds.
    disconnect(m_localRanks);
    disconnect(m_cloudRanks);
    m_ranking = ranking;
    if (ranking) {
        m_localRanks = connect(ranking, &TemplateRanking::localRanksChanged, this, &TemplateBrowserModel::rebuild);
        m_cloudRanks = connect(ranking, &TemplateRanking::cloudRanksChanged, this, &TemplateBrowserModel::rebuild);
    }
    // Comes before the signal, so that its receivers already find the new rows.
    rebuild();
    Q_EMIT rankingChanged();
}

void TemplateBrowserModel::setGallery(GalleryFeed* gallery)
{
    if (m_gallery == gallery)
        return;
    disconnect(m_galleryItems);
    m_gallery = gallery;
    if (gallery)
        m_galleryItems = connect(gallery, &GalleryFeed::itemsChanged, this, &TemplateBrowserModel::rebuild);
    rebuild();
    Q_EMIT galleryChanged();
}

void TemplateBrowserModel::setColumns(int columns)
{
    // Clamped before the comparison, so asking for 9 when 6 is set changes nothing. The lower
    // bound keeps the remainder by m_columns defined, and the upper one keeps card indexes inside
    // the fixed arrays.
    columns = std::clamp(columns, 1, maxColumns);
    if (m_columns == columns)
        return;
    m_columns = columns;
    rebuild();
    Q_EMIT columnsChanged();
}

void TemplateBrowserModel::setFilter(const QString& filter)
{
    if (m_filter == filter)
        return;
    m_filter = filter;
    rebuild();
    Q_EMIT filterChanged();
}

namespace {
// Lower case without accents, so "cafe" finds "Café".
QString folded(const QString& text)
{
    // The decomposition splits "é" into "e" and a combining accent, which the loop then drops.
    const QString decomposed = text.normalized(QString::NormalizationForm_KD);
    QString out;
    out.reserve(decomposed.size());
    for (const QChar c : decomposed) {
        if (c.category() != QChar::Mark_NonSpacing)
            out.append(c);
    }
    return out.toCaseFolded();
}
} // namespace

bool TemplateBrowserModel::matches(const QString& filter, const QString& title, const QString& category)
{
    const QStringList words = folded(filter).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    // The line break keeps a word from matching across the end of the title and the start of the
    // category.
    const QString haystack = folded(title) + QLatin1Char('\n') + folded(category);
    // An empty or blank filter has no words, and all_of over none is true, so it keeps everything.
    return std::all_of(words.begin(), words.end(), [&](const QString& word) { return haystack.contains(word); });
}

QString TemplateBrowserModel::galleryUseLabel(qint64 useCount)
{
    if (useCount == 1)
        return QStringLiteral("1 use");
    return QString::number(useCount) + QStringLiteral(" uses");
}

QList<TemplateBrowserModel::Row> TemplateBrowserModel::buildRows() const
{
    QList<Row> rows;
    rows.append(Row { RowKind::pageTitle, QStringLiteral("Pick your style"), {}, noPositions() });
    rows.append(
        Row { RowKind::caption, QStringLiteral("Ranked by how many people use each template."), {}, noPositions() });

    if (m_ranking) {
        // Badges count the position within the section shown, used or not.
        const auto addSection = [&](const QString& header, const QList<SignTemplate>& all) {
            QList<SignTemplate> templates;
            std::copy_if(all.begin(), all.end(), std::back_inserter(templates),
                [&](const SignTemplate& t) { return matches(m_filter, t.title, t.category); });
            // A section without a match leaves out its header too.
            if (templates.isEmpty())
                return;
            rows.append(Row { RowKind::sectionHeader, header, {}, noPositions() });
            for (qsizetype i = 0; i < templates.size(); ++i) {
                // Each multiple of m_columns starts a row: with 2 columns, five templates fill
                // rows with 0 and 1, 2 and 3, then 4 beside a card that stays invalid.
                if (i % m_columns == 0)
                    rows.append(Row { RowKind::cards, {}, {}, noPositions() });
                const SignTemplate& t = templates.at(i);
                const qint64 score = m_ranking->score(t.id);
                rows.last().cards[i % m_columns] = BrowserCard { false, t.id, t.title,
                    TemplateRanking::rankLabel(int(i) + 1, score), TemplateRanking::useLabel(score), t.look };
            }
        };
        // The limit applies before the filter, so a search looks only among these top templates
        // here. A match may show again under its category.
        addSection(QStringLiteral("Most used"), m_ranking->topTemplates(mostUsedLimit));
        for (const QString& category : TemplateCatalog::categories())
            addSection(category, m_ranking->sortedTemplates(category));
    }

    if (m_gallery && m_gallery->count() > 0) {
        const QList<GalleryItem>& items = m_gallery->items();
        // Ranks stay the entries' places in the whole gallery while a search hides some.
        QList<qsizetype> shown;
        for (qsizetype i = 0; i < items.size(); ++i) {
            // Entries have no category, so only their text is searched.
            if (matches(m_filter, items.at(i).text, QString()))
                shown.append(i);
        }
        if (!shown.isEmpty()) {
            rows.append(Row { RowKind::blockTitle, QStringLiteral("Community Gallery"), {}, noPositions() });
            rows.append(
                Row { RowKind::caption, QStringLiteral("Higher when more people pick it."), {}, noPositions() });
        }
        for (qsizetype n = 0; n < shown.size(); ++n) {
            // n places the card and i is the entry's place in the gallery. If a search keeps
            // entries 0, 3 and 4, the badges read #1, #4 and #5.
            const qsizetype i = shown.at(n);
            if (n % m_columns == 0)
                rows.append(Row { RowKind::cards, {}, {}, noPositions() });
            const GalleryItem& item = items.at(i);
            rows.last().cards[n % m_columns] = BrowserCard { true, item.id, item.text,
                QLatin1Char('#') + QString::number(i + 1), galleryUseLabel(item.useCount), item.look };
            // choose() needs this, because take() expects a position in the whole gallery list.
            rows.last().galleryPositions[n % m_columns] = int(i);
        }
    }
    return rows;
}

void TemplateBrowserModel::rebuild()
{
    QList<Row> rows = buildRows();
    const qsizetype oldCount = m_rows.size();
    const qsizetype newCount = rows.size();
    // Rows A, B, C, D becoming A, X, D give a head of 1 and a tail of 1. The middle is B, C
    // against X, so row 1 is changed and row 2 removed.
    qsizetype head = 0;
    while (head < oldCount && head < newCount && m_rows[head] == rows[head])
        ++head;
    qsizetype tail = 0;
    // The bounds leave out rows already counted in the head. For A, A becoming A, the one new row
    // would otherwise count twice and make the new middle negative.
    while (tail < oldCount - head && tail < newCount - head && m_rows[oldCount - 1 - tail] == rows[newCount - 1 - tail])
        ++tail;
    const qsizetype oldMiddle = oldCount - head - tail;
    const qsizetype newMiddle = newCount - head - tail;
    if (oldMiddle == 0 && newMiddle == 0)
        return;

    // Rows kept in place are only changed, so their delegates (and thumbnails) stay alive.
    const qsizetype kept = std::min(oldMiddle, newMiddle);
    for (qsizetype i = 0; i < kept; ++i)
        m_rows[head + i] = std::move(rows[head + i]);
    if (kept > 0)
        Q_EMIT dataChanged(index(int(head)), index(int(head + kept - 1)));
    // kept is the length of the shorter middle, so either surplus old rows go or missing new rows
    // come, not both.
    if (oldMiddle > kept) {
        beginRemoveRows({}, int(head + kept), int(head + oldMiddle - 1));
        m_rows.remove(head + kept, oldMiddle - kept);
        endRemoveRows();
    } else if (newMiddle > kept) {
        beginInsertRows({}, int(head + kept), int(head + newMiddle - 1));
        // Going upwards, each insertion index is already the row's final place, and the tail moves
        // down behind it.
        for (qsizetype i = kept; i < newMiddle; ++i)
            m_rows.insert(head + i, std::move(rows[head + i]));
        endInsertRows();
    }
}

int TemplateBrowserModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant TemplateBrowserModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const Row& row = m_rows.at(index.row());
    switch (role) {
    case KindRole:
        return QVariant::fromValue(row.kind);
    case TextRole:
    case Qt::DisplayRole:
        return row.text;
    case FirstRole:
        return QVariant::fromValue(row.cards[0]);
    // The array has maxColumns places, so this one exists with a single column too and then holds
    // an invalid card.
    case SecondRole:
        return QVariant::fromValue(row.cards[1]);
    case CardsRole: {
        QVariantList cards;
        // Gives m_columns cards for every kind of row, the unfilled places as invalid cards.
        for (int i = 0; i < m_columns; ++i)
            cards.append(QVariant::fromValue(row.cards[i]));
        return cards;
    }
    default:
        return {};
    }
}

QHash<int, QByteArray> TemplateBrowserModel::roleNames() const
{
    return { { KindRole, "kind" }, { TextRole, "text" }, { FirstRole, "first" }, { SecondRole, "second" },
        { CardsRole, "cards" } };
}

void TemplateBrowserModel::choose(int row, int column)
{
    if (row < 0 || row >= m_rows.size() || column < 0 || column >= m_columns)
        return;
    const Row& chosen = m_rows.at(row);
    const BrowserCard& card = chosen.cards[column];
    // Titles and captions have no cards to choose, and the last row of a section may have unfilled
    // places.
    if (chosen.kind != RowKind::cards || !card.isValid())
        return;
    if (card.fromGallery) {
        // The task starts at once and runs on without being awaited. take() checks the position
        // against the feed's current list.
        if (m_gallery)
            m_gallery->take(chosen.galleryPositions[column]);
    } else if (m_settings) {
        // An id the catalog does not find is ignored.
        if (const SignTemplate* t = TemplateCatalog::find(card.key))
            m_settings->applyTemplate(*t);
    }
}

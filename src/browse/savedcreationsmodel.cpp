/*
 * Shows the document's saved creations as list rows and passes row actions back to the settings
 * and the document. m_rows is a copy, which sync() brings in line when the document reports a
 * change or the settings are switched. open() and remove() leave m_rows alone, so a deleted row
 * goes away once the document reports it. The date text is not stored but written on each read
 * with the current locale and time zone.
 */
#include "savedcreationsmodel.h"

#include "localdatetime.h"
#include "signdocument.h"
#include "signsettings.h"

#include <QSet>

SavedCreationsModel::SavedCreationsModel(QObject* parent)
    : QAbstractListModel(parent)
{ }

void SavedCreationsModel::setSettings(SignSettings* settings)
{
    if (m_settings == settings)
        return;
    disconnect(m_saved);
    m_settings = settings;
    if (settings)
        m_saved = connect(&settings->document(), &SignDocument::savedChanged, this, &SavedCreationsModel::sync);
    // Needed for null settings as well: the next list is then empty and the old rows are removed.
    sync();
    Q_EMIT settingsChanged();
}

void SavedCreationsModel::setLocale(const QByteArray& locale)
{
    if (m_locale == locale)
        return;
    m_locale = locale;
    // Only the date text depends on the locale. An empty list has no first and last index to
    // report.
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), { DateTextRole });
    Q_EMIT localeChanged();
}

void SavedCreationsModel::setTimeZone(const QByteArray& timeZone)
{
    if (m_timeZone == timeZone)
        return;
    m_timeZone = timeZone;
    if (!m_rows.isEmpty())
        Q_EMIT dataChanged(index(0), index(int(m_rows.size()) - 1), { DateTextRole });
    Q_EMIT timeZoneChanged();
}

// Walks the old rows and the new list side by side by id. Rows A, B, C becoming N, A, C: N is
// inserted at 0, A is kept, B is removed at 2, and C is kept.
void SavedCreationsModel::sync()
{
    const QList<SavedCreation> next = m_settings ? m_settings->document().saved() : QList<SavedCreation> {};
    const qsizetype before = m_rows.size();
    // Collected before the walk, because m_rows changes during it.
    QSet<QUuid> oldIds;
    for (const SavedCreation& c : std::as_const(m_rows))
        oldIds.insert(c.id);
    QSet<QUuid> newIds;
    for (const SavedCreation& c : next)
        newIds.insert(c.id);

    // A swipe removes a row and a save adds one at the front: views keep their other delegates and scroll place.
    qsizetype pos = 0;
    qsizetype j = 0;
    while (pos < m_rows.size() || j < next.size()) {
        if (pos < m_rows.size() && j < next.size() && m_rows[pos].id == next[j].id) {
            // The id is the same, but another part of the creation may differ.
            if (m_rows[pos] != next[j]) {
                m_rows[pos] = next[j];
                Q_EMIT dataChanged(index(int(pos)), index(int(pos)));
            }
            ++pos;
            ++j;
        } else if (pos < m_rows.size() && !newIds.contains(m_rows[pos].id)) {
            // pos stays, because the next row moves up into this place.
            beginRemoveRows({}, int(pos), int(pos));
            m_rows.removeAt(pos);
            endRemoveRows();
        } else if (j < next.size() && !oldIds.contains(next[j].id)) {
            beginInsertRows({}, int(pos), int(pos));
            m_rows.insert(pos, next[j]);
            endInsertRows();
            ++pos;
            ++j;
        } else {
            // Both ids are known but stand in another order, as when A, B becomes B, A. The rows
            // are then complete, so the walk ends.
            beginResetModel();
            m_rows = next;
            endResetModel();
            break;
        }
    }
    // Compares the sizes before and after the whole walk, so one removal together with one
    // insertion sends nothing.
    if (m_rows.size() != before)
        Q_EMIT countChanged();
}

int SavedCreationsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_rows.size());
}

QVariant SavedCreationsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    const SavedCreation& creation = m_rows.at(index.row());
    switch (role) {
    case IdRole:
        return creation.idText();
    case TitleRole:
    case Qt::DisplayRole:
        return creation.title;
    case DateTextRole:
        return LocalDateTime::abbreviated(creation.createdAtDateTime(), m_locale, m_timeZone);
    case LookRole:
        return QVariant::fromValue(creation.look);
    default:
        return {};
    }
}

QHash<int, QByteArray> SavedCreationsModel::roleNames() const
{
    return { { IdRole, "creationId" }, { TitleRole, "title" }, { DateTextRole, "dateText" }, { LookRole, "look" } };
}

void SavedCreationsModel::open(int row)
{
    if (m_settings && row >= 0 && row < m_rows.size())
        m_settings->openCreation(m_rows.at(row));
}

void SavedCreationsModel::remove(int row)
{
    // The row serves as the document's index, which holds because sync() keeps m_rows in the
    // document's order.
    if (m_settings && row >= 0 && row < m_rows.size())
        m_settings->document().deleteCreations({ row });
}

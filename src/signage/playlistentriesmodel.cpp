/*
 * Presents the entries of one chosen playlist as list rows, reading them from the library on each
 * request and holding only the playlist's id and the row count last announced to views. Edits are
 * passed to the library, whose change signal comes back and is turned into an insertion, a refresh
 * or a reset. Moves and removals are announced by the model itself, with a flag that makes it
 * ignore the signal they cause. The row count must change only between the begin and end calls,
 * since views rely on it.
 */
#include "playlistentriesmodel.h"

#include "playlistlibrary.h"

PlaylistEntriesModel::PlaylistEntriesModel(PlaylistLibrary& library, TitleOf titleOf, QObject* parent)
    : QAbstractListModel(parent)
    , m_library(library)
    , m_titleOf(std::move(titleOf))
{
    connect(&m_library, &PlaylistLibrary::playlistsChanged, this, &PlaylistEntriesModel::follow);
}

QString PlaylistEntriesModel::playlistIdText() const
{
    return m_id.isNull() ? QString() : m_id.toString(QUuid::WithoutBraces);
}

void PlaylistEntriesModel::setPlaylistIdText(const QString& id)
{
    const QUuid next = QUuid::fromString(id);
    if (next == m_id)
        return;
    const int before = m_rows;
    // Another playlist shares no rows with the old one, so views drop everything. The count signal
    // is separate and is left out when both playlists have the same length.
    beginResetModel();
    m_id = next;
    const Playlist* found = playlist();
    m_rows = found ? int(found->entries.size()) : 0;
    endResetModel();
    Q_EMIT playlistIdChanged();
    if (m_rows != before)
        Q_EMIT countChanged();
}

const Playlist* PlaylistEntriesModel::playlist() const
{
    return m_id.isNull() ? nullptr : m_library.find(m_id);
}

int PlaylistEntriesModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : m_rows;
}

QVariant PlaylistEntriesModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // The library may already have changed while the announced row count is still the old one, so
    // the row is checked against the real entries too.
    const Playlist* found = playlist();
    if (!found || index.row() >= found->entries.size())
        return {};
    const PlaylistEntry& entry = found->entries[index.row()];
    switch (role) {
    case Qt::DisplayRole:
    case TitleRole:
        return m_titleOf(entry).value_or(QStringLiteral("Missing sign"));
    case MissingRole:
        return !m_titleOf(entry).has_value();
    case KindRole:
        return entry.source == PlaylistEntry::Source::saved ? QStringLiteral("saved") : QStringLiteral("template");
    case SecondsRole:
        return entry.seconds;
    case PassesRole:
        return entry.passes.value_or(0);
    case FadeRole:
        return entry.transition == PlaylistEntry::Transition::fade;
    default:
        return {};
    }
}

QHash<int, QByteArray> PlaylistEntriesModel::roleNames() const
{
    return { { TitleRole, "title" }, { MissingRole, "missing" }, { KindRole, "kind" }, { SecondsRole, "seconds" },
        { PassesRole, "passes" }, { FadeRole, "fade" } };
}

bool PlaylistEntriesModel::add(PlaylistEntry::Source source, const QString& reference)
{
    PlaylistEntry entry;
    entry.source = source;
    entry.reference = reference;
    // An entry whose sign has no title cannot be found, so it is refused before the library is
    // asked.
    if (!m_titleOf(entry))
        return false;
    return !m_id.isNull() && m_library.addEntry(m_id, entry);
}

bool PlaylistEntriesModel::addSaved(const QString& creationId)
{
    // Parsing and printing the id again gives one spelling, without braces, whichever form the
    // caller used.
    return add(PlaylistEntry::Source::saved, QUuid::fromString(creationId).toString(QUuid::WithoutBraces));
}

bool PlaylistEntriesModel::addTemplate(const QString& templateId)
{
    return add(PlaylistEntry::Source::templated, templateId);
}

// Qt names the destination as the row to insert before, counted while the moved row is still in
// place. Moving row 1 to 3 therefore announces 4, while moving 3 to 1 announces 1. Equal rows are
// refused first because beginMoveRows does not accept a move onto itself.
bool PlaylistEntriesModel::move(int from, int to)
{
    if (from < 0 || to < 0 || from >= m_rows || to >= m_rows || from == to)
        return false;
    // The view learns of the move as a move, so a dragged row keeps its delegate.
    beginMoveRows({}, from, from, {}, to > from ? to + 1 : to);
    // Without the flag, the library's signal would reach follow() in the middle of the announced
    // move and send a second, overlapping change.
    m_changing = true;
    const bool moved = m_library.moveEntry(m_id, from, to);
    m_changing = false;
    endMoveRows();
    return moved;
}

bool PlaylistEntriesModel::remove(int row)
{
    if (row < 0 || row >= m_rows)
        return false;
    beginRemoveRows({}, row, row);
    m_changing = true;
    const bool removed = m_library.removeEntry(m_id, row);
    m_changing = false;
    m_rows = playlist() ? int(playlist()->entries.size()) : 0;
    endRemoveRows();
    Q_EMIT countChanged();
    return removed;
}

bool PlaylistEntriesModel::edit(int row, const std::function<void(PlaylistEntry&)>& change)
{
    const Playlist* found = playlist();
    if (!found || row < 0 || row >= found->entries.size())
        return false;
    // The change is made on a copy and handed over whole, so the library can refuse it with the
    // stored entry untouched. On success its signal leads to a refresh, as the number of rows is
    // the same.
    PlaylistEntry entry = found->entries[row];
    change(entry);
    return m_library.replaceEntry(m_id, row, entry);
}

bool PlaylistEntriesModel::setSeconds(int row, double seconds)
{
    return edit(row, [seconds](PlaylistEntry& e) {
        e.seconds = seconds;
        e.passes.reset();
    });
}

bool PlaylistEntriesModel::setPasses(int row, int passes)
{
    // The seconds stay in the entry beside the passes, whereas setting seconds clears the passes.
    return edit(row, [passes](PlaylistEntry& e) { e.passes = passes; });
}

bool PlaylistEntriesModel::setFade(int row, bool fade)
{
    return edit(row, [fade](PlaylistEntry& e) {
        e.transition = fade ? PlaylistEntry::Transition::fade : PlaylistEntry::Transition::cut;
    });
}

void PlaylistEntriesModel::refresh()
{
    // An empty list has no first or last index to report.
    if (m_rows > 0)
        Q_EMIT dataChanged(index(0), index(m_rows - 1));
}

void PlaylistEntriesModel::follow()
{
    if (m_changing)
        return;
    const Playlist* found = playlist();
    const int now = found ? int(found->entries.size()) : 0;
    // An equal count covers an edited entry and also a change to some other playlist; the signal
    // does not tell which, so all rows are refreshed.
    if (now == m_rows) {
        refresh();
        return;
    }
    // Adding appends and removing takes one row out; the library says no more, so the rest is a reset.
    const int before = m_rows;
    // Going from 3 rows to 4 announces row 3 as new, so the existing delegates stay.
    if (now == m_rows + 1) {
        beginInsertRows({}, m_rows, m_rows);
        m_rows = now;
        endInsertRows();
    } else {
        beginResetModel();
        m_rows = now;
        endResetModel();
    }
    if (m_rows != before)
        Q_EMIT countChanged();
}

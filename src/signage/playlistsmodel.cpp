/*
 * Lists the library's playlists while keeping only their ids, in the order last announced to
 * views; names and entry counts are looked up by id when asked for. Creating, renaming and
 * removing go straight to the library, and its signal brings the model up to date. The new ids are
 * compared with the kept ones to find the smallest change to announce, which lets views keep their
 * delegates and position.
 */
#include "playlistsmodel.h"

#include "playlistlibrary.h"

PlaylistsModel::PlaylistsModel(PlaylistLibrary& library, QObject* parent)
    : QAbstractListModel(parent)
    , m_library(library)
{
    // Filled before connecting, so the first signal is compared with the real list.
    for (const Playlist& playlist : m_library.playlists())
        m_ids.append(playlist.id);
    connect(&m_library, &PlaylistLibrary::playlistsChanged, this, &PlaylistsModel::follow);
}

int PlaylistsModel::rowCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : int(m_ids.size());
}

QVariant PlaylistsModel::data(const QModelIndex& index, int role) const
{
    if (!checkIndex(index, CheckIndexOption::IndexIsValid | CheckIndexOption::ParentIsInvalid))
        return {};
    // Looked up by id, not by position, so a library whose order has already changed cannot give
    // another playlist's data for this row. A playlist just removed gives an empty value.
    const Playlist* playlist = m_library.find(m_ids[index.row()]);
    if (!playlist)
        return {};
    switch (role) {
    case IdRole:
        return playlist->id.toString(QUuid::WithoutBraces);
    case Qt::DisplayRole:
    case NameRole:
        return playlist->name;
    case EntryCountRole:
        return int(playlist->entries.size());
    default:
        return {};
    }
}

QHash<int, QByteArray> PlaylistsModel::roleNames() const
{
    return { { IdRole, "playlistId" }, { NameRole, "name" }, { EntryCountRole, "entryCount" } };
}

int PlaylistsModel::create(const QString& name)
{
    // The library's signal runs follow() before create returns, so the new id is already in the
    // list and its row can be found.
    const QUuid id = m_library.create(name);
    return id.isNull() ? -1 : int(m_ids.indexOf(id));
}

bool PlaylistsModel::rename(int row, const QString& name)
{
    // A copy: the library's signal replaces m_ids before it is done with the id.
    return row >= 0 && row < m_ids.size() && m_library.rename(QUuid(m_ids[row]), name);
}

bool PlaylistsModel::remove(int row)
{
    return row >= 0 && row < m_ids.size() && m_library.remove(QUuid(m_ids[row]));
}

QString PlaylistsModel::idAt(int row) const
{
    return row >= 0 && row < m_ids.size() ? m_ids[row].toString(QUuid::WithoutBraces) : QString();
}

int PlaylistsModel::rowOf(const QString& id) const
{
    const QUuid uuid = QUuid::fromString(id);
    return uuid.isNull() ? -1 : int(m_ids.indexOf(uuid));
}

void PlaylistsModel::follow()
{
    QList<QUuid> now;
    for (const Playlist& playlist : m_library.playlists())
        now.append(playlist.id);
    const int before = int(m_ids.size());
    // The same ids in the same order mean that a name or an entry count may have changed, so the
    // rows are refreshed in place.
    if (now == m_ids) {
        if (!m_ids.isEmpty())
            Q_EMIT dataChanged(index(0), index(int(m_ids.size()) - 1));
        return;
    }
    // One added at the end or one taken out are the library's usual changes; anything else is a reset.
    if (now.size() == m_ids.size() + 1 && now.mid(0, m_ids.size()) == m_ids) {
        beginInsertRows({}, before, before);
        m_ids = now;
        endInsertRows();
    } else if (now.size() + 1 == m_ids.size()) {
        // Finds the first difference. For A B C D becoming A C D it stops at 1, and the rest, C D,
        // equals the old list after B, so only row 1 is removed. If the last one went, the loop
        // ends at the new size.
        int gone = 0;
        while (gone < now.size() && now[gone] == m_ids[gone])
            ++gone;
        if (now.mid(gone) == m_ids.mid(gone + 1)) {
            beginRemoveRows({}, gone, gone);
            m_ids = now;
            endRemoveRows();
        } else {
            // One fewer id, but the remainder does not match, so more than a single removal
            // happened.
            beginResetModel();
            m_ids = now;
            endResetModel();
        }
    } else {
        beginResetModel();
        m_ids = now;
        endResetModel();
    }
    if (int(m_ids.size()) != before)
        Q_EMIT countChanged();
}

/*
 * Keeps the playlists and the schedule in memory and writes the whole value again after each
 * change. The editing methods look the playlist up and check their arguments first; a refused or
 * empty change returns false and neither stores nor signals. Accepted ones end in storePlaylists
 * or storeSchedule, which write before they emit, so slots run with the new state in place.
 */
#include "playlistlibrary.h"

#include "keyvaluestore.h"

#include <algorithm>
#include <cmath>

namespace {

bool validEntry(const PlaylistEntry& entry)
{
    if (entry.reference.isEmpty())
        return false;
    // Set passes decide alone, so the seconds of such an entry may hold anything.
    if (entry.passes)
        return *entry.passes >= 1 && *entry.passes <= PlaylistEntry::maxPasses;
    return entry.seconds >= PlaylistEntry::minSeconds && entry.seconds <= PlaylistEntry::maxSeconds;
}

} // namespace

PlaylistLibrary::PlaylistLibrary(KeyValueStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
    if (const auto bytes = m_store.bytes(QString::fromLatin1(PlaylistJson::key))) {
        PartlyRead<QList<Playlist>> read = PlaylistJson::decodeList(*bytes);
        m_playlists = std::move(read.value);
        // Keeps the raw bytes, because encoding the decoded list again would lose what was left
        // out.
        if (!read.complete)
            m_unreadablePlaylists.remember(*bytes);
    }
    if (const auto bytes = m_store.bytes(QString::fromLatin1(ScheduleJson::key))) {
        PartlyRead<Schedule> read = ScheduleJson::decode(*bytes);
        m_schedule = std::move(read.value);
        if (!read.complete)
            m_unreadableSchedule.remember(*bytes);
    }
}

// The pointer leads into m_playlists, so use it before the next change to the list, which may move
// or remove the playlist.
const Playlist* PlaylistLibrary::find(const QUuid& id) const
{
    const auto it
        = std::find_if(m_playlists.cbegin(), m_playlists.cend(), [&](const Playlist& p) { return p.id == id; });
    return it == m_playlists.cend() ? nullptr : &*it;
}

const Playlist* PlaylistLibrary::findByName(const QString& name) const
{
    const auto it
        = std::find_if(m_playlists.cbegin(), m_playlists.cend(), [&](const Playlist& p) { return p.name == name; });
    return it == m_playlists.cend() ? nullptr : &*it;
}

// The non-const begin() detaches the list from copies that share its data, so an edit through the
// pointer does not reach them.
Playlist* PlaylistLibrary::findMutable(const QUuid& id)
{
    const auto it = std::find_if(m_playlists.begin(), m_playlists.end(), [&](const Playlist& p) { return p.id == id; });
    return it == m_playlists.end() ? nullptr : &*it;
}

QUuid PlaylistLibrary::create(const QString& name)
{
    // Names need not be unique: two blank names give two playlists called "Playlist", told apart
    // by id.
    Playlist playlist { QUuid::createUuid(), name.trimmed().isEmpty() ? QStringLiteral("Playlist") : name.trimmed(),
        {} };
    m_playlists.append(playlist);
    storePlaylists();
    return playlist.id;
}

bool PlaylistLibrary::rename(const QUuid& id, const QString& name)
{
    Playlist* playlist = findMutable(id);
    // Compared after trimming, so renaming "Lobby" to " Lobby " counts as no change.
    if (!playlist || name.trimmed().isEmpty() || playlist->name == name.trimmed())
        return false;
    playlist->name = name.trimmed();
    storePlaylists();
    return true;
}

bool PlaylistLibrary::remove(const QUuid& playlist)
{
    // Kept by value: the signal below may change whatever the caller's reference points into.
    const QUuid id = playlist;
    const auto removed = m_playlists.removeIf([&](const Playlist& p) { return p.id == id; });
    if (removed == 0)
        return false;
    storePlaylists();
    // Copied after playlistsChanged went out, so a schedule change made by a directly connected
    // slot is not lost. During that signal the schedule can still name the removed playlist.
    Schedule schedule = m_schedule;
    schedule.rules.removeIf([&](const Schedule::Rule& rule) { return rule.playlist == id; });
    if (schedule.fallback == id)
        schedule.fallback.reset();
    if (!(schedule == m_schedule)) {
        m_schedule = schedule;
        storeSchedule();
    }
    return true;
}

bool PlaylistLibrary::addEntry(const QUuid& id, const PlaylistEntry& entry)
{
    Playlist* playlist = findMutable(id);
    if (!playlist || !validEntry(entry))
        return false;
    playlist->entries.append(entry);
    storePlaylists();
    return true;
}

bool PlaylistLibrary::replaceEntry(const QUuid& id, int index, const PlaylistEntry& entry)
{
    Playlist* playlist = findMutable(id);
    if (!playlist || index < 0 || index >= playlist->entries.size() || !validEntry(entry)
        || playlist->entries[index] == entry)
        return false;
    playlist->entries[index] = entry;
    storePlaylists();
    return true;
}

bool PlaylistLibrary::removeEntry(const QUuid& id, int index)
{
    Playlist* playlist = findMutable(id);
    if (!playlist || index < 0 || index >= playlist->entries.size())
        return false;
    playlist->entries.removeAt(index);
    storePlaylists();
    return true;
}

bool PlaylistLibrary::moveEntry(const QUuid& id, int from, int to)
{
    // `to` is the index the entry ends up at: moving 0 to 2 in A, B, C gives B, C, A.
    Playlist* playlist = findMutable(id);
    if (!playlist || from < 0 || to < 0 || from >= playlist->entries.size() || to >= playlist->entries.size()
        || from == to)
        return false;
    playlist->entries.move(from, to);
    storePlaylists();
    return true;
}

void PlaylistLibrary::setSchedule(const Schedule& schedule)
{
    Schedule kept = schedule;
    // `from` runs from 0 to 1439 while `to` may also be 1440. A rule whose `from` lies after its
    // `to` is kept.
    kept.rules.removeIf([&](const Schedule::Rule& rule) {
        return !find(rule.playlist) || rule.days == 0 || rule.from < 0 || rule.from >= 1440 || rule.to < 0
            || rule.to > 1440;
    });
    if (kept.fallback && !find(*kept.fallback))
        kept.fallback.reset();
    // Compares the filtered copy, so a schedule that differs only in dropped rules stores and
    // signals nothing.
    if (kept == m_schedule)
        return;
    m_schedule = kept;
    storeSchedule();
}

void PlaylistLibrary::storePlaylists()
{
    // When keepBeforeOverwrite returns false the stored bytes stay as they are. The change then
    // lives in memory only, and the signal still goes out.
    if (m_unreadablePlaylists.keepBeforeOverwrite(m_store))
        m_store.setBytes(QString::fromLatin1(PlaylistJson::key), PlaylistJson::encodeList(m_playlists));
    Q_EMIT playlistsChanged();
}

void PlaylistLibrary::storeSchedule()
{
    if (m_unreadableSchedule.keepBeforeOverwrite(m_store))
        m_store.setBytes(QString::fromLatin1(ScheduleJson::key), ScheduleJson::encode(m_schedule));
    Q_EMIT scheduleChanged();
}

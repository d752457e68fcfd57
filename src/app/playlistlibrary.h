#pragma once

#include "playlist.h"
#include "schedule.h"
#include "unreadablebackup.h"

#include <QObject>

class KeyValueStore;

//! The user's playlists and schedule, each change stored at once (keys "tavio.playlists" and "tavio.schedule").
//! Loading keeps every playlist, entry and rule that reads; a value that did not read whole is kept under its
//! key + ".unreadable" before the key is first written again.
class PlaylistLibrary : public QObject
{
    Q_OBJECT

public:
    explicit PlaylistLibrary(KeyValueStore& store, QObject* parent = nullptr);

    [[nodiscard]] const QList<Playlist>& playlists() const { return m_playlists; }
    [[nodiscard]] const Schedule& schedule() const { return m_schedule; }
    [[nodiscard]] const Playlist* find(const QUuid& id) const;
    //! The playlist called `name` (the first of that name), for the command line.
    [[nodiscard]] const Playlist* findByName(const QString& name) const;

    QUuid create(const QString& name);
    bool rename(const QUuid& id, const QString& name);
    //! Also drops the schedule's rules and default that name it.
    bool remove(const QUuid& id);
    bool addEntry(const QUuid& id, const PlaylistEntry& entry);
    bool replaceEntry(const QUuid& id, int index, const PlaylistEntry& entry);
    bool removeEntry(const QUuid& id, int index);
    bool moveEntry(const QUuid& id, int from, int to);
    //! Rules naming playlists that do not exist are left out.
    void setSchedule(const Schedule& schedule);

Q_SIGNALS:
    void playlistsChanged();
    void scheduleChanged();

private:
    Playlist* findMutable(const QUuid& id);
    void storePlaylists();
    void storeSchedule();

    KeyValueStore& m_store;
    QList<Playlist> m_playlists;
    Schedule m_schedule;
    UnreadableBackup m_unreadablePlaylists { QString::fromLatin1(PlaylistJson::key) };
    UnreadableBackup m_unreadableSchedule { QString::fromLatin1(ScheduleJson::key) };
};

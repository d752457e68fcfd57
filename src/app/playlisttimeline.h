#pragma once

#include "playlist.h"
#include "signlook.h"

#include <QList>

#include <functional>
#include <optional>

//! Where a playlist stands at a moment since it started.
struct PlaylistPosition
{
    //! The entry on screen, an index into the resolved entries.
    int entry = 0;
    //! Seconds since that entry came on.
    double into = 0;
    //! While the entry fades in: the one it comes over, and how far in it is (0 to 1); else -1 and 1.
    int previous = -1;
    double fade = 1;
    //! Seconds until the next entry comes on.
    double untilNext = 0;
};

//! The order and timing of a playlist whose entries are resolved to looks: each shows for its seconds, then the
//! next comes on (a fade takes the first PlaylistEntry::fadeSeconds of the entry, over the one before), and after
//! the last the first comes again. A pure function of the time since the start.
class PlaylistTimeline
{
public:
    struct Entry
    {
        SignLook look;
        double seconds = 0;
        bool fade = false;
        //! Its index in the playlist's own entries.
        int source = 0;
    };

    PlaylistTimeline() = default;
    explicit PlaylistTimeline(QList<Entry> entries);

    //! The playlist's entries as looks: saved signs through `lookOf` (nothing when the sign was deleted: the entry
    //! is skipped and listed in missing()), passes turned into seconds by `passSeconds` (one pass of a look).
    static PlaylistTimeline resolve(const Playlist& playlist,
        const std::function<std::optional<SignLook>(const PlaylistEntry&)>& lookOf,
        const std::function<double(const SignLook&)>& passSeconds);

    [[nodiscard]] const QList<Entry>& entries() const { return m_entries; }
    [[nodiscard]] const QList<int>& missing() const { return m_missing; }
    [[nodiscard]] double cycleSeconds() const { return m_cycle; }
    //! Nothing when no entry can show.
    [[nodiscard]] std::optional<PlaylistPosition> at(double elapsed) const;

private:
    QList<Entry> m_entries;
    QList<double> m_starts;
    QList<int> m_missing;
    double m_cycle = 0;
};

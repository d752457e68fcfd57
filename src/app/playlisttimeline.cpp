/*
 * Lays resolved entries end to end and finds which one shows at a given time. resolve turns a
 * playlist into entries with looks and seconds, the constructor clamps the seconds and sums them
 * into start times, and at folds the elapsed time into one cycle and searches those starts.
 */
#include "playlisttimeline.h"

#include <algorithm>
#include <cmath>

PlaylistTimeline::PlaylistTimeline(QList<Entry> entries)
    : m_entries(std::move(entries))
{
    m_starts.reserve(m_entries.size());
    for (Entry& entry : m_entries) {
        // At least a second on screen, so a fade always ends inside its entry.
        entry.seconds = std::isfinite(entry.seconds)
            ? std::clamp(entry.seconds, PlaylistEntry::minSeconds, PlaylistEntry::maxSeconds)
            : PlaylistEntry::minSeconds;
        // Entries of 10, 5 and 20 seconds start at 0, 10 and 15, and the cycle is 35.
        m_starts.append(m_cycle);
        m_cycle += entry.seconds;
    }
}

PlaylistTimeline PlaylistTimeline::resolve(const Playlist& playlist,
    const std::function<std::optional<SignLook>(const PlaylistEntry&)>& lookOf,
    const std::function<double(const SignLook&)>& passSeconds)
{
    QList<Entry> entries;
    QList<int> missing;
    for (int i = 0; i < playlist.entries.size(); ++i) {
        const PlaylistEntry& entry = playlist.entries[i];
        std::optional<SignLook> look = lookOf(entry);
        if (!look) {
            missing.append(i);
            continue;
        }
        const double seconds = entry.passes ? *entry.passes * passSeconds(*look) : entry.seconds;
        entries.append({ std::move(*look), seconds, entry.transition == PlaylistEntry::Transition::fade, i });
    }
    PlaylistTimeline timeline(std::move(entries));
    timeline.m_missing = std::move(missing);
    return timeline;
}

std::optional<PlaylistPosition> PlaylistTimeline::at(double elapsed) const
{
    if (m_entries.isEmpty() || !(m_cycle > 0) || !std::isfinite(elapsed))
        return std::nullopt;
    // With that cycle of 35, an elapsed 47 gives 12.
    const double within = std::max(0.0, elapsed - std::floor(elapsed / m_cycle) * m_cycle);
    // The last start at or before the moment.
    const auto it = std::upper_bound(m_starts.cbegin(), m_starts.cend(), within);
    // For 12 in starts 0, 10, 15 the search stops at 15, index 2, so entry 1 is on, 2 seconds in
    // with 3 left.
    const int index = int(std::max<qsizetype>(0, (it - m_starts.cbegin()) - 1));
    PlaylistPosition position;
    position.entry = index;
    position.into = within - m_starts[index];
    position.untilNext = std::max(0.0, m_entries[index].seconds - position.into);
    // At the very start nothing came before, so the first entry fades only from the second cycle
    // on.
    const bool first = elapsed < m_cycle && index == 0;
    if (m_entries[index].fade && m_entries.size() > 1 && !first && position.into < PlaylistEntry::fadeSeconds) {
        // Adding the size first makes entry 0 wrap to the last one instead of -1.
        position.previous = int((index + m_entries.size() - 1) % m_entries.size());
        position.fade = position.into / PlaylistEntry::fadeSeconds;
    }
    return position;
}

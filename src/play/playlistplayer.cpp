/*
 * Steps the shown sign through a playlist with two one-shot timers, one for the entry on screen
 * and one for the schedule's next change. begin() fixes the start time, resolve() builds the
 * timeline, and show() looks up the position for the time elapsed, hands it to the shown sign and
 * sets the entry timer again. The schedule timer leads to scheduleEdge(), which begins anew only
 * when a different playlist is due. A library change resolves the timeline again, or stops the
 * player when its playlist or the whole schedule is gone.
 */
#include "playlistplayer.h"

#include "playlistlibrary.h"
#include "qmlinstances.h"
#include "referencetime.h"
#include "shownsign.h"

#include <QQmlEngine>

#include <algorithm>
#include <cmath>
#include <limits>

namespace {

// Timers take whole milliseconds; a far edge is met by waking on the way and looking again.
int timerMs(double seconds)
{
    // Rounds up so that the wait does not end before the moment; the 1e-6 keeps floating-point
    // noise from adding a millisecond, so 2000.0000001 stays 2000. The lower bound of 1 avoids a
    // zero or negative wait, and the upper one is about 12.4 days.
    const double ms = std::ceil(seconds * 1000.0 - 1e-6);
    return int(std::clamp(ms, 1.0, double(std::numeric_limits<int>::max()) / 2));
}
} // namespace

PlaylistPlayer::PlaylistPlayer(PlaylistLibrary& library, ShownSign& shown, PlayClock& clock, LookOf lookOf,
    PassSeconds passSeconds, QObject* parent)
    : QObject(parent)
    , m_library(library)
    , m_shown(shown)
    , m_clock(clock)
    , m_lookOf(std::move(lookOf))
    , m_passSeconds(std::move(passSeconds))
{
    connect(&m_library, &PlaylistLibrary::playlistsChanged, this, &PlaylistPlayer::libraryChanged);
    connect(&m_library, &PlaylistLibrary::scheduleChanged, this, &PlaylistPlayer::libraryChanged);
}

PlaylistPlayer::~PlaylistPlayer()
{
    // The timer callbacks capture this and the clock is not owned here, so a pending one left
    // behind would run on a destroyed player.
    cancel(m_entryTimer);
    cancel(m_scheduleTimer);
}

PlaylistPlayer* PlaylistPlayer::create(QQmlEngine* engine, QJSEngine*)
{
    return QmlInstances::find<PlaylistPlayer>(engine);
}

QString PlaylistPlayer::playlistIdText() const
{
    return m_playlist ? m_playlist->toString(QUuid::WithoutBraces) : QString();
}

bool PlaylistPlayer::play(const QUuid& playlist)
{
    // Tested before any state changes, so a refusal leaves the current playback alone. Playing the
    // current playlist again passes and restarts it, since begin() resets the start time.
    const Playlist* found = m_library.find(playlist);
    if (!found || PlaylistTimeline::resolve(*found, m_lookOf, m_passSeconds).entries().isEmpty())
        return false;
    const bool wasPlaying = playing();
    cancel(m_scheduleTimer);
    m_mode = Mode::playlist;
    begin(playlist);
    if (!wasPlaying)
        Q_EMIT playingChanged();
    return true;
}

bool PlaylistPlayer::play(const QString& playlistId)
{
    return play(QUuid::fromString(playlistId));
}

bool PlaylistPlayer::playSchedule()
{
    const Schedule& schedule = m_library.schedule();
    if (schedule.rules.isEmpty() && !schedule.fallback)
        return false;
    const bool wasSchedule = bySchedule();
    m_mode = Mode::schedule;
    // playlistAt() may name no playlist. The timeline is then empty and show() clears the entry,
    // but the mode stays schedule, so playing() is true while the schedule timer waits for the
    // next change.
    begin(schedule.playlistAt(localNow()));
    armSchedule();
    if (!wasSchedule)
        Q_EMIT playingChanged();
    return true;
}

void PlaylistPlayer::stop()
{
    if (!playing())
        return;
    cancel(m_entryTimer);
    cancel(m_scheduleTimer);
    // Mode, timeline and playlist are reset before clearEntry() emits its signals, so a handler
    // that asks already finds playing() false.
    m_mode = Mode::stopped;
    m_timeline = {};
    const bool hadPlaylist = m_playlist.has_value();
    m_playlist.reset();
    m_shown.clearEntry();
    if (m_entry != -1) {
        m_entry = -1;
        Q_EMIT entryChanged();
    }
    if (hadPlaylist)
        Q_EMIT playlistChanged();
    Q_EMIT playingChanged();
}

void PlaylistPlayer::refresh()
{
    if (!playing())
        return;
    resolve();
    show();
}

QDateTime PlaylistPlayer::localNow() const
{
    return QDateTime::fromMSecsSinceEpoch(
        ReferenceTime::epochMs + qint64(std::llround(m_clock.now() * 1000.0)), Qt::UTC)
        .toLocalTime();
}

void PlaylistPlayer::begin(const std::optional<QUuid>& playlist)
{
    // Compared before m_playlist is overwritten. The signal waits until resolve() is done, so that
    // a handler reading timeline() gets the new playlist's.
    const bool other = playlist != m_playlist;
    m_playlist = playlist;
    m_start = m_clock.now();
    resolve();
    if (other)
        Q_EMIT playlistChanged();
    show();
}

void PlaylistPlayer::resolve()
{
    const Playlist* found = m_playlist ? m_library.find(*m_playlist) : nullptr;
    m_timeline = found ? PlaylistTimeline::resolve(*found, m_lookOf, m_passSeconds) : PlaylistTimeline();
}

void PlaylistPlayer::show()
{
    // begin() and refresh() can come here with a wait still pending; cancelling it first keeps at
    // most one entry timer alive.
    cancel(m_entryTimer);
    // Whole milliseconds since the start, so that a timer due at an entry's end finds the next entry.
    const double elapsed = double(std::llround((m_clock.now() - m_start) * 1000.0)) / 1000.0;
    const std::optional<PlaylistPosition> position = m_timeline.at(elapsed);
    int entry = -1;
    if (!position) {
        m_shown.clearEntry();
    } else {
        const QList<PlaylistTimeline::Entry>& entries = m_timeline.entries();
        const PlaylistTimeline::Entry& on = entries[position->entry];
        // position->entry indexes the timeline, while source is the index that entry() reports.
        entry = on.source;
        if (position->previous >= 0)
            m_shown.showEntry(on.look, entries[position->previous].look, position->fade);
        else
            m_shown.showEntry(on.look);
        const bool fading = position->previous >= 0;
        // During a fade the wait ends at whichever comes first: the next entry, the end of the
        // fade or one fade step. With 0.4 s of fade left it wakes after 16 ms, with 0.005 s left
        // after 5 ms. After the fade one timer covers the rest of the entry.
        const double wait
            = fading ? std::min(position->untilNext, PlaylistEntry::fadeSeconds - position->into) : position->untilNext;
        const int ms = fading ? std::min(fadeStepMs, timerMs(wait)) : timerMs(wait);
        m_entryTimer = m_clock.start(ms, [this] {
            m_entryTimer = 0;
            show();
        });
    }
    // Emitted after the timer is set, so a handler that calls stop() cancels that timer too. A
    // playlist with a single entry repeats without this signal.
    if (entry != m_entry) {
        m_entry = entry;
        Q_EMIT entryChanged();
    }
}

void PlaylistPlayer::armSchedule()
{
    cancel(m_scheduleTimer);
    const QDateTime now = localNow();
    const std::optional<QDateTime> next = m_library.schedule().nextChange(now);
    if (!next)
        return;
    // A change 20 days away is cut to about 12.4 days by timerMs(); scheduleEdge() then finds the
    // same playlist due and sets the timer for the remainder.
    m_scheduleTimer = m_clock.start(timerMs(double(now.msecsTo(*next)) / 1000.0), [this] {
        m_scheduleTimer = 0;
        scheduleEdge();
    });
}

void PlaylistPlayer::scheduleEdge()
{
    const std::optional<QUuid> due = m_library.schedule().playlistAt(localNow());
    // Early or far: the same playlist goes on where it is.
    if (due != m_playlist)
        begin(due);
    armSchedule();
}

void PlaylistPlayer::libraryChanged()
{
    if (m_mode == Mode::playlist) {
        if (!m_playlist || !m_library.find(*m_playlist)) {
            stop();
            return;
        }
        refresh();
    } else if (m_mode == Mode::schedule) {
        const Schedule& schedule = m_library.schedule();
        if (schedule.rules.isEmpty() && !schedule.fallback) {
            stop();
            return;
        }
        // When the same playlist is still due, refresh() keeps m_start, so an edit does not send
        // it back to its first entry. The schedule timer is set again either way, because the edit
        // may have moved the next change.
        const std::optional<QUuid> due = schedule.playlistAt(localNow());
        if (due != m_playlist)
            begin(due);
        else
            refresh();
        armSchedule();
    }
}

// Takes the id by reference and zeroes it, so that a member never keeps the id of a cancelled
// timer.
void PlaylistPlayer::cancel(PlayClock::TimerId& id)
{
    if (id)
        m_clock.cancel(id);
    id = 0;
}

#pragma once

#include "playclock.h"
#include "playlisttimeline.h"

#include <QDateTime>
#include <QObject>
#include <QUuid>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

class PlaylistLibrary;
class ShownSign;
class QJSEngine;
class QQmlEngine;

//! Plays a playlist, or whichever playlist the schedule names, on the shown sign: each entry in turn for its
//! time, faded in where it says, and at each edge of the schedule the next playlist from its first entry, in
//! the same step, so the screen never goes empty. Every moment is read from the clock, never counted, so a late
//! timer or a clock that jumps lands on the entry of now. Main thread only.
class PlaylistPlayer : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(bool bySchedule READ bySchedule NOTIFY playingChanged)
    //! The playlist playing (empty while none, also when the schedule names none for now).
    Q_PROPERTY(QString playlistId READ playlistIdText NOTIFY playlistChanged)
    //! The entry on screen as an index into the playlist's own entries; -1 while none.
    Q_PROPERTY(int entry READ entry NOTIFY entryChanged)

public:
    using LookOf = std::function<std::optional<SignLook>(const PlaylistEntry&)>;
    using PassSeconds = std::function<double(const SignLook&)>;

    //! How often the shown fade moves while an entry fades in.
    static constexpr int fadeStepMs = 16;

    //! `lookOf` finds an entry's look (nothing for a deleted saved sign), `passSeconds` one pass of a look;
    //! the schedule is read on the local wall clock.
    PlaylistPlayer(PlaylistLibrary& library, ShownSign& shown, PlayClock& clock, LookOf lookOf, PassSeconds passSeconds,
        QObject* parent = nullptr);
    ~PlaylistPlayer() override;

    //! The instance provided on `engine` (`QmlInstances`), or null without one.
    static PlaylistPlayer* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    [[nodiscard]] bool playing() const { return m_mode != Mode::stopped; }
    [[nodiscard]] bool bySchedule() const { return m_mode == Mode::schedule; }
    [[nodiscard]] std::optional<QUuid> playlistId() const { return m_playlist; }
    [[nodiscard]] QString playlistIdText() const;
    [[nodiscard]] int entry() const { return m_entry; }
    [[nodiscard]] const PlaylistTimeline& timeline() const { return m_timeline; }

    //! Plays one playlist over and over; false (and nothing changes) when it is unknown or has nothing to show.
    bool play(const QUuid& playlist);
    Q_INVOKABLE bool play(const QString& playlistId);
    //! Plays by the schedule; false when it has no rule and no default. While it names no playlist the edited
    //! look shows.
    Q_INVOKABLE bool playSchedule();
    //! Back to the edited look.
    Q_INVOKABLE void stop();
    //! The entries' looks may have changed (a saved sign edited or deleted): resolved again, the time kept.
    void refresh();

Q_SIGNALS:
    void playingChanged();
    void playlistChanged();
    void entryChanged();

private:
    enum class Mode { stopped, playlist, schedule };

    [[nodiscard]] QDateTime localNow() const;
    void begin(const std::optional<QUuid>& playlist);
    void resolve();
    void show();
    void armSchedule();
    void scheduleEdge();
    void libraryChanged();
    void cancel(PlayClock::TimerId& id);

    PlaylistLibrary& m_library;
    ShownSign& m_shown;
    PlayClock& m_clock;
    LookOf m_lookOf;
    PassSeconds m_passSeconds;

    Mode m_mode = Mode::stopped;
    std::optional<QUuid> m_playlist;
    PlaylistTimeline m_timeline;
    double m_start = 0;
    int m_entry = -1;
    PlayClock::TimerId m_entryTimer = 0;
    PlayClock::TimerId m_scheduleTimer = 0;
};

#pragma once

#include <QHash>
#include <QtGlobal>

#include <functional>

class QTimer;

//! The clock and timers of the play screen: every pause of the hold, the hint, the flash rhythm and the
//! orientation unlock goes through one of these, so that tests can move time by hand.
class PlayClock
{
public:
    using TimerId = quint64; //!< 0 is never a timer

    virtual ~PlayClock() = default;

    //! Seconds since the reference date (1 January 2001 UTC).
    [[nodiscard]] virtual double now() const = 0;
    //! Calls `callback` once, `milliseconds` from now, on the main thread.
    virtual TimerId start(int milliseconds, std::function<void()> callback) = 0;
    //! Stops a timer that has not fired; an unknown or spent id is ignored.
    virtual void cancel(TimerId id) = 0;
};

//! Wall-clock time and precise Qt timers.
class SystemPlayClock : public PlayClock
{
public:
    SystemPlayClock() = default;
    ~SystemPlayClock() override;
    SystemPlayClock(const SystemPlayClock&) = delete;
    SystemPlayClock& operator=(const SystemPlayClock&) = delete;

    [[nodiscard]] double now() const override;
    TimerId start(int milliseconds, std::function<void()> callback) override;
    void cancel(TimerId id) override;

private:
    QHash<TimerId, QTimer*> m_timers;
    TimerId m_lastId = 0;
};

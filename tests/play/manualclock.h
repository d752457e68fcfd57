#pragma once

#include "playclock.h"

#include <map>
#include <utility>

//! A clock that moves only when told: `advance` fires every timer that falls due, in time order, each at its
//! own moment, including timers started by the callbacks on the way.
class ManualPlayClock : public PlayClock
{
public:
    explicit ManualPlayClock(double startSeconds = 790000000)
        : m_start(startSeconds)
    { }

    [[nodiscard]] double now() const override { return m_start + m_elapsedMs / 1000.0; }
    [[nodiscard]] qint64 elapsedMs() const { return m_elapsedMs; }

    TimerId start(int milliseconds, std::function<void()> callback) override
    {
        const TimerId id = ++m_lastId;
        m_timers.emplace(std::make_pair(m_elapsedMs + milliseconds, id), std::move(callback));
        return id;
    }

    void cancel(TimerId id) override
    {
        for (auto it = m_timers.begin(); it != m_timers.end(); ++it) {
            if (it->first.second == id) {
                m_timers.erase(it);
                return;
            }
        }
    }

    void advance(qint64 milliseconds) { advanceTo(m_elapsedMs + milliseconds); }

    void advanceTo(qint64 elapsedMs)
    {
        while (!m_timers.empty() && m_timers.begin()->first.first <= elapsedMs) {
            auto due = m_timers.begin();
            m_elapsedMs = due->first.first;
            auto callback = std::move(due->second);
            m_timers.erase(due);
            callback();
        }
        m_elapsedMs = elapsedMs;
    }

    [[nodiscard]] std::size_t pendingTimers() const { return m_timers.size(); }

private:
    double m_start;
    qint64 m_elapsedMs = 0;
    TimerId m_lastId = 0;
    // Keyed by (due time, id): equal due times fire in the order they were started.
    std::map<std::pair<qint64, TimerId>, std::function<void()>> m_timers;
};

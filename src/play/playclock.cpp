/*
 * Runs one-shot callbacks on Qt timers kept in a hash by id. An entry leaves the hash when its
 * timer fires or is cancelled, so the destructor finds just the pending timers, and deleting them
 * drops their callbacks.
 */
#include "playclock.h"

#include "referencetime.h"

#include <QTimer>

SystemPlayClock::~SystemPlayClock()
{
    qDeleteAll(m_timers);
}

double SystemPlayClock::now() const
{
    return ReferenceTime::now();
}

PlayClock::TimerId SystemPlayClock::start(int milliseconds, std::function<void()> callback)
{
    // Incremented before use, so the first id is 1 and 0 stays free to mean no timer.
    const TimerId id = ++m_lastId;
    auto* timer = new QTimer;
    timer->setSingleShot(true);
    timer->setTimerType(Qt::PreciseTimer);
    // deleteLater() is needed inside: a plain delete would destroy the timer while it is still
    // emitting timeout.
    QObject::connect(timer, &QTimer::timeout, timer, [this, id, callback = std::move(callback)] {
        // The timer goes before the callback runs, so that the callback may start the next one.
        if (QTimer* spent = m_timers.take(id))
            spent->deleteLater();
        callback();
    });
    m_timers.insert(id, timer);
    timer->start(milliseconds);
    return id;
}

void SystemPlayClock::cancel(TimerId id)
{
    if (QTimer* timer = m_timers.take(id)) {
        timer->stop();
        timer->deleteLater();
    }
}

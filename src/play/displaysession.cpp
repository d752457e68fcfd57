/*
 * Puts brightness, idle timer and orientation into their playing state in begin and takes them
 * back in end. Each orientation step sets the allowed mask before it requests a direction. The
 * last step, widening the mask again, is left to a timer whose record all sessions share.
 */
#include "displaysession.h"

#include "brightnesscontrol.h"
#include "idleinhibitor.h"
#include "orientation.h"

namespace {

// The pending unlock belongs to the process, like the mask it widens: it still runs when the screen that ended
// has gone, and a new session's begin cancels it whichever session started it.
struct PendingUnlock
{
    PlayClock* clock = nullptr;
    PlayClock::TimerId id = 0;
};
PendingUnlock pendingUnlock;

void cancelPendingUnlock()
{
    if (pendingUnlock.id)
        pendingUnlock.clock->cancel(pendingUnlock.id);
    pendingUnlock = {};
}

} // namespace

DisplaySession::DisplaySession(const PlayPlatform& platform, std::function<QScreen*()> activeScreen)
    : m_platform(platform)
    , m_activeScreen(std::move(activeScreen))
{ }

void DisplaySession::begin()
{
    cancelPendingUnlock();
    if (QScreen* screen = m_activeScreen()) {
        m_previousBrightness = m_platform.brightness->brightness(screen);
        m_platform.brightness->setBrightness(screen, 1.0);
    }
    m_platform.idleInhibitor->setIdleTimerDisabled(true);
    m_platform.orientation->setAllowedOrientations(OrientationMask::landscape);
    m_platform.orientation->requestOrientations(OrientationMask::landscape);
}

void DisplaySession::end()
{
    // Absent when begin found no screen or could not read its brightness; the brightness then
    // stays as it is.
    if (m_previousBrightness) {
        if (QScreen* screen = m_activeScreen())
            m_platform.brightness->setBrightness(screen, *m_previousBrightness);
    }
    m_previousBrightness.reset();
    m_platform.idleInhibitor->setIdleTimerDisabled(false);
    m_platform.orientation->setAllowedOrientations(OrientationMask::portrait);
    m_platform.orientation->requestOrientations(OrientationMask::portrait);
    cancelPendingUnlock();
    OrientationControl* orientation = m_platform.orientation;
    pendingUnlock.clock = m_platform.clock;
    // The callback captures the orientation control rather than this, so the session may be gone
    // when it runs; the control and the clock must still exist. Clearing the record first keeps a
    // spent id from being cancelled later.
    pendingUnlock.id = m_platform.clock->start(orientationUnlockDelayMs, [orientation] {
        pendingUnlock = {};
        orientation->setAllowedOrientations(OrientationMask::allButUpsideDown);
    });
}

bool DisplaySession::unlockOrientationPending()
{
    return pendingUnlock.id != 0;
}

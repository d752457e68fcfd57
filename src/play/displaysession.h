#pragma once

#include "playclock.h"
#include "playplatform.h"

#include <functional>
#include <optional>

class QScreen;

//! Makes the device behave like a sign board while a sign plays: full brightness on the active screen, no
//! dimming or locking, landscape only; `end` puts the brightness back, lets the screen sleep, asks for portrait
//! and allows every orientation but upside down again 0.35 s later. Main thread only.
class DisplaySession
{
public:
    static constexpr int orientationUnlockDelayMs = 350;

    //! `activeScreen` answers the screen of the window that shows the sign, or null.
    DisplaySession(const PlayPlatform& platform, std::function<QScreen*()> activeScreen);

    void begin();
    void end();

    //! The brightness found by the last `begin`, while the session is active.
    [[nodiscard]] std::optional<double> previousBrightness() const { return m_previousBrightness; }
    //! Whether the relaxation of the portrait lock is still to come.
    [[nodiscard]] static bool unlockOrientationPending();

private:
    PlayPlatform m_platform;
    std::function<QScreen*()> m_activeScreen;
    std::optional<double> m_previousBrightness;
};

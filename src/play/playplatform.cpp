#include "playplatform.h"

#include "brightnesscontrol.h"
#include "haptics.h"
#include "idleinhibitor.h"
#include "orientation.h"
#include "playclock.h"

PlayPlatform PlayPlatform::desktop()
{
    // Made on first use and kept for the life of the process: sessions end and unlock after their screen goes.
    static PlayPlatform platform {
        new SystemPlayClock,
        new BacklightBrightness,
        new DesktopIdleInhibitor,
        new DesktopOrientationControl,
        new DesktopHaptics,
    };
    return platform;
}

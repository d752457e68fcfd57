#pragma once

class BrightnessControl;
class Haptics;
class IdleInhibitor;
class OrientationControl;
class PlayClock;

//! The outside facilities the play screen and its display session use. All pointers outlive every user.
struct PlayPlatform
{
    PlayClock* clock = nullptr;
    BrightnessControl* brightness = nullptr;
    IdleInhibitor* idleInhibitor = nullptr;
    OrientationControl* orientation = nullptr;
    Haptics* haptics = nullptr;

    //! The desktop implementations, made once for the process on first use.
    [[nodiscard]] static PlayPlatform desktop();
    //! What play screens made from now on use: the desktop unless a test has put its doubles in.
    [[nodiscard]] static PlayPlatform current();
    static void setCurrent(const PlayPlatform& platform);
};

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

    //! The desktop implementations, made once for the process on first use: a session's last steps run after
    //! its screen has gone. The app provides this platform on its engines; tests provide their doubles.
    [[nodiscard]] static PlayPlatform desktop();
};

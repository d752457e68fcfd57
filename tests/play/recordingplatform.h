/*
 * Bundles a fake brightness, idle, orientation and haptics control with a manual clock, and hands
 * them out together as one PlayPlatform. Each fake appends a line to the shared log and keeps the
 * last value it was given, so a test can check both the order of calls and the state they leave.
 */
#pragma once

#include "brightnesscontrol.h"
#include "haptics.h"
#include "idleinhibitor.h"
#include "manualclock.h"
#include "orientation.h"
#include "playplatform.h"

#include <QString>
#include <QStringList>

#include <optional>

// Doubles for what cannot run here (a screen's brightness, orientation, haptics), writing every call in one
// log so that tests see the order across them, beside a clock moved by hand.
struct RecordingPlatform
{
    struct Brightness : BrightnessControl
    {
        QStringList* log;
        // Reset it to play a screen whose brightness cannot be read.
        std::optional<double> level = 0.4;
        std::optional<double> brightness(QScreen*) override
        {
            log->append(QStringLiteral("brightness?"));
            return level;
        }
        void setBrightness(QScreen*, double value) override
        {
            // QString's default number format drops trailing zeros: 1.0 is logged as
            // "brightness=1", 0.4 as "brightness=0.4".
            log->append(QStringLiteral("brightness=%1").arg(value));
            level = value;
        }
    };
    struct Idle : IdleInhibitor
    {
        QStringList* log;
        bool disabled = false;
        void setIdleTimerDisabled(bool value) override
        {
            log->append(value ? QStringLiteral("idle off") : QStringLiteral("idle on"));
            disabled = value;
        }
    };
    struct Orientation : OrientationControl
    {
        QStringList* log;
        unsigned allowed = OrientationMask::allButUpsideDown;
        unsigned requested = 0;
        void setAllowedOrientations(unsigned mask) override
        {
            log->append(QStringLiteral("allow %1").arg(mask));
            allowed = mask;
        }
        void requestOrientations(unsigned mask) override
        {
            log->append(QStringLiteral("request %1").arg(mask));
            requested = mask;
        }
    };
    struct Taps : Haptics
    {
        QStringList* log;
        int heavy = 0;
        void heavyImpact() override
        {
            log->append(QStringLiteral("heavy tap"));
            ++heavy;
        }
    };

    // The fakes write through these pointers, so none of them works until this has run.
    RecordingPlatform() { brightness.log = idle.log = orientation.log = haptics.log = &log; }
    // A copy's fakes would still point at the log of the object they were copied from.
    RecordingPlatform(const RecordingPlatform&) = delete;

    // Hands out addresses of this object's own members, so it must outlive whatever uses the
    // platform.
    [[nodiscard]] PlayPlatform platform() { return { &clock, &brightness, &idle, &orientation, &haptics }; }

    QStringList log;
    ManualPlayClock clock;
    Brightness brightness;
    Idle idle;
    Orientation orientation;
    Taps haptics;
};

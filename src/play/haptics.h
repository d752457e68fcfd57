#pragma once

//! The device's haptic engine; only the strong tap that ends a hold is ever asked for.
class Haptics
{
public:
    virtual ~Haptics() = default;
    //! One heavy impact.
    virtual void heavyImpact() = 0;
};

//! Desktops have no haptic engine: the tap is a no-op.
class DesktopHaptics : public Haptics
{
public:
    void heavyImpact() override { }
};

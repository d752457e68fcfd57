/*
 * Keeps one process-wide orientation mask, which starts as all but upside down, and translates
 * masks into Qt's screen orientations. The static delegate methods share that variable without a
 * lock. The desktop control writes through them, while a request goes to its own member and leaves
 * the mask alone.
 */
#include "orientation.h"

namespace {
unsigned processMask = OrientationMask::allButUpsideDown;
}

unsigned OrientationDelegate::allowedOrientations()
{
    return processMask;
}

void OrientationDelegate::setAllowedOrientations(unsigned mask)
{
    processMask = mask;
}

unsigned OrientationDelegate::supportedInterfaceOrientations(const QWindow*)
{
    return processMask;
}

Qt::ScreenOrientations OrientationDelegate::toScreenOrientations(unsigned mask)
{
    Qt::ScreenOrientations orientations;
    // Each bit is tested by itself: 24 gives both landscape orientations, 26 adds portrait, and a
    // mask with none of the four bits gives an empty set.
    if (mask & 2u)
        orientations |= Qt::PortraitOrientation;
    if (mask & 4u)
        orientations |= Qt::InvertedPortraitOrientation;
    if (mask & 8u)
        orientations |= Qt::LandscapeOrientation;
    if (mask & 16u)
        orientations |= Qt::InvertedLandscapeOrientation;
    return orientations;
}

void DesktopOrientationControl::setAllowedOrientations(unsigned mask)
{
    // Qt offers no orientation lock for desktop windows, so there is nothing for them to read again.
    OrientationDelegate::setAllowedOrientations(mask);
}

void DesktopOrientationControl::requestOrientations(unsigned mask)
{
    m_requested = mask;
}

#pragma once

#include <Qt>

//! Interface orientation masks, in the platform's bit values (portrait 2, landscape right 8, landscape left 16).
namespace OrientationMask {
inline constexpr unsigned portrait = 2;
inline constexpr unsigned landscape = 24;
inline constexpr unsigned allButUpsideDown = 26;
} // namespace OrientationMask

class QWindow;

//! Answers, for the whole process, which interface orientations a window may take: one mask, main thread only.
class OrientationDelegate
{
public:
    [[nodiscard]] static unsigned allowedOrientations();
    static void setAllowedOrientations(unsigned mask);
    //! The process-wide mask, whatever window asks.
    [[nodiscard]] static unsigned supportedInterfaceOrientations(const QWindow* window);
    //! The mask as Qt's screen orientations.
    [[nodiscard]] static Qt::ScreenOrientations toScreenOrientations(unsigned mask);
};

//! What the display session asks of the windowing system about orientation.
class OrientationControl
{
public:
    virtual ~OrientationControl() = default;
    //! Sets the process-wide mask and has the windows read it again.
    virtual void setAllowedOrientations(unsigned mask) = 0;
    //! Asks the windows to turn to one of the orientations of `mask`.
    virtual void requestOrientations(unsigned mask) = 0;
};

//! Desktop windows do not turn: the mask is kept for the delegate and the last request is recorded.
class DesktopOrientationControl : public OrientationControl
{
public:
    void setAllowedOrientations(unsigned mask) override;
    void requestOrientations(unsigned mask) override;
    [[nodiscard]] unsigned requestedOrientations() const { return m_requested; }

private:
    unsigned m_requested = 0;
};

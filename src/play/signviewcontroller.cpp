/*
 * Turns touches, keys and pointer moves on the play screen into timed state for a view to bind to,
 * and into one way out: leave(), which tells the settings that the sign is no longer showing.
 * setShown() drives the rest: appear() begins the display session and starts the pointer, hint and
 * flash timers, while disappear() ends the session and cuts a running hold. A timer id of zero
 * means that none is pending, and several methods decide by it. The settings may be null or
 * vanish, so they are checked before use.
 */
#include "signviewcontroller.h"

#include "haptics.h"
#include "qmlinstances.h"
#include "signdocument.h"
#include "signsettings.h"

#include <QQmlEngine>

#include <cmath>

SignViewController::SignViewController(QObject* parent)
    : SignViewController(PlayPlatform::desktop(), parent)
{ }

SignViewController::SignViewController(const PlayPlatform& platform, QObject* parent)
    : QObject(parent)
    , m_platform(platform)
    , m_session(platform, [this] { return activeScreen(); })
{ }

void SignViewController::classBegin()
{
    // QML calls this only on objects it creates. The constructor built the session on another
    // platform, so it is replaced together with m_platform; nothing is lost, because no session
    // begins before shown is set. If the engine provides no platform, the constructor's choice
    // stays.
    if (const PlayPlatform* provided = QmlInstances::find<PlayPlatform>(qmlEngine(this))) {
        m_platform = *provided;
        m_session = DisplaySession(*provided, [this] { return activeScreen(); });
    }
}

SignViewController::~SignViewController()
{
    // Timers must not call back into a controller that has gone; the session still puts the screen back.
    cancelTimer(m_holdTimer);
    cancelTimer(m_hintTimer);
    cancelTimer(m_flashTimer);
    cancelTimer(m_pointerTimer);
    // The session runs only while m_shown is true, so one that disappear() has ended is not ended
    // twice.
    if (m_shown)
        m_session.end();
}

void SignViewController::setSettings(SignSettings* settings)
{
    if (m_settings == settings)
        return;
    // Otherwise the old document would go on driving this controller's signals after the swap.
    if (m_settings)
        disconnect(&m_settings->document(), nullptr, this, nullptr);
    m_settings = settings;
    if (settings) {
        connect(&settings->document(), &SignDocument::lookChanged, this, [this] {
            Q_EMIT lockedChanged();
            relayout();
        });
        connect(&settings->document(), &SignDocument::overlayImageDataChanged, this,
            &SignViewController::overlayImageDataChanged);
        connect(&settings->document(), &SignDocument::backgroundImageDataChanged, this,
            &SignViewController::backgroundImageDataChanged);
    }
    Q_EMIT settingsChanged();
    Q_EMIT lockedChanged();
    Q_EMIT overlayImageDataChanged();
    Q_EMIT backgroundImageDataChanged();
    relayout();
}

void SignViewController::setWindow(QWindow* window)
{
    if (m_window == window)
        return;
    m_window = window;
    Q_EMIT windowChanged();
}

void SignViewController::setShown(bool shown)
{
    if (m_shown == shown)
        return;
    // Set before appear(), because pointerMoved() starts no hide timer while m_shown is false.
    m_shown = shown;
    Q_EMIT shownChanged();
    if (shown)
        appear();
    else
        disappear();
}

bool SignViewController::locked() const
{
    return m_settings && m_settings->document().look().lockingEnabled;
}

QByteArray SignViewController::overlayImageData() const
{
    return m_settings ? m_settings->document().overlayImageData().value_or(QByteArray()) : QByteArray();
}

QByteArray SignViewController::backgroundImageData() const
{
    return m_settings ? m_settings->document().backgroundImageData().value_or(QByteArray()) : QByteArray();
}

QScreen* SignViewController::activeScreen() const
{
    return m_window && m_window->isVisible() ? m_window->screen() : nullptr;
}

void SignViewController::appear()
{
    // Each appearance is a fresh screen: a hold cancelled by the last disappearance is forgotten.
    m_holdPresent = false;
    setHoldProgress(0);
    m_session.begin();
    relayout();
    pointerMoved();
    if (!m_settings)
        return;
    const SignLook& look = m_settings->document().look();
    if (look.lockingEnabled && !m_settings->hasSeenLockHint()) {
        setShowLockHint(true);
        // Marked as soon as it shows, so leaving before the hint has run its time does not bring
        // it back.
        m_settings->setHasSeenLockHint(true);
        cancelTimer(m_hintTimer);
        m_hintTimer = m_platform.clock->start(lockHintDurationMs, [this] {
            m_hintTimer = 0;
            setShowLockHint(false);
        });
    }
    // One rhythm at a time: a rhythm still running from the last showing carries on instead of a second one.
    if (look.finishEvent == FinishEvent::flash && !m_flashTimer)
        flashRound();
}

void SignViewController::disappear()
{
    const bool finishNow = cancelHoldTask();
    cancelTimer(m_pointerTimer);
    setPointerHidden(false);
    m_session.end();
    if (finishNow)
        finishHold();
}

void SignViewController::pressLock()
{
    if (!m_settings)
        return;
    if (!m_settings->document().look().lockingEnabled) {
        leave();
        return;
    }
    // Pointer moves and key repeats call this again during one press. The flag outlives the timer,
    // so even a finished hold does not start again until a release or a new appearance clears it.
    if (m_holdPresent)
        return;
    m_holdPresent = true;
    m_holdStep = 0;
    holdStep();
}

// Fills the ring by one step at once, then waits. Twelve steps of 50 ms make 600 ms: step 1 shows
// 1/12 at the press, step 12 shows a full ring after 550 ms, and finishHold() runs one pause
// later.
void SignViewController::holdStep()
{
    ++m_holdStep;
    setHoldProgress(double(m_holdStep) / holdStepCount);
    m_holdTimer = m_platform.clock->start(holdStepIntervalMs, [this] {
        // Zeroed first, so that a release or disappearance brought about by finishHold() finds no
        // pending timer and does not finish the hold a second time.
        m_holdTimer = 0;
        if (m_holdStep < holdStepCount)
            holdStep();
        else
            finishHold();
    });
}

bool SignViewController::cancelHoldTask()
{
    if (!m_holdTimer)
        return false;
    cancelTimer(m_holdTimer);
    // Cancellation is looked at before each step only: once the last step has begun, its cut pause still leaves.
    return m_holdStep == holdStepCount;
}

void SignViewController::finishHold()
{
    if (!m_settings)
        return;
    if (m_settings->document().look().finishEvent == FinishEvent::vibrate)
        m_platform.haptics->heavyImpact();
    leave();
}

void SignViewController::releaseLock()
{
    const bool finishNow = cancelHoldTask();
    m_holdPresent = false;
    setHoldProgress(0);
    if (finishNow)
        finishHold();
}

void SignViewController::movePointerOnLock(bool pressed)
{
    pointerMoved();
    if (pressed)
        pressLock();
}

bool SignViewController::pressKey(int key)
{
    if (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    pressLock();
    return true;
}

bool SignViewController::releaseKey(int key, bool autoRepeat)
{
    if (key != Qt::Key_Space && key != Qt::Key_Return && key != Qt::Key_Enter)
        return false;
    // A held key repeats as release and press pairs; only the real release lifts the finger.
    if (!autoRepeat)
        releaseLock();
    return true;
}

void SignViewController::leaveByEscape()
{
    if (m_settings && !m_settings->document().look().lockingEnabled)
        leave();
}

void SignViewController::pointerMoved()
{
    setPointerHidden(false);
    cancelTimer(m_pointerTimer);
    if (!m_shown)
        return;
    m_pointerTimer = m_platform.clock->start(pointerHideDelayMs, [this] {
        m_pointerTimer = 0;
        setPointerHidden(true);
    });
}

void SignViewController::relayout()
{
    // Only a sign that does not scroll drifts. The shift stays within 2 points either way, with a
    // full swing in 2π/0.35, about 18, units of the clock. No timer runs here, so it moves only
    // when relayout() is called.
    const bool drifts = m_settings && !m_settings->document().look().scroll;
    const double offset = drifts ? 2 * std::sin(0.35 * m_platform.clock->now()) : 0.0;
    if (m_lockOffset == offset)
        return;
    m_lockOffset = offset;
    Q_EMIT lockOffsetChanged();
}

// One round waits 2000 ms, shows white for 120 ms and calls itself, so flashes start 2120 ms
// apart. The rhythm ends itself once the sign is not showing. disappear() leaves the timer alone,
// so a flash that is white at that moment still turns off.
void SignViewController::flashRound()
{
    m_flashTimer = 0;
    if (!m_settings || !m_settings->isShowingSign())
        return;
    m_flashTimer = m_platform.clock->start(flashIntervalMs, [this] {
        setFlashWhite(true);
        m_flashTimer = m_platform.clock->start(flashDurationMs, [this] {
            setFlashWhite(false);
            flashRound();
        });
    });
}

void SignViewController::leave()
{
    if (m_settings)
        m_settings->setIsShowingSign(false);
}

void SignViewController::setHoldProgress(double progress)
{
    if (m_holdProgress == progress)
        return;
    m_holdProgress = progress;
    Q_EMIT holdProgressChanged();
}

void SignViewController::setFlashWhite(bool flash)
{
    if (m_flashWhite == flash)
        return;
    m_flashWhite = flash;
    Q_EMIT flashWhiteChanged();
}

void SignViewController::setShowLockHint(bool show)
{
    if (m_showLockHint == show)
        return;
    m_showLockHint = show;
    Q_EMIT showLockHintChanged();
}

void SignViewController::setPointerHidden(bool hidden)
{
    if (m_pointerHidden == hidden)
        return;
    m_pointerHidden = hidden;
    Q_EMIT pointerHiddenChanged();
}

void SignViewController::cancelTimer(PlayClock::TimerId& id)
{
    if (id)
        m_platform.clock->cancel(id);
    id = 0;
}

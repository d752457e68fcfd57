#pragma once

#include "displaysession.h"
#include "playclock.h"
#include "playplatform.h"
#include "signsettings.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QQmlParserStatus>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

//! The behaviour of the play screen: the hold to exit, the lock hint, the flash rhythm, the lock control's
//! drift and the pointer that hides, all timed by the platform's clock, and the display session begun while
//! the screen is shown. The view binds to it and forwards its input.
class SignViewController : public QObject, public QQmlParserStatus
{
    Q_OBJECT
    Q_INTERFACES(QQmlParserStatus)
    QML_ELEMENT
    Q_PROPERTY(SignSettings* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    //! The window that shows the sign; its screen is the one whose brightness the session holds.
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    //! true while the screen is on show: appearing begins the session, disappearing ends it.
    Q_PROPERTY(bool shown READ shown WRITE setShown NOTIFY shownChanged)
    Q_PROPERTY(bool locked READ locked NOTIFY lockedChanged)
    Q_PROPERTY(double holdProgress READ holdProgress NOTIFY holdProgressChanged)
    Q_PROPERTY(bool flashWhite READ flashWhite NOTIFY flashWhiteChanged)
    Q_PROPERTY(bool showLockHint READ showLockHint NOTIFY showLockHintChanged)
    //! Horizontal shift of the lock control in points, fixed at each layout.
    Q_PROPERTY(double lockOffset READ lockOffset NOTIFY lockOffsetChanged)
    Q_PROPERTY(bool pointerHidden READ pointerHidden NOTIFY pointerHiddenChanged)
    //! The document's pictures as the canvas takes them: empty for none.
    Q_PROPERTY(QByteArray overlayImageData READ overlayImageData NOTIFY overlayImageDataChanged)
    Q_PROPERTY(QByteArray backgroundImageData READ backgroundImageData NOTIFY backgroundImageDataChanged)

public:
    static constexpr int holdStepCount = 12;
    static constexpr int holdStepIntervalMs = 50;
    static constexpr int lockHintDurationMs = 2500;
    static constexpr int flashIntervalMs = 2000;
    static constexpr int flashDurationMs = 120;
    static constexpr int pointerHideDelayMs = 2000;

    //! On the desktop platform, unless QML makes it on an engine given a platform (`QmlInstances`).
    explicit SignViewController(QObject* parent = nullptr);
    explicit SignViewController(const PlayPlatform& platform, QObject* parent = nullptr);
    ~SignViewController() override;

    //! Takes the platform provided on the engine that makes it, before any property is set.
    void classBegin() override;
    void componentComplete() override { }

    [[nodiscard]] SignSettings* settings() const { return m_settings; }
    void setSettings(SignSettings* settings);
    [[nodiscard]] QWindow* window() const { return m_window; }
    void setWindow(QWindow* window);
    [[nodiscard]] bool shown() const { return m_shown; }
    void setShown(bool shown);
    [[nodiscard]] bool locked() const;
    [[nodiscard]] double holdProgress() const { return m_holdProgress; }
    [[nodiscard]] bool flashWhite() const { return m_flashWhite; }
    [[nodiscard]] bool showLockHint() const { return m_showLockHint; }
    [[nodiscard]] double lockOffset() const { return m_lockOffset; }
    [[nodiscard]] bool pointerHidden() const { return m_pointerHidden; }
    [[nodiscard]] QByteArray overlayImageData() const;
    [[nodiscard]] QByteArray backgroundImageData() const;

    //! The lock control is touched, or the touch moves: leaves at once when locking is off, else starts a hold.
    Q_INVOKABLE void pressLock();
    //! The touch on the lock control ends: the hold stops and the ring empties.
    Q_INVOKABLE void releaseLock();
    //! A pointer moved over the lock control (`pressed`: with a button down, which is a touch moving).
    Q_INVOKABLE void movePointerOnLock(bool pressed);
    //! Space, Enter or Return on the focused lock control hold it like a touch; other keys are not taken.
    Q_INVOKABLE bool pressKey(int key);
    Q_INVOKABLE bool releaseKey(int key, bool autoRepeat);
    //! Escape leaves only when locking is off.
    Q_INVOKABLE void leaveByEscape();
    //! The pointer moved: it shows again and hides after two still seconds.
    Q_INVOKABLE void pointerMoved();
    //! The screen was laid out again: the lock control's drift is computed anew.
    Q_INVOKABLE void relayout();

    [[nodiscard]] const DisplaySession& session() const { return m_session; }
    //! Whether a hold is running (its task present), for tests.
    [[nodiscard]] bool holding() const { return m_holdPresent; }

Q_SIGNALS:
    void settingsChanged();
    void windowChanged();
    void shownChanged();
    void lockedChanged();
    void holdProgressChanged();
    void flashWhiteChanged();
    void showLockHintChanged();
    void lockOffsetChanged();
    void pointerHiddenChanged();
    void overlayImageDataChanged();
    void backgroundImageDataChanged();

private:
    void appear();
    void disappear();
    void holdStep();
    //! Cancels the hold task; true when that cut its last pause short, so that it still leaves.
    bool cancelHoldTask();
    void finishHold();
    void flashRound();
    void leave();
    QScreen* activeScreen() const;
    void setHoldProgress(double progress);
    void setFlashWhite(bool flash);
    void setShowLockHint(bool show);
    void setPointerHidden(bool hidden);
    void cancelTimer(PlayClock::TimerId& id);

    PlayPlatform m_platform;
    DisplaySession m_session;
    QPointer<SignSettings> m_settings;
    QPointer<QWindow> m_window;
    bool m_shown = false;
    double m_holdProgress = 0;
    bool m_flashWhite = false;
    bool m_showLockHint = false;
    double m_lockOffset = 0;
    bool m_pointerHidden = false;

    bool m_holdPresent = false;
    int m_holdStep = 0;
    PlayClock::TimerId m_holdTimer = 0;
    PlayClock::TimerId m_hintTimer = 0;
    PlayClock::TimerId m_flashTimer = 0;
    PlayClock::TimerId m_pointerTimer = 0;
};

#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

//! Raises `window` over the other windows and asks for the keyboard for it. Windowless platforms (offscreen,
//! minimal) have nothing to raise, and would say so on every call.
void raiseAndActivate(QWindow* window);

//! Shows a window full screen on the screen of another window (the main one), sized to that screen's geometry
//! as well, so that it covers the screen even where no window manager acts on the full-screen request; and
//! reports when the window manager takes it out of full screen again. Each presentation also raises the window and
//! gives it the keyboard, since a window shown again keeps its old place in the stacking order; while
//! `holdsFront` is set, the anchor window coming forward (a click, Alt+Tab, a later launch) sends the window in
//! front again, and keys that still reach the anchor go to the window instead.
class FullScreenPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    //! The window whose screen is used; null: the window's own screen.
    Q_PROPERTY(QWindow* anchorWindow READ anchorWindow WRITE setAnchorWindow NOTIFY anchorWindowChanged)
    //! The window keeps the front over the anchor while it is shown (a locked sign).
    Q_PROPERTY(bool holdsFront READ holdsFront WRITE setHoldsFront NOTIFY holdsFrontChanged)

public:
    explicit FullScreenPresenter(QObject* parent = nullptr);

    [[nodiscard]] QWindow* window() const { return m_window; }
    void setWindow(QWindow* window);
    [[nodiscard]] QWindow* anchorWindow() const { return m_anchorWindow; }
    void setAnchorWindow(QWindow* window);
    [[nodiscard]] bool holdsFront() const { return m_holdsFront; }
    void setHoldsFront(bool holds);

    //! Puts the window on the anchor's screen, over all of it, full screen.
    Q_INVOKABLE void present();
    //! Raises the shown window over the app's others and gives it the keyboard; nothing when it is hidden.
    Q_INVOKABLE void bringToFront();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

Q_SIGNALS:
    void windowChanged();
    void anchorWindowChanged();
    void holdsFrontChanged();
    //! The window was full screen and is now an ordinary or maximised window.
    void leftFullScreen();

private:
    void visibilityChanged(QWindow::Visibility visibility);
    void anchorActiveChanged();
    void noteFullScreen();

    QPointer<QWindow> m_window;
    QPointer<QWindow> m_anchorWindow;
    bool m_reachedFullScreen = false;
    bool m_holdsFront = false;
    bool m_keyHeldThroughLeaving = false;
};

#pragma once

#include <QObject>
#include <QPointer>
#include <QWindow>
#include <QtQml/qqmlregistration.h>

//! Shows a window full screen on the screen of another window (the main one), sized to that screen's geometry
//! as well, so that it covers the screen even where no window manager acts on the full-screen request; and
//! reports when the window manager takes it out of full screen again.
class FullScreenPresenter : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QWindow* window READ window WRITE setWindow NOTIFY windowChanged)
    //! The window whose screen is used; null: the window's own screen.
    Q_PROPERTY(QWindow* anchorWindow READ anchorWindow WRITE setAnchorWindow NOTIFY anchorWindowChanged)

public:
    explicit FullScreenPresenter(QObject* parent = nullptr);

    [[nodiscard]] QWindow* window() const { return m_window; }
    void setWindow(QWindow* window);
    [[nodiscard]] QWindow* anchorWindow() const { return m_anchorWindow; }
    void setAnchorWindow(QWindow* window);

    //! Puts the window on the anchor's screen, over all of it, full screen.
    Q_INVOKABLE void present();

Q_SIGNALS:
    void windowChanged();
    void anchorWindowChanged();
    //! The window was full screen and is now an ordinary or maximised window.
    void leftFullScreen();

private:
    void visibilityChanged(QWindow::Visibility visibility);

    QPointer<QWindow> m_window;
    QPointer<QWindow> m_anchorWindow;
    bool m_reachedFullScreen = false;
};

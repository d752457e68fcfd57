#include "fullscreenpresenter.h"

#include <QScreen>

FullScreenPresenter::FullScreenPresenter(QObject* parent)
    : QObject(parent)
{
}

void FullScreenPresenter::setWindow(QWindow* window)
{
    if (m_window == window)
        return;
    if (m_window)
        disconnect(m_window, nullptr, this, nullptr);
    m_window = window;
    m_reachedFullScreen = window && window->visibility() == QWindow::FullScreen;
    if (window)
        connect(window, &QWindow::visibilityChanged, this, &FullScreenPresenter::visibilityChanged);
    Q_EMIT windowChanged();
}

void FullScreenPresenter::setAnchorWindow(QWindow* window)
{
    if (m_anchorWindow == window)
        return;
    m_anchorWindow = window;
    Q_EMIT anchorWindowChanged();
}

void FullScreenPresenter::present()
{
    if (!m_window)
        return;
    QScreen* screen = m_anchorWindow && m_anchorWindow->screen() ? m_anchorWindow->screen() : m_window->screen();
    if (screen) {
        if (m_window->screen() != screen)
            m_window->setScreen(screen);
        m_window->setGeometry(screen->geometry());
    }
    m_window->showFullScreen();
}

void FullScreenPresenter::visibilityChanged(QWindow::Visibility visibility)
{
    switch (visibility) {
    case QWindow::FullScreen:
        m_reachedFullScreen = true;
        break;
    case QWindow::Hidden:
        m_reachedFullScreen = false;
        break;
    case QWindow::Windowed:
    case QWindow::Maximized:
        // The window passes through an ordinary state on its way to full screen; only a later change counts.
        if (m_reachedFullScreen) {
            m_reachedFullScreen = false;
            Q_EMIT leftFullScreen();
        }
        break;
    case QWindow::Minimized:
    case QWindow::AutomaticVisibility:
        break;
    }
}

#include "fullscreenpresenter.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>

void raiseAndActivate(QWindow* window)
{
    const QString platform = QGuiApplication::platformName();
    if (platform != QLatin1String("offscreen") && platform != QLatin1String("minimal"))
        window->raise();
    window->requestActivate();
}

FullScreenPresenter::FullScreenPresenter(QObject* parent)
    : QObject(parent)
{ }

void FullScreenPresenter::setWindow(QWindow* window)
{
    if (m_window == window)
        return;
    if (m_window) {
        disconnect(m_window, nullptr, this, nullptr);
        m_window->removeEventFilter(this);
    }
    m_window = window;
    if (window)
        window->installEventFilter(this);
    m_reachedFullScreen = window && window->visibility() == QWindow::FullScreen;
    if (window)
        connect(window, &QWindow::visibilityChanged, this, &FullScreenPresenter::visibilityChanged);
    Q_EMIT windowChanged();
}

void FullScreenPresenter::setAnchorWindow(QWindow* window)
{
    if (m_anchorWindow == window)
        return;
    if (m_anchorWindow) {
        disconnect(m_anchorWindow, nullptr, this, nullptr);
        m_anchorWindow->removeEventFilter(this);
    }
    m_anchorWindow = window;
    if (window) {
        connect(window, &QWindow::activeChanged, this, &FullScreenPresenter::anchorActiveChanged);
        window->installEventFilter(this);
    }
    Q_EMIT anchorWindowChanged();
}

void FullScreenPresenter::setHoldsFront(bool holds)
{
    if (m_holdsFront == holds)
        return;
    m_holdsFront = holds;
    Q_EMIT holdsFrontChanged();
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
    bringToFront();
}

void FullScreenPresenter::bringToFront()
{
    if (!m_window || !m_window->isVisible())
        return;
    raiseAndActivate(m_window);
}

bool FullScreenPresenter::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_window && event->type() == QEvent::Expose)
        noteFullScreen();

    // An X server without a window manager lets any client move the keyboard; wherever it lands, a locked sign's
    // keys go to the sign (its lock control), never to the window beneath.
    const QEvent::Type type = event->type();
    if (watched == m_anchorWindow && m_holdsFront && m_window && m_window->isVisible()
        && (type == QEvent::KeyPress || type == QEvent::KeyRelease)) {
        // The key's own time lets the window take the keyboard back, which an older request may not.
        m_window->requestActivate();
        QCoreApplication::sendEvent(m_window, event);
        return true;
    }
    // A key held to leave the sign (the lock control's hold) goes on repeating after the sign has gone: those
    // repeats are the sign's, not text for the anchor, until the key is let go.
    if (watched == m_anchorWindow && m_keyHeldThroughLeaving
        && (type == QEvent::KeyPress || type == QEvent::KeyRelease)) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (key->isAutoRepeat())
            return true;
        m_keyHeldThroughLeaving = false;
        if (type == QEvent::KeyRelease)
            return true;
    }
    return QObject::eventFilter(watched, event);
}

void FullScreenPresenter::anchorActiveChanged()
{
    if (m_holdsFront && m_anchorWindow && m_anchorWindow->isActive())
        bringToFront();
}

void FullScreenPresenter::noteFullScreen()
{
    // Qt reports full screen as soon as it is asked for, before the window is even mapped; the window manager may
    // then still report the state it had before granting it. Full screen counts once the window shows it.
    if (m_window && m_window->isExposed() && m_window->visibility() == QWindow::FullScreen)
        m_reachedFullScreen = true;
}

void FullScreenPresenter::visibilityChanged(QWindow::Visibility visibility)
{
    switch (visibility) {
    case QWindow::FullScreen:
        noteFullScreen();
        break;
    case QWindow::Hidden:
        m_reachedFullScreen = false;
        m_keyHeldThroughLeaving = true;
        // The keyboard goes back to the anchor, which no window manager may be there to hand it to.
        if (m_anchorWindow && m_anchorWindow->isVisible())
            m_anchorWindow->requestActivate();
        break;
    case QWindow::Windowed:
    case QWindow::Maximized:
        // The window passes through an ordinary state on its way to full screen; only a change after it was seen
        // full screen on the screen counts.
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

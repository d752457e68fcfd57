/*
 * Lists the screens other than the main window's and tells when that list may have changed.
 * Application-wide screen events and the window's own moves feed one signal without arguments, so
 * a receiver calls externalScreens() again, which builds the list afresh.
 */
#include "screensource.h"

#include <QGuiApplication>

ApplicationScreens::ApplicationScreens(QObject* parent)
    : ScreenSource(parent)
{
    connect(qGuiApp, &QGuiApplication::screenAdded, this, &ScreenSource::screensChanged);
    connect(qGuiApp, &QGuiApplication::screenRemoved, this, &ScreenSource::screensChanged);
    connect(qGuiApp, &QGuiApplication::primaryScreenChanged, this, &ScreenSource::screensChanged);
}

void ApplicationScreens::setMainWindow(QWindow* window)
{
    if (m_mainWindow == window)
        return;
    // Without this the former window's moves would still be reported. A destroyed window has
    // already turned the pointer null, and Qt has dropped its connections.
    if (m_mainWindow)
        disconnect(m_mainWindow, nullptr, this, nullptr);
    m_mainWindow = window;
    if (window)
        connect(window, &QWindow::screenChanged, this, &ScreenSource::screensChanged);
    Q_EMIT screensChanged();
}

QList<DisplayScreen> ApplicationScreens::externalScreens() const
{
    const QScreen* main
        = m_mainWindow && m_mainWindow->screen() ? m_mainWindow->screen() : QGuiApplication::primaryScreen();
    QList<DisplayScreen> external;
    for (QScreen* screen : QGuiApplication::screens()) {
        if (screen != main)
            external.append({ screen->name(), screen->geometry(), screen });
    }
    return external;
}

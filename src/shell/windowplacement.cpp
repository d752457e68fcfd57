/*
 * Restores the main window to its stored place and keeps that place current while the window
 * lives. Attaching reads the stored rectangle, fits it to the screens of now, applies it and only
 * then starts listening. From there each move, resize or state change goes through tracking, which
 * remembers the last normal geometry, and restarts a timer whose end writes to the store. Hiding
 * the window or quitting the application writes at once, without waiting for the timer.
 */
#include "windowplacement.h"

#include "keyvaluestore.h"

#include <QGuiApplication>
#include <QJsonDocument>
#include <QJsonObject>
#include <QScreen>

#include <algorithm>

WindowPlacement::WindowPlacement(KeyValueStore& store, QObject* parent)
    : QObject(parent)
    , m_store(store)
{
    // Dragging an edge changes the size every frame; one committed write after the drag is enough.
    m_pending.setSingleShot(true);
    m_pending.setInterval(400);
    connect(&m_pending, &QTimer::timeout, this, &WindowPlacement::save);
}

std::optional<WindowPlacement::Placement> WindowPlacement::stored() const
{
    const std::optional<QByteArray> bytes = m_store.bytes(QLatin1String(key));
    if (!bytes)
        return std::nullopt;
    // Text that is not a JSON object yields an empty object, so each number reads as 0. A
    // rectangle of zero width is not valid, so damaged data ends the same way as no data.
    const QJsonObject object = QJsonDocument::fromJson(*bytes).object();
    const QRect normal(object.value(QLatin1String("x")).toInt(), object.value(QLatin1String("y")).toInt(),
        object.value(QLatin1String("width")).toInt(), object.value(QLatin1String("height")).toInt());
    if (!normal.isValid())
        return std::nullopt;
    return Placement { normal, object.value(QLatin1String("maximized")).toBool() };
}

QRect WindowPlacement::place(
    const std::optional<QRect>& wanted, const QList<QRect>& screens, const QRect& available, const QSize& minimum)
{
    if (wanted && wanted->isValid()) {
        for (const QRect& screen : screens) {
            // Screens that do not touch the rectangle give an empty overlap, which cannot reach
            // half of its area. The products are taken in 64 bits so that large stored sizes do
            // not overflow an int.
            const QRect overlap = screen.intersected(*wanted);
            // Mostly on this screen: keep it, shrunk to the screen and moved inside it.
            if (qint64(overlap.width()) * overlap.height() * 2 >= qint64(wanted->width()) * wanted->height()) {
                // On a 1920x1080 screen at 0,0, a 1000x700 window at x 1300 overlaps by 620x700,
                // more than half, so it stays and moves left to 920. At x 1500 only 420x700
                // overlaps, and it is placed afresh.
                QRect fitted(wanted->topLeft(), wanted->size().boundedTo(screen.size()).expandedTo(minimum));
                // The minimum may be larger than the screen; the inner max then keeps the upper
                // bound from falling below the lower one, which std::clamp requires. Such a window
                // starts at the screen's left edge.
                fitted.moveLeft(std::clamp(
                    fitted.left(), screen.left(), std::max(screen.left(), screen.right() - fitted.width() + 1)));
                fitted.moveTop(std::clamp(
                    fitted.top(), screen.top(), std::max(screen.top(), screen.bottom() - fitted.height() + 1)));
                return fitted;
            }
        }
    }
    const QSize size = (available.size() * 2 / 3).expandedTo(minimum);
    QRect centred(QPoint(), size);
    centred.moveCenter(available.center());
    return centred;
}

void WindowPlacement::attach(QWindow* window)
{
    m_window = window;
    if (!window)
        return;
    const std::optional<Placement> saved = stored();
    QList<QRect> screens;
    for (const QScreen* screen : QGuiApplication::screens())
        screens.append(screen->availableGeometry());
    QScreen* primary = window->screen() ? window->screen() : QGuiApplication::primaryScreen();
    const QRect available = primary ? primary->availableGeometry() : QRect(0, 0, 1280, 800);
    const QRect placed
        = place(saved ? std::optional<QRect>(saved->normal) : std::nullopt, screens, available, window->minimumSize());
    window->setGeometry(placed);
    // A window that starts maximised may report no normal geometry before it is saved, so the size
    // to return to is set here.
    m_normal = placed;
    if (saved && saved->maximized && placed == saved->normal)
        window->setWindowStates(Qt::WindowMaximized);

    // Connected after the geometry and state are applied, so signals sent during those calls do
    // not schedule a write.
    const auto changed = [this] {
        track();
        m_pending.start();
    };
    connect(window, &QWindow::xChanged, this, changed);
    connect(window, &QWindow::yChanged, this, changed);
    connect(window, &QWindow::widthChanged, this, changed);
    connect(window, &QWindow::heightChanged, this, changed);
    connect(window, &QWindow::windowStateChanged, this, changed);
    connect(window, &QWindow::visibleChanged, this, [this](bool visible) {
        if (!visible)
            save();
    });
    connect(window, &QObject::destroyed, this, [this] { m_pending.stop(); });
    connect(qApp, &QCoreApplication::aboutToQuit, this, &WindowPlacement::save);
}

void WindowPlacement::track()
{
    // The maximised or full-screen geometry is the screen's; the size to come back to is the last normal one.
    if (m_window && !(m_window->windowStates() & (Qt::WindowMaximized | Qt::WindowFullScreen | Qt::WindowMinimized)))
        m_normal = m_window->geometry();
}

void WindowPlacement::save()
{
    m_pending.stop();
    if (!m_window)
        return;
    track();
    const QJsonObject object {
        { QLatin1String("x"), m_normal.x() },
        { QLatin1String("y"), m_normal.y() },
        { QLatin1String("width"), m_normal.width() },
        { QLatin1String("height"), m_normal.height() },
        { QLatin1String("maximized"), bool(m_window->windowStates() & Qt::WindowMaximized) },
    };
    // QJsonObject keeps its keys sorted, so an unchanged place gives identical bytes and the store
    // is not written again.
    const QByteArray bytes = QJsonDocument(object).toJson(QJsonDocument::Compact);
    if (m_store.bytes(QLatin1String(key)) != bytes)
        m_store.setBytes(QLatin1String(key), bytes);
}

/*
 * Keeps one window per external screen, matched by screen name, in step with what the screen
 * source reports. The setters only store look and pictures; refresh, run by the constructor, by
 * screensChanged or by a caller, drops the windows of vanished screens, then lets attachWindow
 * update or create one for each remaining screen, and sorts the list. Each window is owned by its
 * list entry and in turn owns its view, so erasing the entry ends both.
 */
#include "externaldisplaycoordinator.h"

#include "playlog.h"

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>

#include <algorithm>

namespace {

QVariant pictureVariant(const std::optional<QByteArray>& data)
{
    return data ? QVariant(*data) : QVariant();
}

std::optional<QByteArray> pictureFrom(const QVariant& data)
{
    if (!data.isValid() || data.isNull())
        return std::nullopt;
    return data.toByteArray();
}

} // namespace

ExternalDisplayCoordinator::ExternalDisplayCoordinator(ScreenSource& screens, QQmlEngine& engine, QObject* parent)
    : QObject(parent)
    , m_screens(screens)
    , m_engine(engine)
{
    connect(&screens, &ScreenSource::screensChanged, this, &ExternalDisplayCoordinator::refresh);
    refresh();
}

ExternalDisplayCoordinator::~ExternalDisplayCoordinator() = default;

QVariant ExternalDisplayCoordinator::overlayVariant() const
{
    return pictureVariant(m_overlay);
}

void ExternalDisplayCoordinator::setOverlayVariant(const QVariant& data)
{
    m_overlay = pictureFrom(data);
}

QVariant ExternalDisplayCoordinator::backgroundVariant() const
{
    return pictureVariant(m_background);
}

void ExternalDisplayCoordinator::setBackgroundVariant(const QVariant& data)
{
    m_background = pictureFrom(data);
}

double ExternalDisplayCoordinator::marginFor(const QSize& size)
{
    // The shorter side decides, whatever the orientation: 1920 by 1080 and 1080 by 1920 both give
    // 0.05 * 1080 = 54.
    return overscanFraction * std::min(size.width(), size.height());
}

void ExternalDisplayCoordinator::refresh()
{
    const QList<DisplayScreen> screens = m_screens.externalScreens();
    m_isConnected = !screens.isEmpty();
    // Goes out before the windows are touched, so a directly connected slot that asks for the
    // windows still gets the previous list.
    Q_EMIT isConnectedChanged();
    std::erase_if(m_windows, [&](const Attached& attached) {
        return std::none_of(
            screens.begin(), screens.end(), [&](const DisplayScreen& s) { return s.name == attached.screenName; });
    });
    for (const DisplayScreen& screen : screens)
        attachWindow(screen);
    // Keep the windows in the screens' order.
    std::stable_sort(m_windows.begin(), m_windows.end(), [&](const Attached& a, const Attached& b) {
        // The position in the screen list is the sort key: with screens A, B and windows B, A the
        // keys are 1 and 0, so A moves to the front. Every window left has its screen in the list,
        // since the others were erased above.
        const auto index = [&](const QString& name) {
            return std::find_if(screens.begin(), screens.end(), [&](const DisplayScreen& s) { return s.name == name; })
                - screens.begin();
        };
        return index(a.screenName) < index(b.screenName);
    });
}

void ExternalDisplayCoordinator::attachWindow(const DisplayScreen& screen)
{
    // An absent picture is passed as an empty byte array. The same map serves as property updates
    // for an existing view and as initial properties for a new one.
    const QVariantMap snapshot {
        { QStringLiteral("look"), QVariant::fromValue(m_look) },
        { QStringLiteral("overlayImageData"), QVariant(m_overlay.value_or(QByteArray())) },
        { QStringLiteral("backgroundImageData"), QVariant(m_background.value_or(QByteArray())) },
        { QStringLiteral("margin"), marginFor(screen.geometry.size()) },
    };
    // A screen keeps its one window and the view in it takes the newest snapshot, so nothing flickers.
    auto existing = std::find_if(
        m_windows.begin(), m_windows.end(), [&](const Attached& a) { return a.screenName == screen.name; });
    if (existing != m_windows.end()) {
        for (auto it = snapshot.begin(); it != snapshot.end(); ++it)
            existing->view->setProperty(it.key().toUtf8().constData(), it.value());
        if (screen.screen && existing->window->screen() != screen.screen)
            existing->window->setScreen(screen.screen);
        existing->window->setGeometry(screen.geometry);
        return;
    }

    auto window = std::make_unique<QQuickWindow>();
    window->setTitle(QStringLiteral("Tavio"));
    window->setColor(Qt::black);
    window->setFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus);
    if (screen.screen)
        window->setScreen(screen.screen);
    window->setGeometry(screen.geometry);
    QQmlComponent component(&m_engine, QUrl(QStringLiteral("qrc:/Tavio/Play/ExternalSignView.qml")));
    // Creating from a component with errors crashes in this Qt, so errors are looked at first.
    QObject* made = component.isReady() ? component.createWithInitialProperties(snapshot) : nullptr;
    auto* view = qobject_cast<QQuickItem*>(made);
    if (!view) {
        qCWarning(lcPlay).noquote() << "the external sign view cannot be made:" << component.errorString();
        delete made;
        // Nothing was added to the list, so the hidden window is destroyed here and the next
        // refresh tries this screen again.
        return;
    }
    // The QObject parent gives the window ownership of the view; the visual parent is what makes
    // it appear in the scene. Both are needed.
    view->setParent(window.get());
    view->setParentItem(window->contentItem());
    const auto fit = [view, content = window->contentItem()] { view->setSize(content->size()); };
    // The view is the context object, so these connections end with it and fit cannot run on a
    // deleted item.
    connect(window->contentItem(), &QQuickItem::widthChanged, view, fit);
    connect(window->contentItem(), &QQuickItem::heightChanged, view, fit);
    fit();
    window->showFullScreen();
    m_windows.push_back({ screen.name, std::move(window), view });
}

QQuickItem* ExternalDisplayCoordinator::viewOn(int index) const
{
    return index >= 0 && index < int(m_windows.size()) ? m_windows[std::size_t(index)].view.data() : nullptr;
}

QList<QQuickWindow*> ExternalDisplayCoordinator::windows() const
{
    QList<QQuickWindow*> list;
    for (const Attached& attached : m_windows)
        list.append(attached.window.get());
    return list;
}

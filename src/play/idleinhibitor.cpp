/*
 * Asks a D-Bus service to hold off idling and remembers which one agreed. setIdleTimerDisabled
 * records the wish in m_wanted and starts askPortal; an error there leads on to askScreenSaver,
 * and the first success sets the holder. Since the answers come asynchronously, a successful one
 * checks m_wanted again and releases at once if the wish has been withdrawn meanwhile. release
 * uses the holder to choose which service gets back its handle or cookie.
 */
#include "idleinhibitor.h"

#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QVariantMap>

namespace {

// In milliseconds. A service that does not answer in time counts as an error, which moves a portal
// request on to the screen saver service and ends a screen saver request without a holder.
constexpr int callTimeoutMs = 5000;
constexpr uint portalIdleFlag = 8;

const QString portalService = QStringLiteral("org.freedesktop.portal.Desktop");
const QString screenSaverService = QStringLiteral("org.freedesktop.ScreenSaver");
const QString screenSaverPath = QStringLiteral("/org/freedesktop/ScreenSaver");
const QString reason = QStringLiteral("Playing a sign");

} // namespace

DesktopIdleInhibitor::DesktopIdleInhibitor(QDBusConnection bus, QObject* parent)
    : QObject(parent)
    , m_bus(std::move(bus))
{ }

DesktopIdleInhibitor::~DesktopIdleInhibitor()
{
    m_wanted = false;
    release();
}

void DesktopIdleInhibitor::setIdleTimerDisabled(bool disabled)
{
    m_wanted = disabled;
    if (disabled) {
        // Repeated calls with true start nothing while a request is open or a holder exists. After
        // on, off, on before the answer, m_wanted is true again, so the one open request is simply
        // kept.
        if (m_holder == Holder::none && !m_asking && m_bus.isConnected())
            askPortal();
    } else {
        // An unanswered request is given back when its answer comes.
        release();
    }
}

void DesktopIdleInhibitor::askPortal()
{
    m_asking = true;
    QDBusMessage call = QDBusMessage::createMethodCall(portalService, QStringLiteral("/org/freedesktop/portal/desktop"),
        QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
    call << QString() << portalIdleFlag << QVariantMap { { QStringLiteral("reason"), reason } };
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) {
            // m_asking stays set across the fallback, so a call with true in between cannot start
            // a second chain of requests.
            askScreenSaver();
            return;
        }
        m_asking = false;
        m_requestHandle = reply.value().path();
        setHolder(Holder::portal);
        // The holder must be set before this, because release does nothing while it is none.
        if (!m_wanted)
            release();
    });
}

void DesktopIdleInhibitor::askScreenSaver()
{
    QDBusMessage call = QDBusMessage::createMethodCall(
        screenSaverService, screenSaverPath, screenSaverService, QStringLiteral("Inhibit"));
    call << QStringLiteral("Tavio") << reason;
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        m_asking = false;
        const QDBusPendingReply<uint> reply = *w;
        if (reply.isError()) {
            // The holder is still none, so setHolder would stay silent; listeners learn here that
            // the request has ended.
            Q_EMIT holderChanged();
            return;
        }
        m_cookie = reply.value();
        setHolder(Holder::screenSaver);
        if (!m_wanted)
            release();
    });
}

void DesktopIdleInhibitor::release()
{
    // Fire and forget: the answer changes nothing here, and the services drop what a vanished client held.
    switch (m_holder) {
    case Holder::none:
        return;
    case Holder::portal:
        m_bus.send(QDBusMessage::createMethodCall(
            portalService, m_requestHandle, QStringLiteral("org.freedesktop.portal.Request"), QStringLiteral("Close")));
        m_requestHandle.clear();
        break;
    case Holder::screenSaver: {
        QDBusMessage call = QDBusMessage::createMethodCall(
            screenSaverService, screenSaverPath, screenSaverService, QStringLiteral("UnInhibit"));
        call << m_cookie;
        m_bus.send(call);
        m_cookie = 0;
        break;
    }
    }
    setHolder(Holder::none);
}

void DesktopIdleInhibitor::setHolder(Holder holder)
{
    if (m_holder == holder)
        return;
    m_holder = holder;
    Q_EMIT holderChanged();
}

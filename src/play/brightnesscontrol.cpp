/*
 * Reads a panel's brightness from sysfs and changes it by asking logind over D-Bus, both as a
 * level from 0 to 1. Each direction first decides whether the backlight belongs to the given
 * screen, then picks a device and scales by its max_brightness. While a request is in flight,
 * reads return the requested level instead of the file's value, which may still be the old one.
 */
#include "brightnesscontrol.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QScreen>

#include <algorithm>
#include <cmath>

namespace {

// Also bounds how long an unanswered request can keep its pending level.
constexpr int callTimeoutMs = 5000;

int typeRank(const QString& type)
{
    // The kernel's own advice: firmware interfaces first, then platform drivers, raw registers last.
    if (type == QLatin1String("firmware"))
        return 0;
    if (type == QLatin1String("platform"))
        return 1;
    // Raw devices share the last rank with unknown and unreadable types.
    return 2;
}

} // namespace

BacklightBrightness::BacklightBrightness(QString sysfsRoot, QDBusConnection bus, QString sessionPath, QObject* parent)
    : QObject(parent)
    , m_root(std::move(sysfsRoot))
    , m_bus(std::move(bus))
    , m_sessionPath(std::move(sessionPath))
{ }

QString BacklightBrightness::device() const
{
    QString best;
    // One past the worst rank, so that any device beats having none. Names come sorted and the
    // comparison is strict, so the first name wins a tie: a firmware "acpi_video0" stays ahead of
    // a raw "intel_backlight".
    int bestRank = 3;
    const QStringList names = QDir(m_root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
    for (const QString& name : names) {
        QFile typeFile(m_root + u'/' + name + QStringLiteral("/type"));
        const QString type
            = typeFile.open(QIODevice::ReadOnly) ? QString::fromLatin1(typeFile.readAll()).trimmed() : QString();
        const int rank = typeRank(type);
        if (rank < bestRank) {
            best = name;
            bestRank = rank;
        }
    }
    return best;
}

bool BacklightBrightness::lightsScreen(const QScreen* screen)
{
    if (!screen)
        return false;
    // A lone screen is accepted whatever its connector; among several, "eDP-1" passes and
    // "HDMI-A-1" does not.
    if (QGuiApplication::screens().size() == 1)
        return true;
    const QString name = screen->name();
    return name.startsWith(QLatin1String("eDP")) || name.startsWith(QLatin1String("LVDS"))
        || name.startsWith(QLatin1String("DSI"));
}

std::optional<int> BacklightBrightness::readValue(const QString& file) const
{
    const QString name = device();
    if (name.isEmpty())
        return std::nullopt;
    QFile f(m_root + u'/' + name + u'/' + file);
    if (!f.open(QIODevice::ReadOnly))
        return std::nullopt;
    bool ok = false;
    const int value = f.readAll().trimmed().toInt(&ok);
    if (!ok || value < 0)
        return std::nullopt;
    return value;
}

std::optional<double> BacklightBrightness::brightness(QScreen* screen)
{
    if (!lightsScreen(screen))
        return std::nullopt;
    if (m_inFlight > 0 && m_pending)
        return m_pending;
    const auto max = readValue(QStringLiteral("max_brightness"));
    const auto value = readValue(QStringLiteral("brightness"));
    if (!max || !value || *max == 0)
        return std::nullopt;
    // The cast avoids integer division: 600 of 1200 gives 0.5, not 0.
    return std::clamp(double(*value) / *max, 0.0, 1.0);
}

void BacklightBrightness::setBrightness(QScreen* screen, double value)
{
    // NaN has to stop here, as neither clamping nor rounding would make a usable level of it.
    if (!lightsScreen(screen) || !m_bus.isConnected() || !std::isfinite(value))
        return;
    const QString name = device();
    const auto max = readValue(QStringLiteral("max_brightness"));
    if (name.isEmpty() || !max || *max == 0)
        return;
    const double level = std::clamp(value, 0.0, 1.0);
    QDBusMessage call = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.login1"), m_sessionPath,
        QStringLiteral("org.freedesktop.login1.Session"), QStringLiteral("SetBrightness"));
    // SetBrightness takes an unsigned integer in the device's own units: 0.5 of 937 is 468.5, sent
    // as 469.
    call << QStringLiteral("backlight") << name << uint(std::lround(level * *max));
    m_pending = level;
    ++m_inFlight;
    // Asynchronous, so that a slow or absent logind never holds up the screen; a refusal is simply ignored.
    auto* watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call, callTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        // With two requests overlapping, the first reply only lowers the count to 1, and the newer
        // level stays pending until the second ends.
        if (--m_inFlight == 0)
            m_pending.reset();
        w->deleteLater();
    });
}

#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

#include <optional>

class QScreen;

//! A screen's brightness, 0 to 1, where the platform lets the program read and set it.
class BrightnessControl
{
public:
    virtual ~BrightnessControl() = default;
    //! The current brightness, or absent where it cannot be read.
    [[nodiscard]] virtual std::optional<double> brightness(QScreen* screen) = 0;
    //! Sets the brightness where that is allowed; otherwise nothing happens.
    virtual void setBrightness(QScreen* screen, double value) = 0;
};

//! A laptop's backlight: read from /sys/class/backlight and written through logind's SetBrightness on the
//! caller's session, which needs no root. Screens other than the built-in panel, machines without a backlight
//! and a missing or refusing logind all leave the brightness alone.
class BacklightBrightness : public QObject, public BrightnessControl
{
    Q_OBJECT

public:
    explicit BacklightBrightness(QString sysfsRoot = QStringLiteral("/sys/class/backlight"),
        QDBusConnection bus = QDBusConnection::systemBus(),
        QString sessionPath = QStringLiteral("/org/freedesktop/login1/session/auto"), QObject* parent = nullptr);

    [[nodiscard]] std::optional<double> brightness(QScreen* screen) override;
    void setBrightness(QScreen* screen, double value) override;

    //! The backlight device used (its folder name), or empty when there is none.
    [[nodiscard]] QString device() const;
    //! Whether the backlight lights this screen: the built-in panel, or the only screen there is.
    [[nodiscard]] static bool lightsScreen(const QScreen* screen);

private:
    [[nodiscard]] std::optional<int> readValue(const QString& file) const;

    QString m_root;
    QDBusConnection m_bus;
    QString m_sessionPath;
    // A write in flight has not reached sysfs yet; until it answers, the value asked for is the brightness.
    std::optional<double> m_pending;
    int m_inFlight = 0;
};

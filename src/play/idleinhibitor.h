#pragma once

#include <QDBusConnection>
#include <QObject>
#include <QString>

//! The switch that keeps the screen from dimming, blanking or locking on its own.
class IdleInhibitor
{
public:
    virtual ~IdleInhibitor() = default;
    //! true: the screen stays awake until this is called again with false.
    virtual void setIdleTimerDisabled(bool disabled) = 0;
};

//! Keeps the desktop awake through the XDG desktop portal's Inhibit (idle), or, where no portal answers,
//! org.freedesktop.ScreenSaver's Inhibit; the request handle or cookie is given back when the timer is enabled
//! again. Without a session bus, or with neither service, nothing happens. Calls never block the screen.
class DesktopIdleInhibitor : public QObject, public IdleInhibitor
{
    Q_OBJECT

public:
    explicit DesktopIdleInhibitor(QDBusConnection bus = QDBusConnection::sessionBus(), QObject* parent = nullptr);
    ~DesktopIdleInhibitor() override;

    void setIdleTimerDisabled(bool disabled) override;

    enum class Holder { none, portal, screenSaver };
    //! Who holds the inhibition now; none also while a request is still unanswered.
    [[nodiscard]] Holder holder() const { return m_holder; }

Q_SIGNALS:
    //! The holder changed, or a request ended without one.
    void holderChanged();

private:
    void askPortal();
    void askScreenSaver();
    void release();
    void setHolder(Holder holder);

    QDBusConnection m_bus;
    bool m_wanted = false;
    bool m_asking = false;
    Holder m_holder = Holder::none;
    QString m_requestHandle;
    uint m_cookie = 0;
};

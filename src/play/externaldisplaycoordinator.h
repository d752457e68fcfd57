#pragma once

#include "screensource.h"
#include "signlook.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QQuickItem>
#include <QVariant>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

class QQmlEngine;
class QQuickItem;
class QQuickWindow;

//! Puts the sign on every external screen: one frameless full-screen window per screen showing
//! `ExternalSignView` with the snapshot (`look`, `overlay`, `background`) fed last, inside a 5 % overscan margin.
//! Feeding changes nothing on screen until the next `refresh`; screens coming and going refresh by themselves.
class ExternalDisplayCoordinator : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The application creates the one ExternalDisplayCoordinator")
    //! At least one external screen is connected; published on every refresh.
    Q_PROPERTY(bool isConnected READ isConnected NOTIFY isConnectedChanged)
    Q_PROPERTY(SignLook look READ look WRITE setLook)
    //! Undefined or null in QML means no picture.
    Q_PROPERTY(QVariant overlay READ overlayVariant WRITE setOverlayVariant)
    Q_PROPERTY(QVariant background READ backgroundVariant WRITE setBackgroundVariant)

public:
    static constexpr double overscanFraction = 0.05;

    //! Refreshes once at once; `engine` makes the views and must outlive the coordinator.
    ExternalDisplayCoordinator(ScreenSource& screens, QQmlEngine& engine, QObject* parent = nullptr);
    ~ExternalDisplayCoordinator() override;

    [[nodiscard]] bool isConnected() const { return m_isConnected; }
    [[nodiscard]] const SignLook& look() const { return m_look; }
    void setLook(const SignLook& look) { m_look = look; }
    [[nodiscard]] const std::optional<QByteArray>& overlay() const { return m_overlay; }
    void setOverlay(const std::optional<QByteArray>& data) { m_overlay = data; }
    [[nodiscard]] const std::optional<QByteArray>& background() const { return m_background; }
    void setBackground(const std::optional<QByteArray>& data) { m_background = data; }
    [[nodiscard]] QVariant overlayVariant() const;
    void setOverlayVariant(const QVariant& data);
    [[nodiscard]] QVariant backgroundVariant() const;
    void setBackgroundVariant(const QVariant& data);

    //! Looks at the screens again: windows for screens that went are closed, every external screen shows the
    //! current snapshot in its one window.
    Q_INVOKABLE void refresh();

    //! The windows on the external screens, in the screens' order.
    [[nodiscard]] QList<QQuickWindow*> windows() const;
    //! The ExternalSignView in the window at `index`.
    [[nodiscard]] QQuickItem* viewOn(int index) const;
    //! The margin and safe inset for a screen of this size: 5 % of its shorter side.
    [[nodiscard]] static double marginFor(const QSize& size);

Q_SIGNALS:
    void isConnectedChanged();

private:
    struct Attached
    {
        QString screenName;
        std::unique_ptr<QQuickWindow> window;
        QPointer<QQuickItem> view;
    };
    void attachWindow(const DisplayScreen& screen);

    ScreenSource& m_screens;
    QQmlEngine& m_engine;
    bool m_isConnected = false;
    std::vector<Attached> m_windows;
    SignLook m_look = SignLook::defaultLook();
    std::optional<QByteArray> m_overlay;
    std::optional<QByteArray> m_background;
};

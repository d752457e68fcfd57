#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QRect>
#include <QScreen>
#include <QString>
#include <QWindow>

//! One screen a sign can be projected on.
struct DisplayScreen
{
    QString name;
    QRect geometry;
    QPointer<QScreen> screen; //!< the platform screen; null where there is none (tests)
};

//! The screens other than the main window's, in the platform's order, and a signal when that may have changed.
class ScreenSource : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    [[nodiscard]] virtual QList<DisplayScreen> externalScreens() const = 0;

Q_SIGNALS:
    void screensChanged();
};

//! The application's screens: every screen but the one showing `mainWindow` (the primary screen while there is
//! no main window) is external. Screens coming and going and the main window moving screen are reported.
class ApplicationScreens : public ScreenSource
{
    Q_OBJECT

public:
    explicit ApplicationScreens(QObject* parent = nullptr);

    void setMainWindow(QWindow* window);
    [[nodiscard]] QList<DisplayScreen> externalScreens() const override;

private:
    QPointer<QWindow> m_mainWindow;
};

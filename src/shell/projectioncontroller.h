#pragma once

#include "signsettings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

//! The projection panel's actions: speed steps within the speed slider's bounds, pause, and the end of projection.
//! Every change goes into the document's look, so the external screen and the next play use it.
class ProjectionController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SignSettings* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    //! "Pause" while the look scrolls, "Resume" while it stands.
    Q_PROPERTY(QString pauseLabel READ pauseLabel NOTIFY pauseLabelChanged)

public:
    static constexpr double speedStep = 0.1;
    static constexpr double slowestSpeed = 0.05;
    static constexpr double fastestSpeed = 1.2;

    explicit ProjectionController(QObject* parent = nullptr);

    [[nodiscard]] SignSettings* settings() const { return m_settings; }
    void setSettings(SignSettings* settings);
    [[nodiscard]] QString pauseLabel() const;

    Q_INVOKABLE void slower();
    Q_INVOKABLE void faster();
    //! Stops or restarts the scrolling.
    Q_INVOKABLE void togglePause();
    //! Closes the play cover, then leaves projection, so that the next Play shows the play screen.
    Q_INVOKABLE void endProjection();

Q_SIGNALS:
    void settingsChanged();
    void pauseLabelChanged();

private:
    void setSpeed(double speed);

    QPointer<SignSettings> m_settings;
    QMetaObject::Connection m_look;
};

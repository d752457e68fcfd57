#pragma once

#include "autostartentry.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QJSEngine;
class QQmlEngine;

//! "Start with this computer": the kiosk's autostart entry for the app's data folder, turned on and off from a
//! screen. The application makes the one instance; screens reach it as a QML singleton.
class StartupSetting : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    //! Why the last change could not be made; empty when it was.
    Q_PROPERTY(QString error READ error NOTIFY changed)
    //! false for the stand-in of a screen shown on its own, which writes nothing.
    Q_PROPERTY(bool available READ available CONSTANT)

public:
    StartupSetting(const QString& program, const QString& dataDirectory, QObject* parent = nullptr);
    ~StartupSetting() override;

    //! The instance provided on `engine` (`QmlInstances`); without one a setting that is not available, owned by
    //! the engine.
    static StartupSetting* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    [[nodiscard]] bool enabled() const;
    void setEnabled(bool enabled);
    [[nodiscard]] QString error() const { return m_error; }
    [[nodiscard]] bool available() const { return m_entry.has_value(); }

Q_SIGNALS:
    void changed();

private:
    StartupSetting() = default;

    std::optional<AutostartEntry> m_entry;
    QString m_error;
};

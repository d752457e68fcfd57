#pragma once

#include "ledhardwaresettings.h"

#include <QObject>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <memory>

class KeyValueStore;
class LedOutput;
class ShownSign;
class SignSettings;

class QJSEngine;
class QQmlEngine;

//! The LED hardware setting of the app: stored at each change, and while a sign is showing the current look
//! streams to the configured controller, so every change of the look reaches the panel on its next frame.
//! The application makes the one instance; screens reach it as a QML singleton. Main thread only.
class LedHardware : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool enabled READ enabled WRITE setEnabled NOTIFY changed)
    Q_PROPERTY(QString url READ url WRITE setUrl NOTIFY changed)
    Q_PROPERTY(int width READ width WRITE setWidth NOTIFY changed)
    Q_PROPERTY(int height READ height WRITE setHeight NOTIFY changed)
    Q_PROPERTY(QString start READ start WRITE setStart NOTIFY changed)
    Q_PROPERTY(bool serpentine READ serpentine WRITE setSerpentine NOTIFY changed)
    Q_PROPERTY(int rotation READ rotation WRITE setRotation NOTIFY changed)
    Q_PROPERTY(QString colorOrder READ colorOrder WRITE setColorOrder NOTIFY changed)
    Q_PROPERTY(double gamma READ gamma WRITE setGamma NOTIFY changed)
    Q_PROPERTY(double brightness READ brightness WRITE setBrightness NOTIFY changed)
    //! What keeps the settings from driving a panel, in a sentence; empty when they can.
    Q_PROPERTY(QString problem READ problem NOTIFY changed)
    Q_PROPERTY(bool isSending READ isSending NOTIFY isSendingChanged)

public:
    LedHardware(KeyValueStore& store, SignSettings& settings, QObject* parent = nullptr);
    ~LedHardware() override;

    //! The instance the program provided on `engine` (`QmlInstances`); without one (a screen shown on its own) a
    //! setting that keeps nothing and never sends, owned by the engine.
    static LedHardware* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    [[nodiscard]] const LedHardwareSettings& value() const { return m_value; }
    //! The panel shows what the play window shows (a playlist's entry too) rather than the edited look.
    void setShown(ShownSign* shown);

    [[nodiscard]] bool enabled() const { return m_value.enabled; }
    void setEnabled(bool enabled);
    [[nodiscard]] QString url() const { return m_value.url; }
    void setUrl(const QString& url);
    [[nodiscard]] int width() const { return m_value.layout.size.width(); }
    void setWidth(int width);
    [[nodiscard]] int height() const { return m_value.layout.size.height(); }
    void setHeight(int height);
    [[nodiscard]] QString start() const;
    void setStart(const QString& start);
    [[nodiscard]] bool serpentine() const { return m_value.layout.serpentine; }
    void setSerpentine(bool serpentine);
    [[nodiscard]] int rotation() const { return m_value.layout.rotation; }
    void setRotation(int rotation);
    [[nodiscard]] QString colorOrder() const { return m_value.layout.colorOrder; }
    void setColorOrder(const QString& order);
    [[nodiscard]] double gamma() const { return m_value.layout.gamma; }
    void setGamma(double gamma);
    [[nodiscard]] double brightness() const { return m_value.layout.brightness; }
    void setBrightness(double brightness);
    [[nodiscard]] QString problem() const { return m_value.problem().value_or(QString()); }
    [[nodiscard]] bool isSending() const { return m_output != nullptr; }

Q_SIGNALS:
    void changed();
    void isSendingChanged();

private:
    void assign(const LedHardwareSettings& value);
    void follow();
    void startSending();
    void stopSending();

    LedHardware() = default;

    KeyValueStore* m_store = nullptr;
    SignSettings* m_settings = nullptr;
    QPointer<ShownSign> m_shown;
    LedHardwareSettings m_value;
    std::unique_ptr<LedOutput> m_output;
};

#pragma once

#include "signlook.h"

#include <QByteArray>
#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

#include <optional>

class SignSettings;
class QJSEngine;
class QQmlEngine;

//! The look on screen while a sign plays, which every surface reads (the play window, the external screens, the
//! LED panel): the edited look, or while a playlist plays the entry it shows, so that a playlist never writes
//! over the user's edit. During a fade the entry before stays under it until `fade` reaches 1.
//! The application makes the one instance; screens reach it as a QML singleton. Main thread only.
class ShownSign : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(bool playing READ playing NOTIFY playingChanged)
    Q_PROPERTY(SignLook look READ look NOTIFY lookChanged)
    //! The entry being faded out; only meaningful while `fading`.
    Q_PROPERTY(SignLook previousLook READ previousLook NOTIFY fadeChanged)
    Q_PROPERTY(bool fading READ fading NOTIFY fadeChanged)
    //! How far the entry on screen has come in over the one before, 0 to 1.
    Q_PROPERTY(double fade READ fade NOTIFY fadeChanged)

public:
    //! Without settings (a screen shown on its own) it shows the default look until an entry is shown. Not
    //! default-constructible, so that QML makes the singleton with `create` rather than a fresh instance.
    explicit ShownSign(SignSettings* settings, QObject* parent = nullptr);
    ~ShownSign() override;

    //! The instance provided on `engine` (`QmlInstances`); without one an instance of its own, owned by the engine.
    static ShownSign* create(QQmlEngine* engine, QJSEngine* scriptEngine);

    //! Whether a playlist's entry is on screen instead of the edited look.
    [[nodiscard]] bool playing() const { return m_entry.has_value(); }
    [[nodiscard]] SignLook look() const;
    [[nodiscard]] SignLook previousLook() const { return m_previous.value_or(look()); }
    [[nodiscard]] bool fading() const { return m_previous.has_value(); }
    [[nodiscard]] double fade() const { return m_previous ? m_fade : 1.0; }
    //! The pictures stay the edited sign's: a saved sign keeps none of its own.
    [[nodiscard]] std::optional<QByteArray> overlayImageData() const;
    [[nodiscard]] std::optional<QByteArray> backgroundImageData() const;

    //! Puts an entry on screen, over `previous` at `fade` (0 to 1) while it fades in.
    void showEntry(const SignLook& look, const std::optional<SignLook>& previous = std::nullopt, double fade = 1);
    //! Back to the edited look.
    void clearEntry();

Q_SIGNALS:
    void playingChanged();
    //! The look on screen is another: a new entry, or an edit while no playlist plays.
    void lookChanged();
    void fadeChanged();

private:
    QPointer<SignSettings> m_settings;
    std::optional<SignLook> m_entry;
    std::optional<SignLook> m_previous;
    double m_fade = 1;
};

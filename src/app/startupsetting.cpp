/*
 * Exposes the autostart entry to QML as a switch, passing reads and writes on to the entry and
 * keeping the error of the last write.
 */
#include "startupsetting.h"

#include "qmlinstances.h"

#include <QQmlEngine>

StartupSetting::StartupSetting(const QString& program, const QString& dataDirectory, QObject* parent)
    : QObject(parent)
    , m_entry(AutostartEntry(program, dataDirectory))
{ }

StartupSetting::~StartupSetting() = default;

StartupSetting* StartupSetting::create(QQmlEngine* engine, QJSEngine*)
{
    if (StartupSetting* application = QmlInstances::find<StartupSetting>(engine))
        return application;
    // With no instance found for the engine, QML still gets an object, which its garbage collector
    // owns.
    auto* inert = new StartupSetting;
    QJSEngine::setObjectOwnership(inert, QJSEngine::JavaScriptOwnership);
    return inert;
}

bool StartupSetting::enabled() const
{
    return m_entry && m_entry->isEnabled();
}

void StartupSetting::setEnabled(bool enabled)
{
    if (!m_entry)
        return;
    m_error = m_entry->setEnabled(enabled) ? QString() : m_entry->error();
    // Signalled after a failure too, so that bindings read the actual state and the error again.
    Q_EMIT changed();
}

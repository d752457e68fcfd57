#include "startupsetting.h"

#include <QJSEngine>

namespace {
StartupSetting* application = nullptr;
}

StartupSetting::StartupSetting(const QString& program, const QString& dataDirectory, QObject* parent)
    : QObject(parent)
    , m_entry(AutostartEntry(program, dataDirectory))
{
    if (!application)
        application = this;
}

StartupSetting::~StartupSetting()
{
    if (application == this)
        application = nullptr;
}

StartupSetting* StartupSetting::create(QQmlEngine*, QJSEngine*)
{
    if (application) {
        QJSEngine::setObjectOwnership(application, QJSEngine::CppOwnership);
        return application;
    }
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
    Q_EMIT changed();
}

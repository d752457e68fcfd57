#include "editorcontroller.h"

EditorController::EditorController(QObject* parent)
    : QObject(parent)
{
}

void EditorController::setSettings(SignSettings* settings)
{
    if (m_settings == settings)
        return;
    m_settings = settings;
    Q_EMIT settingsChanged();
}

void EditorController::setPreviewPaused(bool paused)
{
    if (m_previewPaused == paused)
        return;
    m_previewPaused = paused;
    Q_EMIT previewPausedChanged();
}

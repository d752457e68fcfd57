#pragma once

#include "signsettings.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>


//! The Create tab's own state and actions; everything it changes in the look goes through the settings store.
class EditorController : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(SignSettings* settings READ settings WRITE setSettings NOTIFY settingsChanged)
    Q_PROPERTY(bool previewPaused READ previewPaused WRITE setPreviewPaused NOTIFY previewPausedChanged)

public:
    explicit EditorController(QObject* parent = nullptr);

    [[nodiscard]] SignSettings* settings() const { return m_settings; }
    void setSettings(SignSettings* settings);
    [[nodiscard]] bool previewPaused() const { return m_previewPaused; }
    void setPreviewPaused(bool paused);

Q_SIGNALS:
    void settingsChanged();
    void previewPausedChanged();

private:
    SignSettings* m_settings = nullptr;
    bool m_previewPaused = false;
};

/*
 * Turns the projection panel's actions into edits of the document's look. A speed step or a pause
 * copies the look, changes one field and writes it back whole, while the document's lookChanged
 * signal keeps pauseLabel current. Without settings the panel's actions do nothing.
 */
#include "projectioncontroller.h"

#include "signdocument.h"
#include "signsettings.h"

#include <algorithm>

ProjectionController::ProjectionController(QObject* parent)
    : QObject(parent)
{ }

void ProjectionController::setSettings(SignSettings* settings)
{
    if (m_settings == settings)
        return;
    // Dropped first, or the former document would go on driving the label.
    disconnect(m_look);
    m_settings = settings;
    if (settings)
        m_look = connect(
            &settings->document(), &SignDocument::lookChanged, this, &ProjectionController::pauseLabelChanged);
    Q_EMIT settingsChanged();
    Q_EMIT pauseLabelChanged();
}

QString ProjectionController::pauseLabel() const
{
    return !m_settings || m_settings->document().look().scroll ? QStringLiteral("Pause") : QStringLiteral("Resume");
}

void ProjectionController::setSpeed(double speed)
{
    // Needs m_settings; slower and faster check it before calling.
    SignLook look = m_settings->document().look();
    look.speed = speed;
    m_settings->document().setLook(look);
}

void ProjectionController::slower()
{
    if (m_settings)
        setSpeed(std::max(m_settings->document().look().speed - speedStep, slowestSpeed));
}

// From 1.15 a step would reach 1.25, so the result is held at 1.2.
void ProjectionController::faster()
{
    if (m_settings)
        setSpeed(std::min(m_settings->document().look().speed + speedStep, fastestSpeed));
}

void ProjectionController::togglePause()
{
    if (!m_settings)
        return;
    SignLook look = m_settings->document().look();
    look.scroll = !look.scroll;
    m_settings->document().setLook(look);
}

void ProjectionController::endProjection()
{
    if (!m_settings)
        return;
    m_settings->setIsShowingSign(false);
    m_settings->setIsProjecting(false);
}

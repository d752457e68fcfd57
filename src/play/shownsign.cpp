/*
 * Decides which look is on screen: the entry set by showEntry() while there is one, otherwise the
 * look of the settings' document, or the default look without settings. Whether a playlist plays
 * or a fade runs is derived from m_entry and m_previous, with no separate flags to keep in step.
 * showEntry() and clearEntry() store the whole new state before they emit, so handlers read
 * matching values.
 */
#include "shownsign.h"

#include "qmlinstances.h"
#include "signdocument.h"
#include "signsettings.h"

#include <QQmlEngine>

#include <algorithm>
#include <cmath>

ShownSign::ShownSign(SignSettings* settings, QObject* parent)
    : QObject(parent)
    , m_settings(settings)
{
    if (settings) {
        connect(&settings->document(), &SignDocument::lookChanged, this, [this] {
            // An edit made under a playing entry is not visible and not signalled; clearEntry()
            // emits lookChanged() later, and readers pick the edit up then.
            if (!m_entry)
                Q_EMIT lookChanged();
        });
    }
}

ShownSign::~ShownSign() = default;

ShownSign* ShownSign::create(QQmlEngine* engine, QJSEngine*)
{
    if (ShownSign* application = QmlInstances::find<ShownSign>(engine))
        return application;
    auto* own = new ShownSign(nullptr);
    QJSEngine::setObjectOwnership(own, QJSEngine::JavaScriptOwnership);
    return own;
}

SignLook ShownSign::look() const
{
    if (m_entry)
        return *m_entry;
    return m_settings ? m_settings->document().look() : SignLook::defaultLook();
}

std::optional<QByteArray> ShownSign::overlayImageData() const
{
    return m_settings ? m_settings->document().overlayImageData() : std::nullopt;
}

std::optional<QByteArray> ShownSign::backgroundImageData() const
{
    return m_settings ? m_settings->document().backgroundImageData() : std::nullopt;
}

void ShownSign::showEntry(const SignLook& look, const std::optional<SignLook>& previous, double fade)
{
    const bool wasPlaying = playing();
    const bool newLook = !m_entry || !(*m_entry == look);
    // A fade that is not finite counts as finished, and 1.2 becomes 1; either way the previous
    // look is dropped.
    const double clamped = std::isfinite(fade) ? std::clamp(fade, 0.0, 1.0) : 1.0;
    // A finished fade leaves only the entry.
    std::optional<SignLook> under = clamped < 1 ? previous : std::nullopt;
    // The order of the tests matters: once the first has failed, a set `under` means m_previous is
    // set too and can be dereferenced. The same previous look moving from 0.25 to 0.5 counts as a
    // change through the last test.
    const bool newFade = under.has_value() != m_previous.has_value() || (under && !(*under == *m_previous))
        || (under && clamped != m_fade);
    m_entry = look;
    m_previous = std::move(under);
    m_fade = m_previous ? clamped : 1.0;
    if (!wasPlaying)
        Q_EMIT playingChanged();
    if (newLook || !wasPlaying)
        Q_EMIT lookChanged();
    if (newFade)
        Q_EMIT fadeChanged();
}

void ShownSign::clearEntry()
{
    if (!m_entry)
        return;
    // Read before the reset below, which would make it false.
    const bool wasFading = m_previous.has_value();
    m_entry.reset();
    m_previous.reset();
    m_fade = 1;
    Q_EMIT playingChanged();
    Q_EMIT lookChanged();
    if (wasFading)
        Q_EMIT fadeChanged();
}

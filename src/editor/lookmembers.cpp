/*
 * Keeps a copy of the document's look and turns the document's single lookChanged signal into one
 * signal for each member that differs. A write makes a round trip: a setter calls assign(), which
 * stores a whole look in the document, and the document's signal runs update(), which refreshes
 * the copy and emits. The setters do not touch the copy themselves. Without settings, writes are
 * dropped and update() works from the default look.
 */
#include "lookmembers.h"

#include "notices.h"
#include "signdocument.h"
#include "textcap.h"

#include <utility>

LookMembers::LookMembers(QObject* parent)
    : QObject(parent)
    , m_look(SignLook::defaultLook())
{ }

void LookMembers::setSettings(SignSettings* settings)
{
    if (m_settings == settings)
        return;
    // Drops the old document's connection first. Going from settings A to B and back to A would
    // otherwise leave A connected twice, with update() run twice for each change.
    if (m_settings)
        disconnect(&m_settings->document(), nullptr, this, nullptr);
    m_settings = settings;
    if (m_settings)
        connect(&m_settings->document(), &SignDocument::lookChanged, this, &LookMembers::update);
    // The new document has not signalled yet, so its look is fetched here. This also brings the
    // default look when the settings are null.
    update();
}

// Takes a pointer to a SignLook member, so one body serves all the setters. T is deduced from both
// arguments, so a setter must pass exactly the member's type; an int for a double member does not
// compile.
template <typename T> void LookMembers::assign(T SignLook::*member, const T& value)
{
    // Compares with the document's look, not the copy here. An equal value ends the call, so a
    // binding that writes back what it has just read does not cause another store.
    if (!m_settings || m_settings->document().look().*member == value)
        return;
    // The look is stored whole, so the change is made on a fresh copy of the document's look and
    // the other members keep their stored values.
    SignLook look = m_settings->document().look();
    look.*member = value;
    m_settings->document().setLook(look);
}

void LookMembers::setText(const QString& value)
{
    // Empty when capping is off or the text fits; the value is then stored unchanged.
    const std::optional<QString> cut = m_capsText ? TextCap::capped(value) : std::nullopt;
    assign(&SignLook::text, cut.value_or(value));
    // The notice does not depend on assign() storing anything. With 360 characters stored, adding
    // one at the end is cut back to the same 360: the look stays as it was, but the user still
    // learns why.
    if (cut && m_settings)
        m_settings->notices().setStatusMessage(TextCap::cappedMessage());
}

void LookMembers::setFont(SignOptions::SignFont value)
{
    assign(&SignLook::font, value);
}

void LookMembers::setSizePercent(double value)
{
    assign(&SignLook::sizePercent, value);
}

void LookMembers::setTextColor(const SignColor& value)
{
    assign(&SignLook::textColor, value);
}

void LookMembers::setTextPalette(SignOptions::TextPalette value)
{
    assign(&SignLook::textPalette, value);
}

void LookMembers::setBold(bool value)
{
    assign(&SignLook::bold, value);
}

void LookMembers::setOutline(bool value)
{
    assign(&SignLook::outline, value);
}

void LookMembers::setShadow(bool value)
{
    assign(&SignLook::shadow, value);
}

void LookMembers::setDirection(SignOptions::ScrollDirection value)
{
    assign(&SignLook::direction, value);
}

void LookMembers::setFlipVertical(bool value)
{
    assign(&SignLook::flipVertical, value);
}

void LookMembers::setMirror(bool value)
{
    assign(&SignLook::mirror, value);
}

void LookMembers::setMode(SignOptions::RenderMode value)
{
    assign(&SignLook::mode, value);
}

void LookMembers::setBackgroundColor(const SignColor& value)
{
    assign(&SignLook::backgroundColor, value);
}

void LookMembers::setBackgroundBrightness(double value)
{
    assign(&SignLook::backgroundBrightness, value);
}

void LookMembers::setBackgroundStyle(SignOptions::BackgroundStyle value)
{
    assign(&SignLook::backgroundStyle, value);
}

void LookMembers::setBackgroundMotion(SignOptions::BackgroundMotion value)
{
    assign(&SignLook::backgroundMotion, value);
}

void LookMembers::setFrame(SignOptions::FrameStyle value)
{
    assign(&SignLook::frame, value);
}

void LookMembers::setOverlay(SignOptions::OverlayStyle value)
{
    assign(&SignLook::overlay, value);
}

void LookMembers::setPixelShape(SignOptions::PixelShape value)
{
    assign(&SignLook::pixelShape, value);
}

void LookMembers::setSpeed(double value)
{
    assign(&SignLook::speed, value);
}

void LookMembers::setFinishEvent(SignOptions::FinishEvent value)
{
    assign(&SignLook::finishEvent, value);
}

void LookMembers::setStopAfterLoop(bool value)
{
    assign(&SignLook::stopAfterLoop, value);
}

void LookMembers::setLockingEnabled(bool value)
{
    assign(&SignLook::lockingEnabled, value);
}

void LookMembers::setGlowing(bool value)
{
    assign(&SignLook::glowing, value);
}

void LookMembers::setBlinking(bool value)
{
    assign(&SignLook::blinking, value);
}

void LookMembers::setSunlight(bool value)
{
    assign(&SignLook::sunlight, value);
}

void LookMembers::setScroll(bool value)
{
    assign(&SignLook::scroll, value);
}

void LookMembers::update()
{
    const SignLook& look = m_settings ? m_settings->document().look() : SignLook::defaultLook();
    // Relies on SignLook's equality covering every member tested below. A member missing from it
    // would not signal when it changes alone.
    if (look == m_look)
        return;
    // Emitted after the copy is whole, so a binding woken by one member reads every member as stored.
    const SignLook old = std::exchange(m_look, look);
    // The checks are independent: a look that differs in text colour and bold emits those two
    // signals and no others. If a slot writes a member and update() runs again inside an emit, the
    // remaining checks compare the old look with the newest one.
    if (old.text != m_look.text)
        Q_EMIT textChanged();
    if (old.font != m_look.font)
        Q_EMIT fontChanged();
    // No setter here writes this member; it changes through writes to the document made elsewhere
    // or a switch of settings.
    if (old.customFontID != m_look.customFontID)
        Q_EMIT customFontIDChanged();
    if (old.sizePercent != m_look.sizePercent)
        Q_EMIT sizePercentChanged();
    if (old.textColor != m_look.textColor)
        Q_EMIT textColorChanged();
    if (old.textPalette != m_look.textPalette)
        Q_EMIT textPaletteChanged();
    if (old.bold != m_look.bold)
        Q_EMIT boldChanged();
    if (old.outline != m_look.outline)
        Q_EMIT outlineChanged();
    if (old.shadow != m_look.shadow)
        Q_EMIT shadowChanged();
    if (old.direction != m_look.direction)
        Q_EMIT directionChanged();
    if (old.flipVertical != m_look.flipVertical)
        Q_EMIT flipVerticalChanged();
    if (old.mirror != m_look.mirror)
        Q_EMIT mirrorChanged();
    if (old.mode != m_look.mode)
        Q_EMIT modeChanged();
    if (old.backgroundColor != m_look.backgroundColor)
        Q_EMIT backgroundColorChanged();
    if (old.backgroundBrightness != m_look.backgroundBrightness)
        Q_EMIT backgroundBrightnessChanged();
    if (old.backgroundStyle != m_look.backgroundStyle)
        Q_EMIT backgroundStyleChanged();
    if (old.backgroundMotion != m_look.backgroundMotion)
        Q_EMIT backgroundMotionChanged();
    if (old.frame != m_look.frame)
        Q_EMIT frameChanged();
    if (old.overlay != m_look.overlay)
        Q_EMIT overlayChanged();
    if (old.pixelShape != m_look.pixelShape)
        Q_EMIT pixelShapeChanged();
    if (old.speed != m_look.speed)
        Q_EMIT speedChanged();
    if (old.finishEvent != m_look.finishEvent)
        Q_EMIT finishEventChanged();
    if (old.stopAfterLoop != m_look.stopAfterLoop)
        Q_EMIT stopAfterLoopChanged();
    if (old.lockingEnabled != m_look.lockingEnabled)
        Q_EMIT lockingEnabledChanged();
    if (old.glowing != m_look.glowing)
        Q_EMIT glowingChanged();
    if (old.blinking != m_look.blinking)
        Q_EMIT blinkingChanged();
    if (old.sunlight != m_look.sunlight)
        Q_EMIT sunlightChanged();
    if (old.scroll != m_look.scroll)
        Q_EMIT scrollChanged();
}

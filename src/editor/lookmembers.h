/*
 * Gives QML one property per look member, backed by a private copy of the document's look. Getters
 * read that copy, setters write to the document, and update() brings the stored result back and
 * emits the signals. QML cannot create the object, so C++ code makes it and hands it the settings;
 * until then the getters show the default look and the setters do nothing. The signals carry no
 * value: a receiver reads the getter, which already returns the new one.
 */
#pragma once

#include "signlook.h"
#include "signsettings.h"

#include <QObject>
#include <QPointer>
#include <QtQml/qqmlregistration.h>

//! The stored look's members, each with its own change signal, for the screens to bind to: a binding to one
//! member re-evaluates only when that member changes, not on every change of the look. The screens write the
//! look through these members too: each write is one assignment of the document's look, the text capped first.
class LookMembers : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("The editor controller provides the look's members.")
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(SignOptions::SignFont font READ font WRITE setFont NOTIFY fontChanged)
    Q_PROPERTY(QVariant customFontID READ customFontID NOTIFY customFontIDChanged)
    Q_PROPERTY(double sizePercent READ sizePercent WRITE setSizePercent NOTIFY sizePercentChanged)
    Q_PROPERTY(SignColor textColor READ textColor WRITE setTextColor NOTIFY textColorChanged)
    Q_PROPERTY(SignOptions::TextPalette textPalette READ textPalette WRITE setTextPalette NOTIFY textPaletteChanged)
    Q_PROPERTY(bool bold READ bold WRITE setBold NOTIFY boldChanged)
    Q_PROPERTY(bool outline READ outline WRITE setOutline NOTIFY outlineChanged)
    Q_PROPERTY(bool shadow READ shadow WRITE setShadow NOTIFY shadowChanged)
    Q_PROPERTY(SignOptions::ScrollDirection direction READ direction WRITE setDirection NOTIFY directionChanged)
    Q_PROPERTY(bool flipVertical READ flipVertical WRITE setFlipVertical NOTIFY flipVerticalChanged)
    Q_PROPERTY(bool mirror READ mirror WRITE setMirror NOTIFY mirrorChanged)
    Q_PROPERTY(SignOptions::RenderMode mode READ mode WRITE setMode NOTIFY modeChanged)
    Q_PROPERTY(SignColor backgroundColor READ backgroundColor WRITE setBackgroundColor NOTIFY backgroundColorChanged)
    Q_PROPERTY(double backgroundBrightness READ backgroundBrightness WRITE setBackgroundBrightness NOTIFY
            backgroundBrightnessChanged)
    Q_PROPERTY(SignOptions::BackgroundStyle backgroundStyle READ backgroundStyle WRITE setBackgroundStyle NOTIFY
            backgroundStyleChanged)
    Q_PROPERTY(SignOptions::BackgroundMotion backgroundMotion READ backgroundMotion WRITE setBackgroundMotion NOTIFY
            backgroundMotionChanged)
    Q_PROPERTY(SignOptions::FrameStyle frame READ frame WRITE setFrame NOTIFY frameChanged)
    Q_PROPERTY(SignOptions::OverlayStyle overlay READ overlay WRITE setOverlay NOTIFY overlayChanged)
    Q_PROPERTY(SignOptions::PixelShape pixelShape READ pixelShape WRITE setPixelShape NOTIFY pixelShapeChanged)
    Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY speedChanged)
    Q_PROPERTY(SignOptions::FinishEvent finishEvent READ finishEvent WRITE setFinishEvent NOTIFY finishEventChanged)
    Q_PROPERTY(bool stopAfterLoop READ stopAfterLoop WRITE setStopAfterLoop NOTIFY stopAfterLoopChanged)
    Q_PROPERTY(bool lockingEnabled READ lockingEnabled WRITE setLockingEnabled NOTIFY lockingEnabledChanged)
    Q_PROPERTY(bool glowing READ glowing WRITE setGlowing NOTIFY glowingChanged)
    Q_PROPERTY(bool blinking READ blinking WRITE setBlinking NOTIFY blinkingChanged)
    Q_PROPERTY(bool sunlight READ sunlight WRITE setSunlight NOTIFY sunlightChanged)
    Q_PROPERTY(bool scroll READ scroll WRITE setScroll NOTIFY scrollChanged)

public:
    // Starts with no settings, the default look and capping off.
    explicit LookMembers(QObject* parent = nullptr);

    //! Follows the document's look through these settings; null shows the default look.
    void setSettings(SignSettings* settings);
    //! While true a written text longer than the product's cap is cut before it is stored, with a notice.
    void setCapsText(bool caps) { m_capsText = caps; }

    // Refers into the copy, so a reference kept across a write shows the new text once update()
    // has run. Take a copy to compare old with new.
    [[nodiscard]] const QString& text() const { return m_look.text; }
    // Returns the look's built-in font whether or not customFontID names an imported one.
    [[nodiscard]] SignOptions::SignFont font() const { return m_look.font; }
    // Built from the look on each call. The property has no WRITE, so screens can read the
    // imported font here but not choose it.
    [[nodiscard]] QVariant customFontID() const { return m_look.customFontIDVariant(); }
    [[nodiscard]] double sizePercent() const { return m_look.sizePercent; }
    // A reference into the copy, with the same caution as text().
    [[nodiscard]] const SignColor& textColor() const { return m_look.textColor; }
    [[nodiscard]] SignOptions::TextPalette textPalette() const { return m_look.textPalette; }
    [[nodiscard]] bool bold() const { return m_look.bold; }
    [[nodiscard]] bool outline() const { return m_look.outline; }
    [[nodiscard]] bool shadow() const { return m_look.shadow; }
    [[nodiscard]] SignOptions::ScrollDirection direction() const { return m_look.direction; }
    [[nodiscard]] bool flipVertical() const { return m_look.flipVertical; }
    [[nodiscard]] bool mirror() const { return m_look.mirror; }
    [[nodiscard]] SignOptions::RenderMode mode() const { return m_look.mode; }
    [[nodiscard]] const SignColor& backgroundColor() const { return m_look.backgroundColor; }
    [[nodiscard]] double backgroundBrightness() const { return m_look.backgroundBrightness; }
    [[nodiscard]] SignOptions::BackgroundStyle backgroundStyle() const { return m_look.backgroundStyle; }
    [[nodiscard]] SignOptions::BackgroundMotion backgroundMotion() const { return m_look.backgroundMotion; }
    [[nodiscard]] SignOptions::FrameStyle frame() const { return m_look.frame; }
    [[nodiscard]] SignOptions::OverlayStyle overlay() const { return m_look.overlay; }
    [[nodiscard]] SignOptions::PixelShape pixelShape() const { return m_look.pixelShape; }
    [[nodiscard]] double speed() const { return m_look.speed; }
    [[nodiscard]] SignOptions::FinishEvent finishEvent() const { return m_look.finishEvent; }
    [[nodiscard]] bool stopAfterLoop() const { return m_look.stopAfterLoop; }
    [[nodiscard]] bool lockingEnabled() const { return m_look.lockingEnabled; }
    [[nodiscard]] bool glowing() const { return m_look.glowing; }
    [[nodiscard]] bool blinking() const { return m_look.blinking; }
    [[nodiscard]] bool sunlight() const { return m_look.sunlight; }
    [[nodiscard]] bool scroll() const { return m_look.scroll; }

    // The one setter that may store something other than its argument: with capping on, a text of
    // 400 characters is stored as its first 360.
    void setText(const QString& value);
    // Writes the built-in font only and leaves customFontID as it is.
    void setFont(SignOptions::SignFont value);
    // Passed to the document as given, without a range check here: 250 is handed on as 250. The
    // other number setters do the same.
    void setSizePercent(double value);
    void setTextColor(const SignColor& value);
    void setTextPalette(SignOptions::TextPalette value);
    void setBold(bool value);
    void setOutline(bool value);
    void setShadow(bool value);
    void setDirection(SignOptions::ScrollDirection value);
    void setFlipVertical(bool value);
    void setMirror(bool value);
    // Changes this member alone, as the setters around it do. A choice that must move several
    // members together should be one setLook on the document, or bindings see the looks in
    // between.
    void setMode(SignOptions::RenderMode value);
    void setBackgroundColor(const SignColor& value);
    void setBackgroundBrightness(double value);
    // Leaves the background's colour, brightness and motion as stored.
    void setBackgroundStyle(SignOptions::BackgroundStyle value);
    void setBackgroundMotion(SignOptions::BackgroundMotion value);
    void setFrame(SignOptions::FrameStyle value);
    void setOverlay(SignOptions::OverlayStyle value);
    void setPixelShape(SignOptions::PixelShape value);
    void setSpeed(double value);
    void setFinishEvent(SignOptions::FinishEvent value);
    void setStopAfterLoop(bool value);
    void setLockingEnabled(bool value);
    void setGlowing(bool value);
    void setBlinking(bool value);
    void setSunlight(bool value);
    void setScroll(bool value);

Q_SIGNALS:
    // Also emitted for texts that did not come through setText, such as an imported text file or
    // the text of newly set settings. The getter then gives the stored text, which may be shorter
    // than the one typed.
    void textChanged();
    void fontChanged();
    void customFontIDChanged();
    // Like the other number signals, follows an exact comparison of doubles, so even a tiny
    // difference emits it.
    void sizePercentChanged();
    void textColorChanged();
    void textPaletteChanged();
    void boldChanged();
    void outlineChanged();
    void shadowChanged();
    void directionChanged();
    void flipVerticalChanged();
    void mirrorChanged();
    void modeChanged();
    void backgroundColorChanged();
    void backgroundBrightnessChanged();
    void backgroundStyleChanged();
    void backgroundMotionChanged();
    void frameChanged();
    void overlayChanged();
    void pixelShapeChanged();
    void speedChanged();
    void finishEventChanged();
    void stopAfterLoopChanged();
    void lockingEnabledChanged();
    void glowingChanged();
    void blinkingChanged();
    void sunlightChanged();
    // A new look member needs a property, a getter, a signal and a check in update(). Without the
    // check its bindings keep showing the old value.
    void scrollChanged();

private:
    // The one place that emits the member signals; it runs on the document's lookChanged and at
    // the end of setSettings.
    void update();
    // The body stands in lookmembers.cpp, so its callers must stay there too.
    template <typename T> void assign(T SignLook::*member, const T& value);

    // Becomes null when the settings object is destroyed, so a later write ends in assign()
    // instead of reaching a dead document.
    QPointer<SignSettings> m_settings;
    // Written only by the constructor and update(). A setter that changed it directly would leave
    // update() no difference to find, and the signal would be lost.
    SignLook m_look;
    // Read only by setText. Turning it on does not shorten a text already stored, and texts
    // written straight to the document do not pass through it.
    bool m_capsText = false;
};

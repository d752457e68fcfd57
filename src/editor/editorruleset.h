#pragma once

#include "signcolor.h"
#include "signoptions.h"

#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QtQml/qqmlregistration.h>

//! The editor's rules as the screens read them: slider bounds, option lists and labels, swatches and picker
//! filters. Constants only, so QML makes the one instance itself. Main thread only.
class EditorRuleSet : public QObject
{
    Q_OBJECT
    QML_NAMED_ELEMENT(EditorRules)
    QML_SINGLETON
    Q_PROPERTY(QVariantList textColorPresets READ textColorPresets CONSTANT)
    //! What the "No color" swatch assigns: opaque black.
    Q_PROPERTY(SignColor noColor READ noColor CONSTANT)
    Q_PROPERTY(QStringList imageNameFilters READ imageNameFilters CONSTANT)
    Q_PROPERTY(QStringList textNameFilters READ textNameFilters CONSTANT)
    Q_PROPERTY(double sizeMinimum READ sizeMinimum CONSTANT)
    Q_PROPERTY(double sizeMaximum READ sizeMaximum CONSTANT)
    Q_PROPERTY(double brightnessMinimum READ brightnessMinimum CONSTANT)
    Q_PROPERTY(double brightnessMaximum READ brightnessMaximum CONSTANT)
    Q_PROPERTY(double speedMinimum READ speedMinimum CONSTANT)
    Q_PROPERTY(double speedMaximum READ speedMaximum CONSTANT)

public:
    //! The option lists a section offers as chips or segments.
    enum class Options {
        mode,
        direction,
        finishEvent,
        backgroundStyle,
        backgroundMotion,
        frame,
        overlay,
        pixelShape,
        palette
    };
    Q_ENUM(Options)

    explicit EditorRuleSet(QObject* parent = nullptr);

    [[nodiscard]] QVariantList textColorPresets() const;
    [[nodiscard]] SignColor noColor() const;
    [[nodiscard]] QStringList imageNameFilters() const;
    [[nodiscard]] QStringList textNameFilters() const;
    [[nodiscard]] double sizeMinimum() const;
    [[nodiscard]] double sizeMaximum() const;
    [[nodiscard]] double brightnessMinimum() const;
    [[nodiscard]] double brightnessMaximum() const;
    [[nodiscard]] double speedMinimum() const;
    [[nodiscard]] double speedMaximum() const;

    //! { label, value } for every case of the list, in declaration order.
    Q_INVOKABLE QVariantList options(EditorRuleSet::Options list) const;
    Q_INVOKABLE QString directionLabel(SignOptions::ScrollDirection direction) const;
    Q_INVOKABLE QString sizeHeader(double sizePercent) const;
    Q_INVOKABLE bool isRinged(const SignColor& swatch, const SignColor& field) const;
    Q_INVOKABLE bool isNoColor(const SignColor& field) const;
};

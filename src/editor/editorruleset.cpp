/*
 * Hands the constants and functions of the EditorRules namespace to QML, holding no state of its
 * own. Most methods forward directly; the lists are repacked as QVariant values because QML cannot
 * read the C++ arrays and enum tables. A screen asks for an option list by its Options case and
 * gets labels and numbers from the same case tables that the labels are checked against.
 */
#include "editorruleset.h"

#include "editorrules.h"
#include "picturefile.h"

EditorRuleSet::EditorRuleSet(QObject* parent)
    : QObject(parent)
{ }

QVariantList EditorRuleSet::textColorPresets() const
{
    QVariantList colors;
    // Each colour is wrapped as a SignColor, so QML can pass a swatch back to the methods here
    // that take one.
    for (const SignColor& color : EditorRules::textColorPresets())
        colors.append(QVariant::fromValue(color));
    return colors;
}

SignColor EditorRuleSet::noColor() const
{
    return EditorRules::noColor;
}

QStringList EditorRuleSet::imageNameFilters() const
{
    return PictureFile::nameFilters();
}

QStringList EditorRuleSet::textNameFilters() const
{
    // Both spellings of each extension are listed because a file dialog may match patterns
    // case-sensitively.
    return { QStringLiteral("Plain text (*.txt *.text *.TXT *.TEXT)") };
}

double EditorRuleSet::sizeMinimum() const
{
    return EditorRules::sizeMinimum;
}
double EditorRuleSet::sizeMaximum() const
{
    return EditorRules::sizeMaximum;
}
double EditorRuleSet::brightnessMinimum() const
{
    return EditorRules::brightnessMinimum;
}
double EditorRuleSet::brightnessMaximum() const
{
    return EditorRules::brightnessMaximum;
}
double EditorRuleSet::speedMinimum() const
{
    return EditorRules::speedMinimum;
}
double EditorRuleSet::speedMaximum() const
{
    return EditorRules::speedMaximum;
}

namespace {

// Builds the rows of one enum. The overload of EditorRules::label is picked by the type E, so a
// new option enum needs its own overload before it can be listed here.
template <typename E> QVariantList optionList()
{
    QVariantList list;
    // The value goes out as a plain int, the enum's numeric value and not its row number; the two
    // may differ.
    for (const E value : allCases<E>())
        list.append(QVariantMap {
            { QStringLiteral("label"), EditorRules::label(value) }, { QStringLiteral("value"), int(value) } });
    return list;
}

} // namespace

QVariantList EditorRuleSet::options(Options list) const
{
    // There is no default branch, so a compiler that checks enum switches can point out a new
    // Options case left unhandled.
    switch (list) {
    case Options::mode:
        return optionList<RenderMode>();
    case Options::direction:
        return optionList<ScrollDirection>();
    case Options::finishEvent:
        return optionList<FinishEvent>();
    case Options::backgroundStyle:
        return optionList<BackgroundStyle>();
    case Options::backgroundMotion:
        return optionList<BackgroundMotion>();
    case Options::frame:
        return optionList<FrameStyle>();
    case Options::overlay:
        return optionList<OverlayStyle>();
    case Options::pixelShape:
        return optionList<PixelShape>();
    case Options::palette:
        return optionList<TextPalette>();
    }
    // Reached when the caller passes a number that is no Options case; the result is an empty
    // list.
    return {};
}

QString EditorRuleSet::directionLabel(ScrollDirection direction) const
{
    return EditorRules::label(direction);
}

QString EditorRuleSet::sizeHeader(double sizePercent) const
{
    return EditorRules::sizeHeader(sizePercent);
}

bool EditorRuleSet::isRinged(const SignColor& swatch, const SignColor& field) const
{
    return EditorRules::isRinged(swatch, field);
}

bool EditorRuleSet::isNoColor(const SignColor& field) const
{
    // Uses the ring comparison, so alpha counts too: black with alpha 0 is not "no color".
    return EditorRules::isRinged(EditorRules::noColor, field);
}

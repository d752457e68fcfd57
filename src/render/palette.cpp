#include "palette.h"

QColor paletteColor(TextPalette palette, const SignColor& textColor, double y, double t)
{
    return textColor.toQColor();
}

QColor characterColor(TextPalette palette, const SignColor& textColor, int i, int n, double t)
{
    return textColor.toQColor();
}

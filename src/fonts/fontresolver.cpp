#include "fontresolver.h"

namespace FontResolver {

QFont builtinFont(SignFont font, double pointSize)
{
    QFont f(QStringLiteral("DejaVu Sans"));
    f.setPointSizeF(pointSize);
    return f;
}

std::optional<QFont> cjkFont(CJKScript script, double pointSize)
{
    return std::nullopt;
}

std::optional<QFont> fontForCustomID(const std::optional<QString>& customFontID, double pointSize)
{
    return std::nullopt;
}

void registerPostScriptFace(const QString& postScriptName, const QString& family, const QString& styleName)
{
}

void unregisterPostScriptFace(const QString& postScriptName)
{
}

QFont forDevice(QFont font, double pixels, const QPaintDevice* device)
{
    return font;
}

} // namespace FontResolver

#pragma once

#include "customfontstore.h"

#include <QObject>
#include <QtQml/qqml.h>

//! The imported font registry as QML sees it: the list of fonts, made by the application only.
struct CustomFontStoreForeign
{
    Q_GADGET
    QML_FOREIGN(CustomFontStore)
    QML_NAMED_ELEMENT(CustomFontStore)
    QML_UNCREATABLE("The application owns the font registry")
};

#pragma once

#include "exportcontroller.h"
#include "ledhardware.h"

#include <QObject>
#include <QtQml/qqml.h>

//! Exporting the sign, as the Effect section makes it.
struct ExportControllerForeign {
    Q_GADGET
    QML_FOREIGN(ExportController)
    QML_NAMED_ELEMENT(ExportController)
};

//! The application's LED hardware setting, one for all screens.
struct LedHardwareForeign {
    Q_GADGET
    QML_FOREIGN(LedHardware)
    QML_NAMED_ELEMENT(LedHardware)
    QML_SINGLETON

public:
    static LedHardware* create(QQmlEngine* engine, QJSEngine* scriptEngine) { return LedHardware::create(engine, scriptEngine); }
};

#pragma once

#include <QMetaObject>
#include <QObject>
#include <QVariant>

//! Calls a function declared on a QML object, with one argument or none, and returns what it returned.
inline QVariant callQml(QObject* object, const char* function, const QVariant& argument = {})
{
    QVariant result;
    const bool ok = argument.isValid()
        ? QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result), Q_ARG(QVariant, argument))
        : QMetaObject::invokeMethod(object, function, Q_RETURN_ARG(QVariant, result));
    if (!ok)
        qWarning("cannot call %s", function);
    return result;
}

#pragma once

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

//! Texts the account screen derives from a profile, for QML.
class AccountText : public QObject
{
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    using QObject::QObject;

    //! First characters of the first two space-separated words, else the name's first character; upper case.
    Q_INVOKABLE static QString initials(const QString& name);
    //! The date in the locale's abbreviated form without time ("Dec 20, 2026" in English), in local time.
    Q_INVOKABLE static QString abbreviatedDate(const QDateTime& instant);
    [[nodiscard]] static QString abbreviatedDate(const QDateTime& instant, const QLocale& locale);
};

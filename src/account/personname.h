#pragma once

#include <QLocale>
#include <QString>

//! The name parts a sign-in service hands over: given and family name, and its own one-line name.
struct PersonNameParts
{
    QString givenName;
    QString familyName;
    QString name; //!< the service's formatted name, used when it sends no parts

    friend bool operator==(const PersonNameParts&, const PersonNameParts&) = default;
};

//! The name in the locale's usual order: family name first where the locale's language writes it so
//! (without a space between names written in Han, kana or Hangul), given name first elsewhere.
//! Without given and family name, the service's own name; empty when there is nothing.
[[nodiscard]] QString formatPersonName(const PersonNameParts& parts, const QLocale& locale = QLocale());

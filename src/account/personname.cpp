/*
 * Turns name parts into one display string: a lone part stands by itself, two are joined in the
 * order of the locale's language, and the service's own line serves only when both parts are
 * blank.
 */
#include "personname.h"

#include <QStringList>

namespace {

// Only the language counts; the locale's territory and script play no part.
bool familyNameFirst(const QLocale& locale)
{
    switch (locale.language()) {
    case QLocale::Chinese:
    case QLocale::Japanese:
    case QLocale::Korean:
    case QLocale::Hungarian:
    case QLocale::Vietnamese:
    case QLocale::Mongolian:
        return true;
    default:
        return false;
    }
}

// Names in these scripts are written together, "山田太郎", not "山田 太郎".
bool writtenWithoutSpaces(const QString& text)
{
    if (text.isEmpty())
        return false;
    for (const QChar c : text) {
        switch (c.script()) {
        case QChar::Script_Han:
        case QChar::Script_Hiragana:
        case QChar::Script_Katakana:
        case QChar::Script_Hangul:
            break;
        default:
            return false;
        }
    }
    return true;
}

} // namespace

QString formatPersonName(const PersonNameParts& parts, const QLocale& locale)
{
    QString given = parts.givenName.trimmed();
    QString family = parts.familyName.trimmed();
    if (given.isEmpty() && family.isEmpty())
        return parts.name.trimmed();
    if (given.isEmpty())
        return family;
    if (family.isEmpty())
        return given;
    if (familyNameFirst(locale)) {
        // Both parts must qualify: 山田 and 太郎 become 山田太郎, but 山田 and Taro keep the space, as do
        // Hungarian names.
        const bool together = writtenWithoutSpaces(given) && writtenWithoutSpaces(family);
        return family + (together ? QString() : QStringLiteral(" ")) + given;
    }
    return given + u' ' + family;
}

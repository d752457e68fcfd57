#include "clouddatabase.h"

bool CloudDatabase::isValidFieldKey(const QString& key)
{
    if (key.isEmpty() || key.size() > 255)
        return false;
    const auto isLetter = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (!isLetter(key.front()))
        return false;
    for (QChar c : key) {
        if (!isLetter(c) && !(c >= u'0' && c <= u'9') && c != u'_')
            return false;
    }
    return true;
}

bool CloudDatabase::isValidRecordName(const QString& name)
{
    if (name.isEmpty() || name.size() > 255)
        return false;
    for (QChar c : name) {
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

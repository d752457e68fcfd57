/*
 * Three independent checks that go through a string and stop at the first character that breaks
 * the rule.
 */
#include "cloudrecord.h"

namespace CloudNames {

bool isValidFieldKey(const QString& key)
{
    if (key.isEmpty() || key.size() > 255)
        return false;
    // Spelled out as ASCII ranges, since QChar::isLetter() would also accept letters such as "é".
    const auto isLetter = [](QChar c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); };
    if (!isLetter(key.front()))
        return false;
    for (QChar c : key) {
        if (!isLetter(c) && !(c >= u'0' && c <= u'9') && c != u'_')
            return false;
    }
    return true;
}

bool isValidRecordName(const QString& name)
{
    if (name.isEmpty() || name.size() > maxRecordNameLength)
        return false;
    for (QChar c : name) {
        // This range leaves out the space (0x20) as well as control characters.
        if (c.unicode() < 0x21 || c.unicode() > 0x7e)
            return false;
    }
    return true;
}

bool isStorableText(QStringView text)
{
    for (qsizetype i = 0; i < text.size(); ++i) {
        char32_t c = text[i].unicode();
        if (QChar::isHighSurrogate(c)) {
            // The end is tested first, so the next character is not read past the text.
            if (i + 1 == text.size() || !text[i + 1].isLowSurrogate())
                return false;
            c = QChar::surrogateToUcs4(text[i], text[i + 1]);
            ++i;
        } else if (QChar::isLowSurrogate(c)) {
            // A low surrogate that follows a high one was skipped above, so this one stands alone.
            return false;
        }
        if (c == 0 || QChar::isNonCharacter(c))
            return false;
    }
    return true;
}

} // namespace CloudNames

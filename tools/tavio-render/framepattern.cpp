/*
 * Splits an output pattern into the text before and after its single integer field, then builds
 * each frame's file name from those pieces. Parsing refuses patterns with no field or several, so
 * a parsed pattern always has a place for the number.
 */
#include "framepattern.h"

CliResult<FramePattern> FramePattern::parse(const QString& pattern)
{
    FramePattern result;
    // Literal text goes to the prefix until the field is found, then to the suffix.
    QString* current = &result.m_prefix;
    int fields = 0;
    const auto bad
        = [&](const QString& why) { return CliError { QStringLiteral("--out \"%1\": %2").arg(pattern, why) }; };
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        const QChar c = pattern.at(i);
        if (c != u'%') {
            *current += c;
            continue;
        }
        qsizetype j = i + 1;
        if (j < pattern.size() && pattern.at(j) == u'%') {
            *current += u'%';
            i = j;
            continue;
        }
        bool zero = false;
        if (j < pattern.size() && pattern.at(j) == u'0') {
            zero = true;
            ++j;
        }
        const qsizetype digitsStart = j;
        // At most two width digits are taken, so "%100d" stops at its third digit and is refused.
        while (j < pattern.size() && pattern.at(j).isDigit() && j - digitsStart < 2)
            ++j;
        if (j >= pattern.size() || (pattern.at(j) != u'd' && pattern.at(j) != u'i'))
            return bad(QStringLiteral("only one integer field such as %d or %04d is allowed"));
        if (++fields > 1)
            return bad(QStringLiteral("holds more than one integer field"));
        result.m_zeroPad = zero;
        result.m_width = digitsStart < j ? pattern.mid(digitsStart, j - digitsStart).toInt() : 0;
        current = &result.m_suffix;
        i = j;
    }
    if (fields == 0)
        return bad(QStringLiteral("needs one integer field such as %d or %04d for the frame number"));
    return result;
}

QString FramePattern::fileName(int index) const
{
    // The width is a minimum: with %04d frame 7 gives 0007 and frame 12345 stays whole.
    return m_prefix + QStringLiteral("%1").arg(index, m_width, 10, m_zeroPad ? QChar(u'0') : QChar(u' ')) + m_suffix;
}

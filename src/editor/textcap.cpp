/*
 * Counts and cuts text at grapheme boundaries, so a cut does not part a letter from its combining
 * accents. capped() counts first and cuts only when the text is too long.
 */
#include "textcap.h"

#include <QTextBoundaryFinder>

namespace TextCap {

qsizetype characterCount(const QString& text)
{
    if (text.isEmpty())
        return 0;
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    // Each boundary found ends one character: "ab" gives 1, 2, then -1, so 2.
    while (finder.toNextBoundary() != -1)
        ++count;
    return count;
}

QString firstCharacters(const QString& text, qsizetype count)
{
    if (count <= 0)
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype seen = 0;
    qsizetype position = 0;
    while ((position = finder.toNextBoundary()) != -1) {
        // The position counts code units, as left() expects, not characters.
        if (++seen == count)
            return text.left(position);
    }
    return text;
}

std::optional<QString> capped(const QString& text)
{
    // Fewer code units than the limit cannot hold more characters than it: typing stays cheap.
    if (text.size() <= maxCharacters || characterCount(text) <= maxCharacters)
        return std::nullopt;
    return firstCharacters(text, maxCharacters);
}

QString cappedMessage()
{
    return QStringLiteral("Text capped at %1 characters for smooth LED Play.").arg(maxCharacters);
}

} // namespace TextCap

#include "accounttext.h"

#include <QTextBoundaryFinder>

#include <unicode/datefmt.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace {

// The first user-perceived character, so an accented letter or an emoji is not cut in half.
QString firstCharacter(const QString& text)
{
    if (text.isEmpty())
        return {};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    const qsizetype end = finder.toNextBoundary();
    return text.left(end > 0 ? end : 1);
}

} // namespace

QString AccountText::initials(const QString& name)
{
    const QStringList words = name.split(u' ', Qt::SkipEmptyParts);
    QString result;
    for (qsizetype i = 0; i < qMin<qsizetype>(words.size(), 2); ++i)
        result += firstCharacter(words[i]);
    if (result.isEmpty())
        result = firstCharacter(name);
    return result.toUpper();
}

QString AccountText::abbreviatedDate(const QDateTime& instant)
{
    return abbreviatedDate(instant, QLocale());
}

QString AccountText::abbreviatedDate(const QDateTime& instant, const QLocale& locale)
{
    if (!instant.isValid())
        return {};
    // The C locale has no calendar texts of its own; English is what it stands for.
    const QString name = locale.language() == QLocale::C ? QStringLiteral("en_US") : locale.name();
    const icu::Locale icuLocale(name.toUtf8().constData());
    std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium, icuLocale));
    if (!format)
        return QLocale(locale).toString(instant.toLocalTime().date(), QLocale::ShortFormat);
    icu::UnicodeString text;
    format->format(UDate(instant.toMSecsSinceEpoch()), text);
    return QString(reinterpret_cast<const QChar*>(text.getBuffer()), text.length());
}

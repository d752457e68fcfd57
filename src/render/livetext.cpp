/*
 * Replaces brace tokens in a text with their values at a given moment. expand() walks the text
 * once, copying plain characters and folding doubled braces, and hands what lies between a lone
 * pair to appendValue(), which formats a date or time through ICU or counts down to a target. What
 * yields no value stays as typed. Times are seconds from the reference date and are shifted to the
 * Unix epoch only for ICU.
 */
#include "livetext.h"

#include <QDateTime>
#include <QLocale>
#include <QTimeZone>

#include <unicode/udat.h>

#include <cmath>
#include <list>
#include <memory>

namespace LiveText {

namespace {

// Seconds from the Unix epoch to the reference date.
constexpr double referenceEpoch = 978307200.0;

enum class Style { pattern, shortTime, mediumDate };

struct FormatterDeleter
{
    void operator()(UDateFormat* f) const { udat_close(f); }
};

// The first four fields are what the formatter was opened with and together form its key; the
// entry owns the formatter and closes it when dropped from the list.
struct Formatter
{
    Style style;
    QString pattern;
    QString locale;
    QString timeZone;
    std::unique_ptr<UDateFormat, FormatterDeleter> format;
};

// Opening an ICU formatter costs far more than formatting with one, and a sign holds a few tokens at most; each
// thread that draws keeps the few it used last.
UDateFormat* formatter(Style style, const QString& pattern, const Context& context)
{
    thread_local std::list<Formatter> recent;
    for (auto it = recent.begin(); it != recent.end(); ++it) {
        if (it->style == style && it->pattern == pattern && it->locale == context.locale
            && it->timeZone == context.timeZone) {
            // Moves the entry to the front without copying it, so the list stays ordered by last
            // use and the back is the one to drop.
            recent.splice(recent.begin(), recent, it);
            return recent.front().format.get();
        }
    }
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray locale = context.locale.toUtf8();
    const auto zone = reinterpret_cast<const UChar*>(context.timeZone.utf16());
    UDateFormat* f = nullptr;
    switch (style) {
    case Style::pattern:
        f = udat_open(UDAT_PATTERN, UDAT_PATTERN, locale.constData(), zone, int32_t(context.timeZone.size()),
            reinterpret_cast<const UChar*>(pattern.utf16()), int32_t(pattern.size()), &status);
        break;
    case Style::shortTime:
        f = udat_open(
            UDAT_SHORT, UDAT_NONE, locale.constData(), zone, int32_t(context.timeZone.size()), nullptr, 0, &status);
        break;
    case Style::mediumDate:
        f = udat_open(
            UDAT_NONE, UDAT_MEDIUM, locale.constData(), zone, int32_t(context.timeZone.size()), nullptr, 0, &status);
        break;
    }
    // A failed open is not kept, so the same bad pattern is tried again at the next call.
    if (U_FAILURE(status)) {
        if (f)
            udat_close(f);
        return nullptr;
    }
    recent.push_front(
        { style, pattern, context.locale, context.timeZone, std::unique_ptr<UDateFormat, FormatterDeleter>(f) });
    // The new entry is at the front, so the pointer returned here survives the drop. A later call
    // may close it, so callers use it at once and do not store it.
    if (recent.size() > 8)
        recent.pop_back();
    return f;
}

bool format(QString& out, Style style, const QString& pattern, double t, const Context& context)
{
    UDateFormat* f = formatter(style, pattern, context);
    if (!f)
        return false;
    // ICU counts milliseconds from the Unix epoch: t = 0 becomes 978307200000.
    const UDate when = (t + referenceEpoch) * 1000.0;
    UChar buffer[256];
    UErrorCode status = U_ZERO_ERROR;
    const int32_t length = udat_format(f, when, buffer, int32_t(std::size(buffer)), nullptr, &status);
    // ICU reports the full length needed even when the buffer is too small. Exactly 256 units
    // still pass, without a terminator, which is why the text is appended by length. On failure
    // `out` is untouched.
    if (U_FAILURE(status) || length > int32_t(std::size(buffer)))
        return false;
    out.append(QStringView(reinterpret_cast<const char16_t*>(buffer), length));
    return true;
}

// A countdown's target: a local date and time, read in the context's zone.
bool countdownTarget(QStringView when, const Context& context, double& target)
{
    QDateTime instant = QDateTime::fromString(when.toString(), Qt::ISODate);
    if (!instant.isValid())
        return false;
    // A target written with its own offset or Z already names an instant and is kept. Otherwise
    // the same clock reading is taken in the context's zone, or in the system's when that zone is
    // not valid.
    if (instant.timeSpec() == Qt::LocalTime) {
        const QTimeZone zone(context.timeZone.toUtf8());
        if (zone.isValid())
            instant = QDateTime(instant.date(), instant.time(), zone);
    }
    target = double(instant.toMSecsSinceEpoch()) / 1000.0 - referenceEpoch;
    return true;
}

// Appends the value of the token between the braces; false leaves it to be shown as typed.
bool appendValue(QString& out, QStringView token, double t, const Context& context)
{
    // Splits at the first colon only, so a pattern may hold more: "time:HH:mm" gives the name
    // "time" and the argument "HH:mm".
    const qsizetype colon = token.indexOf(u':');
    const QStringView name = colon < 0 ? token : token.left(colon);
    const QStringView argument = colon < 0 ? QStringView() : token.mid(colon + 1);
    if (name == u"time")
        return colon < 0 ? format(out, Style::shortTime, {}, t, context)
                         : !argument.isEmpty() && format(out, Style::pattern, argument.toString(), t, context);
    if (name == u"date")
        return colon < 0 ? format(out, Style::mediumDate, {}, t, context)
                         : !argument.isEmpty() && format(out, Style::pattern, argument.toString(), t, context);
    if (name == u"weekday")
        return colon < 0 && format(out, Style::pattern, QStringLiteral("EEEE"), t, context);
    if (name == u"countdown" && colon >= 0) {
        // Text after the bar replaces the count once the target is reached; without a bar the
        // count stays at "0".
        const qsizetype bar = argument.indexOf(u'|');
        double target = 0;
        if (!countdownTarget(bar < 0 ? argument : argument.left(bar), context, target))
            return false;
        const double left = target - t;
        if (left <= 0 && bar >= 0)
            out.append(argument.mid(bar + 1));
        else
            out.append(countdownText(left));
        return true;
    }
    return false;
}

} // namespace

const Context& Context::system()
{
    // Read once, at the first call, and kept for the life of the process.
    static const Context context { QLocale::system().name(), QString::fromUtf8(QTimeZone::systemTimeZoneId()) };
    return context;
}

// A doubled opening brace is enough without a closing one, since expand() folds it: "a{{b" gives
// true, "a}b{" false.
bool hasTokens(QStringView text)
{
    // A text without both braces has nothing to expand; one with them is looked at closely by expand().
    const qsizetype open = text.indexOf(u'{');
    return open >= 0 ? text.indexOf(u'}', open) >= 0 || text.indexOf(u"{{") >= 0 : text.indexOf(u"}}") >= 0;
}

QString expand(const QString& text, double t, const Context& context)
{
    if (!hasTokens(text) || !std::isfinite(t))
        return text;
    QString out;
    out.reserve(text.size() + 16);
    const QStringView view(text);
    qsizetype i = 0;
    while (i < view.size()) {
        const QChar c = view[i];
        if (c == u'}' && i + 1 < view.size() && view[i + 1] == u'}') {
            out.append(u'}');
            i += 2;
            continue;
        }
        if (c != u'{') {
            out.append(c);
            ++i;
            continue;
        }
        // Tested before looking for a token, so "{{time}}" comes out as the literal "{time}".
        if (i + 1 < view.size() && view[i + 1] == u'{') {
            out.append(u'{');
            i += 2;
            continue;
        }
        const qsizetype close = view.indexOf(u'}', i + 1);
        const qsizetype nextOpen = view.indexOf(u'{', i + 1);
        // Another opening brace before the closing one makes this one plain text, so in "{a
        // {time}" the second still starts a token. Falling through to the plain copy relies on
        // appendValue() adding nothing when it returns false.
        if (close < 0 || (nextOpen >= 0 && nextOpen < close)
            || !appendValue(out, view.mid(i + 1, close - i - 1), t, context)) {
            // Not a token: the brace is shown as typed and reading goes on after it.
            out.append(c);
            ++i;
            continue;
        }
        i = close + 1;
    }
    return out;
}

QString countdownText(double seconds)
{
    if (!(seconds > 0))
        return QStringLiteral("0");
    // Rounds up, so "0" appears only when no time is left: 0.2 seconds show as "1" and 59.2 as
    // "1:00". The cap keeps the conversion within qint64.
    const qint64 total = qint64(std::min(std::ceil(seconds), 1e15));
    const qint64 days = total / 86400;
    const int hours = int(total / 3600 % 24);
    const int minutes = int(total / 60 % 60);
    const int secs = int(total % 60);
    const auto two = [](int v) { return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0')); };
    // The largest unit shown is not padded, the ones after it take two digits: 90061 seconds give
    // "1d 01:01:01".
    if (days > 0)
        return QStringLiteral("%1d %2:%3:%4").arg(days).arg(two(hours), two(minutes), two(secs));
    if (hours > 0)
        return QStringLiteral("%1:%2:%3").arg(hours).arg(two(minutes), two(secs));
    if (minutes > 0)
        return QStringLiteral("%1:%2").arg(minutes).arg(two(secs));
    return QString::number(secs);
}

} // namespace LiveText

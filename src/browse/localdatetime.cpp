/*
 * Writes a moment as text through ICU's C date formatter, with QLocale's short format as the
 * fallback when ICU reports an error.
 */
#include "localdatetime.h"

#include <QLocale>

#include <unicode/udat.h>

#include <memory>

namespace {

// Lets unique_ptr close the ICU formatter on each way out of the function.
struct CloseFormat
{
    void operator()(UDateFormat* format) const { udat_close(format); }
};

} // namespace

QString LocalDateTime::abbreviated(const QDateTime& moment, const QByteArray& locale, const QByteArray& timeZone)
{
    if (!moment.isValid())
        return {};
    const QByteArray localeName = locale.isEmpty() ? QLocale().name().toLatin1() : locale;
    const QString zone = QString::fromLatin1(timeZone);
    UErrorCode status = U_ZERO_ERROR;
    // ICU's medium date is the abbreviated one; its short time drops the seconds.
    std::unique_ptr<UDateFormat, CloseFormat> format(udat_open(UDAT_SHORT, UDAT_MEDIUM, localeName.constData(),
        zone.isEmpty() ? nullptr : reinterpret_cast<const UChar*>(zone.utf16()),
        zone.isEmpty() ? 0 : int32_t(zone.size()), nullptr, 0, &status));
    if (U_FAILURE(status))
        return QLocale().toString(moment, QLocale::ShortFormat);
    // Both count milliseconds from 1970 UTC, so the zone given to the formatter decides the text,
    // not the zone of the moment.
    const UDate when = UDate(moment.toMSecsSinceEpoch());
    std::array<UChar, 128> buffer {};
    const int32_t length = udat_format(format.get(), when, buffer.data(), int32_t(buffer.size()), nullptr, &status);
    // Text longer than the buffer counts as a failure too, so it is not cut.
    if (U_FAILURE(status))
        return QLocale().toString(moment, QLocale::ShortFormat);
    return QString(reinterpret_cast<const QChar*>(buffer.data()), length);
}

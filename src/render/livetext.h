#pragma once

#include <QString>
#include <QStringView>

//! Tokens in a sign's text that show the wall-clock time: `{time}`, `{time:HH:mm}` (an ICU date-time pattern),
//! `{date}`, `{date:EEE d MMM}`, `{weekday}`, `{countdown:2027-01-01T00:00}` and
//! `{countdown:2027-01-01T00:00|Happy New Year!}`; `{{` and `}}` write braces. Anything else in braces is shown as
//! typed. The stored text keeps its tokens; only the drawn text holds their values.
namespace LiveText {

//! Where and how values are written: an ICU locale name ("de_DE") and an IANA time zone ("Europe/Berlin").
struct Context
{
    QString locale;
    QString timeZone;

    //! The user's locale and time zone, read once.
    [[nodiscard]] static const Context& system();
};

//! Whether `text` holds anything that expand() would change. Cheap; called for every frame.
[[nodiscard]] bool hasTokens(QStringView text);

//! `text` with every token replaced by its value at `t` (seconds since 2001-01-01T00:00:00Z).
[[nodiscard]] QString expand(const QString& text, double t, const Context& context = Context::system());

//! What a countdown shows with `seconds` left: days, hours, minutes and seconds, leaving out the leading units
//! that are zero ("3d 04:05:06", "4:05:06", "5:06", "6"); "0" once reached.
[[nodiscard]] QString countdownText(double seconds);

//! A token offered by the editor's menu: what it inserts and how the menu names it.
struct Offer
{
    const char* token;
    const char* label;
};
inline constexpr Offer offers[] = {
    { "{time}", "Time" }, { "{time:HH:mm:ss}", "Time with seconds" }, { "{date}", "Date" },
    { "{date:EEE d MMM}", "Short date" }, { "{weekday}", "Weekday" },
    { "{countdown:%1-01-01T00:00|Happy New Year!}", "Countdown to New Year" }, // %1: the coming year
};

} // namespace LiveText

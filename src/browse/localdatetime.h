#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

namespace LocalDateTime {

//! An abbreviated date and a short time ("Dec 20, 2026, 7:20 AM" in US English) in the given ICU locale
//! ("en_US", "de_DE"; empty: the user's locale) and time zone (an IANA id; empty: the system's).
[[nodiscard]] QString abbreviated(
    const QDateTime& moment, const QByteArray& locale = {}, const QByteArray& timeZone = {});

} // namespace LocalDateTime

#pragma once

#include <QDateTime>
#include <QtGlobal>

//! Seconds since 2001-01-01T00:00:00Z as a double: the clock of every stored date and of every moving picture.
namespace ReferenceTime {

inline constexpr qint64 epochMs = 978307200000; // 2001-01-01T00:00:00Z in Unix milliseconds

//! Seconds since the reference date, for a wall-clock instant.
[[nodiscard]] inline double seconds(const QDateTime& instant)
{
    return double(instant.toMSecsSinceEpoch() - epochMs) / 1000.0;
}

[[nodiscard]] inline double now()
{
    return seconds(QDateTime::currentDateTimeUtc());
}

//! The UTC instant of a reference-date offset, to the millisecond.
[[nodiscard]] inline QDateTime dateTime(double referenceSeconds)
{
    return QDateTime::fromMSecsSinceEpoch(epochMs + qint64(qRound64(referenceSeconds * 1000.0)), Qt::UTC);
}

} // namespace ReferenceTime

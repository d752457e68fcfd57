#pragma once

#include "partlyread.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QUuid>

#include <optional>

//! Which playlist plays when: rules of weekdays and a time range, each naming a playlist, and a default for the
//! rest of the time. Rules follow the local wall clock, so "09:00-17:30" means the same hours in summer and winter.
struct Schedule
{
    struct Rule
    {
        //! Bit 0 is Monday ... bit 6 Sunday: the days a range starts on.
        quint8 days = 0x7F;
        //! Minutes since midnight, 0 to 1440. A range whose end is not after its start runs past midnight into the
        //! next day; equal ends cover the whole day.
        int from = 0;
        int to = 1440;
        QUuid playlist;

        friend bool operator==(const Rule&, const Rule&) = default;
    };

    QList<Rule> rules;
    std::optional<QUuid> fallback;

    //! The playlist for a local wall-clock moment: the first rule that covers it wins, else the default.
    [[nodiscard]] std::optional<QUuid> playlistAt(const QDateTime& local) const;
    //! The first moment after `now` at which playlistAt gives another answer, looked for over the coming eight
    //! days minute by minute edge; nothing when it never changes.
    [[nodiscard]] std::optional<QDateTime> nextChange(const QDateTime& now) const;

    friend bool operator==(const Schedule&, const Schedule&) = default;
};

//! The stored form under "tavio.schedule": {"rules": [{"days": ["mon", ...], "from": "09:00", "to": "17:30",
//! "playlist": id}], "default": id or null}.
namespace ScheduleJson {

inline constexpr const char* key = "tavio.schedule";

[[nodiscard]] QByteArray encode(const Schedule& schedule);
//! The rules that decode; not complete when anything was left out or the bytes are not such an object.
[[nodiscard]] PartlyRead<Schedule> decode(QByteArrayView bytes);

} // namespace ScheduleJson

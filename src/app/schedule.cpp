/*
 * Answers which playlist applies at a moment and when that answer next changes, and converts the
 * rules to and from JSON. playlistAt reduces a moment to a weekday and a minute of the day and
 * asks covers about each rule in turn; nextChange finds a change by calling playlistAt for one
 * minute after another. In ScheduleJson, encode and decode share the day table and the "HH:mm"
 * form, and decode drops a malformed rule without losing the others.
 */
#include "schedule.h"

#include "lookjson.h"
#include "savedcreationjson.h"

#include <array>

using nlohmann::json;
using nlohmann::ordered_json;

namespace {

// The index is the bit number in Rule::days, so the order must stay Monday first: encode and
// decode both rely on it.
constexpr std::array<const char*, 7> dayNames { "mon", "tue", "wed", "thu", "fri", "sat", "sun" };

// Start is inclusive and end exclusive, so 09:00-10:00 followed by 10:00-11:00 neither overlaps
// nor leaves a gap.
bool covers(const Schedule::Rule& rule, int weekday, int minute)
{
    // Qt counts Monday as 1 and Sunday as 7, the bits count from 0: Monday gives 7 % 7 = 0 and
    // Sunday 13 % 7 = 6.
    const auto startsOn = [&](int day) { return (rule.days >> ((day + 6) % 7)) & 1; }; // weekday 1 = Monday
    if (rule.from < rule.to)
        return startsOn(weekday) && minute >= rule.from && minute < rule.to;
    if (rule.from == rule.to)
        return startsOn(weekday);
    // Past midnight: the evening of its day, then the morning after.
    return (startsOn(weekday) && minute >= rule.from) || (startsOn(weekday == 1 ? 7 : weekday - 1) && minute < rule.to);
}

std::optional<int> parseMinutes(const json& value)
{
    if (!value.is_string())
        return std::nullopt;
    const QString text = LookJson::fromStd(value.get_ref<const std::string&>());
    // QTime has no hour 24, so the end of the day is recognised before the text is parsed as a
    // time.
    if (text == u"24:00")
        return 1440;
    const QTime time = QTime::fromString(text, QStringLiteral("HH:mm"));
    if (!time.isValid())
        return std::nullopt;
    return time.hour() * 60 + time.minute();
}

// Pads both parts to two digits: 545 gives "09:05", and 1440 gives "24:00", which parseMinutes
// reads back.
std::string minutesText(int minutes)
{
    return QStringLiteral("%1:%2")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'))
        .toStdString();
}

std::optional<QUuid> parseId(const json& value)
{
    if (!value.is_string())
        return std::nullopt;
    return SavedCreationJson::parseIdentifier(LookJson::fromStd(value.get_ref<const std::string&>()));
}

std::string idText(const QUuid& id)
{
    return id.toString(QUuid::WithoutBraces).toUpper().toStdString();
}

} // namespace

// Seconds are dropped, so the answer holds for a whole minute. The order of the rules is their
// priority: where two overlap, the earlier one wins. Without a match or a fallback the result is
// empty.
std::optional<QUuid> Schedule::playlistAt(const QDateTime& local) const
{
    const QDateTime wall = local.toLocalTime();
    const int weekday = wall.date().dayOfWeek();
    const int minute = wall.time().hour() * 60 + wall.time().minute();
    for (const Rule& rule : rules) {
        if (covers(rule, weekday, minute))
            return rule.playlist;
    }
    return fallback;
}

std::optional<QDateTime> Schedule::nextChange(const QDateTime& now) const
{
    const std::optional<QUuid> current = playlistAt(now);
    // Answers change only where a rule starts or ends, always on a whole minute of the wall clock.
    QDateTime at = now.toLocalTime();
    // Cut to the whole minute so that the steps land on minute edges: from 10:15:40 the first
    // moment tried is 10:16:00.
    at.setTime(QTime(at.time().hour(), at.time().minute()));
    // Rules repeat weekly, so eight days take in a full week and a day more. A schedule that never
    // changes costs about 8 * 1440 = 11520 calls of playlistAt.
    const QDateTime end = now.addDays(8);
    while (at < end) {
        at = at.addSecs(60);
        // Compares answers, not rules: passing from one rule to another with the same playlist is
        // no change.
        if (at > now && playlistAt(at) != current)
            return at;
    }
    return std::nullopt;
}

namespace ScheduleJson {

QByteArray encode(const Schedule& schedule)
{
    ordered_json rules = ordered_json::array();
    for (const Schedule::Rule& rule : schedule.rules) {
        ordered_json days = ordered_json::array();
        for (int d = 0; d < 7; ++d) {
            if ((rule.days >> d) & 1)
                days.push_back(dayNames[std::size_t(d)]);
        }
        ordered_json r = ordered_json::object();
        r["days"] = std::move(days);
        r["from"] = minutesText(rule.from);
        r["to"] = minutesText(rule.to);
        r["playlist"] = idText(rule.playlist);
        rules.push_back(std::move(r));
    }
    ordered_json o = ordered_json::object();
    o["rules"] = std::move(rules);
    o["default"] = schedule.fallback ? ordered_json(idText(*schedule.fallback)) : ordered_json(nullptr);
    const std::string text = o.dump(-1, ' ', false, json::error_handler_t::replace);
    return QByteArray(text.data(), qsizetype(text.size()));
}

PartlyRead<Schedule> decode(QByteArrayView bytes)
{
    PartlyRead<Schedule> read;
    const Decoded<json> o = LookJson::parse(bytes);
    // Without a rules array nothing can be kept, so the result is an empty schedule marked as not
    // complete.
    if (!o || !o->is_object() || !o->contains("rules") || !(*o)["rules"].is_array()) {
        read.complete = false;
        return read;
    }
    for (const json& r : (*o)["rules"]) {
        Schedule::Rule rule;
        // A new Rule starts with all seven days set; they are cleared because the names below only
        // add bits. "mon" and "wed" give 1 | 4 = 5, and a repeated name changes nothing.
        rule.days = 0;
        bool good = r.is_object() && r.contains("days") && r["days"].is_array() && !r["days"].empty();
        if (good) {
            for (const json& day : r["days"]) {
                const auto it
                    = std::find_if(dayNames.begin(), dayNames.end(), [&](const char* name) { return day == name; });
                // One unknown day rejects the whole rule, which would otherwise play on fewer days
                // than were stored.
                if (it == dayNames.end()) {
                    good = false;
                    break;
                }
                rule.days |= quint8(1 << (it - dayNames.begin()));
            }
        }
        // The checks come before the indexing because operator[] on a const json requires the key
        // to exist.
        const auto from = good && r.contains("from") ? parseMinutes(r["from"]) : std::nullopt;
        const auto to = good && r.contains("to") ? parseMinutes(r["to"]) : std::nullopt;
        const auto playlist = good && r.contains("playlist") ? parseId(r["playlist"]) : std::nullopt;
        // 24:00 is valid as an end but not as a start, since no minute of a day reaches 1440.
        if (!from || !to || !playlist || *from == 1440) {
            read.complete = false;
            continue;
        }
        rule.from = *from;
        rule.to = *to;
        rule.playlist = *playlist;
        read.value.rules.append(rule);
    }
    // An absent or null default means no fallback and still counts as complete; one that is not an
    // identifier leaves the fallback empty and marks the read as incomplete.
    if (const auto it = o->find("default"); it != o->end() && !it->is_null()) {
        read.value.fallback = parseId(*it);
        read.complete = read.complete && read.value.fallback.has_value();
    }
    return read;
}

} // namespace ScheduleJson

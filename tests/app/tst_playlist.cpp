/*
 * Checks which sign a playlist shows at a given second, which playlist a weekly schedule picks at
 * a given instant, and how both survive storage. A timeline is resolved from a playlist by two
 * callbacks, one that finds the look and one that gives the length of a pass, and is then asked
 * for positions. Schedules work in local wall-clock time while the tables give UTC, so main() sets
 * the time zone before any test runs. The storage tests decode bytes, compare what was kept, then
 * encode and decode again, and the last test does the same through the library and its store.
 */
#include "keyvaluestore.h"
#include "playlistlibrary.h"
#include "playlisttimeline.h"

#include <QTemporaryDir>
#include <QTest>

#include <ctime>

namespace {

// Fixed ids, so that expected values and JSON texts can name the same playlists. The fourth is a
// string because entries hold their reference as one.
const QUuid shop = QUuid::fromString(QStringLiteral("11111111-1111-1111-1111-111111111111"));
const QUuid night = QUuid::fromString(QStringLiteral("22222222-2222-2222-2222-222222222222"));
const QUuid rest = QUuid::fromString(QStringLiteral("33333333-3333-3333-3333-333333333333"));
const QString gone = QStringLiteral("44444444-4444-4444-4444-444444444444");

// Sets a length in seconds; a caller that wants passes instead adds them to the returned entry.
PlaylistEntry templateEntry(const QString& id, double seconds, bool fade = false)
{
    PlaylistEntry e;
    e.source = PlaylistEntry::Source::templated;
    e.reference = id;
    e.seconds = seconds;
    e.transition = fade ? PlaylistEntry::Transition::fade : PlaylistEntry::Transition::cut;
    return e;
}

// Three templates and a saved sign that was deleted; the third shows two passes of 4 s.
PlaylistTimeline sample()
{
    Playlist playlist { shop, QStringLiteral("Shop"), {} };
    playlist.entries.append(templateEntry(QStringLiteral("a"), 10));
    // Keeps its default source, for which the resolver below finds no look, so the entry at index
    // 1 is reported as missing.
    PlaylistEntry missing;
    missing.reference = gone;
    playlist.entries.append(missing);
    playlist.entries.append(templateEntry(QStringLiteral("b"), 5, true));
    PlaylistEntry passes = templateEntry(QStringLiteral("c"), 1, true);
    // With passes set, the length is 2 * 4 s = 8 s, and the 1 s given above plays no part.
    passes.passes = 2;
    playlist.entries.append(passes);
    // The first callback returns nothing for a sign that no longer exists, the second gives the
    // seconds of one pass. The result is a from 0 to 10, b from 10 to 15 and c from 15 to 23,
    // where the cycle starts again.
    return PlaylistTimeline::resolve(
        playlist,
        [](const PlaylistEntry& e) -> std::optional<SignLook> {
            if (e.source == PlaylistEntry::Source::saved)
                return std::nullopt;
            SignLook look = SignLook::defaultLook();
            look.text = e.reference;
            return look;
        },
        [](const SignLook&) { return 4.0; });
}

// The trailing Z in the text makes the result a UTC time, whatever the local zone.
QDateTime utc(const char* iso)
{
    return QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate);
}

// A rule holds a day mask, a start and an end in minutes after midnight, and a playlist. Bit 0 is
// Monday and bit 6 Sunday, so 0x1F sets bits 0 to 4 and 0x30 sets bits 4 and 5. An end before the
// start runs into the next day and belongs to the day it began. Order matters, because the first
// rule that matches wins.
Schedule weekSchedule()
{
    Schedule s;
    s.rules.append({ 0x1F, 9 * 60, 17 * 60 + 30, shop }); // Monday to Friday, 09:00-17:30
    s.rules.append({ 0x30, 22 * 60, 2 * 60, night }); // Friday and Saturday, 22:00 into 02:00
    s.rules.append({ 0x01, 12 * 60, 13 * 60, night }); // Monday lunch, hidden by the first rule
    // Chosen whenever no rule covers the time.
    s.fallback = rest;
    return s;
}

} // namespace

class TestPlaylist : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // "into" counts from the start of the sign shown, "untilNext" to its end, and an empty
    // "fadingFrom" means that no fade is running.
    void timeline_data()
    {
        QTest::addColumn<double>("elapsed");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("into");
        QTest::addColumn<QString>("fadingFrom");
        QTest::addColumn<double>("untilNext");
        QTest::newRow("start") << 0.0 << "a" << 0.0 << "" << 10.0;
        QTest::newRow("just before the cut") << 9.5 << "a" << 9.5 << "" << 0.5;
        // a ends at 10 and the missing entry takes no time, so b is 0.3 s in with 5 - 0.3 = 4.7 s
        // left, still fading from a.
        QTest::newRow("deleted sign skipped, fading in") << 10.3 << "b" << 0.3 << "a" << 4.7;
        QTest::newRow("fade done") << 11.0 << "b" << 1.0 << "" << 4.0;
        // c starts at 15, so it is 0.2 s in with 8 - 0.2 = 7.8 s left.
        QTest::newRow("two passes") << 15.2 << "c" << 0.2 << "b" << 7.8;
        // The end of the cycle belongs to the next round. a starts with a cut, so nothing fades
        // from c.
        QTest::newRow("repeats") << 23.0 << "a" << 0.0 << "" << 10.0;
        // 23 * 26297 is 604831 s, a little over a week and a whole number of cycles. The 12 s left
        // over fall 2 s into b.
        QTest::newRow("a week on") << 23.0 * 26297 + 12.0 << "b" << 2.0 << "" << 3.0;
    }

    void timeline()
    {
        QFETCH(double, elapsed);
        QFETCH(QString, text);
        QFETCH(double, into);
        QFETCH(QString, fadingFrom);
        QFETCH(double, untilNext);
        const PlaylistTimeline t = sample();
        QCOMPARE(t.cycleSeconds(), 23.0);
        QCOMPARE(t.missing(), QList<int> { 1 });
        const auto at = t.at(elapsed);
        QVERIFY(at);
        QCOMPARE(t.entries()[at->entry].look.text, text);
        // Compared with a tolerance, since differences of doubles such as 10.3 - 10 are not exact.
        QVERIFY(qAbs(at->into - into) < 1e-6);
        QVERIFY(qAbs(at->untilNext - untilNext) < 1e-6);
        // A negative previous means no fade, so it must be tested before it is used as an index.
        QCOMPARE(at->previous < 0 ? QString() : t.entries()[at->previous].look.text, fadingFrom);
        if (at->previous >= 0)
            QVERIFY(at->fade > 0 && at->fade < 1);
    }

    // A playlist whose every sign is gone, or an empty one, has nothing to show.
    void nothingToShow()
    {
        Playlist empty { shop, QStringLiteral("Empty"), {} };
        const auto none = [](const PlaylistEntry&) -> std::optional<SignLook> { return std::nullopt; };
        // Without entries the cycle has no length and no position can be computed, so at() returns
        // nothing.
        QVERIFY(!PlaylistTimeline::resolve(empty, none, [](const SignLook&) { return 1.0; }).at(0));
        empty.entries.append(PlaylistEntry { PlaylistEntry::Source::saved, gone });
        QVERIFY(!PlaylistTimeline::resolve(empty, none, [](const SignLook&) { return 1.0; }).at(5));
    }

    void schedule_data()
    {
        QTest::addColumn<QDateTime>("at");
        QTest::addColumn<QUuid>("playlist");
        // Europe/Berlin: CET is UTC+1 in winter, CEST UTC+2 in summer.
        QTest::newRow("Monday before opening") << utc("2026-12-21T07:59:00Z") << rest;
        QTest::newRow("Monday at opening") << utc("2026-12-21T08:00:00Z") << shop;
        QTest::newRow("overlap: first rule wins") << utc("2026-12-21T11:30:00Z") << shop;
        // 17:29:59 local time, still inside the range. The next row, one second later, is outside,
        // so the end minute is excluded.
        QTest::newRow("last minute open") << utc("2026-12-21T16:29:59Z") << shop;
        QTest::newRow("closing") << utc("2026-12-21T16:30:00Z") << rest;
        QTest::newRow("Friday night") << utc("2026-12-25T21:00:00Z") << night;
        // 01:59 on Saturday, covered by the rule that began on Friday at 22:00.
        QTest::newRow("after midnight into Saturday") << utc("2026-12-26T00:59:00Z") << night;
        QTest::newRow("Saturday 02:00") << utc("2026-12-26T01:00:00Z") << rest;
        // 01:30 on Sunday. Sunday is not in the mask 0x30, but the range began on Saturday.
        QTest::newRow("Saturday night into Sunday") << utc("2026-12-27T00:30:00Z") << night;
        QTest::newRow("Sunday night: no rule starts") << utc("2026-12-27T22:00:00Z") << rest;
        // 07:00 UTC is 09:00 in summer time, while in winter the same opening falls at 08:00 UTC.
        QTest::newRow("summer: same wall-clock hours") << utc("2026-07-06T07:00:00Z") << shop;
        QTest::newRow("summer: before opening") << utc("2026-07-06T06:59:00Z") << rest;
    }

    void schedule()
    {
        QFETCH(QDateTime, at);
        QFETCH(QUuid, playlist);
        QCOMPARE(weekSchedule().playlistAt(at), std::optional<QUuid>(playlist));
    }

    // The next change lands on the rule's edge of the wall clock, also across the spring change.
    void nextChange_data()
    {
        QTest::addColumn<QDateTime>("from");
        QTest::addColumn<QDateTime>("expected");
        QTest::newRow("to opening") << utc("2026-12-21T07:00:10Z") << utc("2026-12-21T08:00:00Z");
        // From 09:00 local time the next change is 17:30. The Monday lunch rule starts in between,
        // but it is hidden and so makes no change.
        QTest::newRow("to closing") << utc("2026-12-21T08:00:00Z") << utc("2026-12-21T16:30:00Z");
        // Midnight itself is no change; the night range runs from 22:00 on Friday to 02:00 on
        // Saturday.
        QTest::newRow("across midnight") << utc("2026-12-25T21:00:00Z") << utc("2026-12-26T01:00:00Z");
        // 29 March 2026: 02:00 CET becomes 03:00 CEST; a range from 02:30 starts at 03:00.
        QTest::newRow("spring forward") << utc("2026-03-29T00:50:00Z") << utc("2026-03-29T01:00:00Z");
    }

    void nextChange()
    {
        QFETCH(QDateTime, from);
        QFETCH(QDateTime, expected);
        Schedule s = weekSchedule();
        // Serves the spring row. It starts at 01:50 local time, in the Saturday night range. Ten
        // minutes later the clock jumps to 03:00, which ends that range and is already past 02:30,
        // so night gives way to shop at once.
        s.rules.append({ 0x40, 2 * 60 + 30, 4 * 60, shop }); // Sunday 02:30-04:00
        const auto next = s.nextChange(from);
        QVERIFY(next);
        // Compared in UTC, so that the result does not depend on the zone in which nextChange
        // returns its time.
        QCOMPARE(next->toUTC(), expected);
    }

    // In the repeated hour of autumn the wall clock passes 02:20 twice, and so does the rule.
    void autumnRepeatsTheHour()
    {
        Schedule s;
        s.rules.append({ 0x40, 2 * 60 + 15, 2 * 60 + 45, night });
        // 00:20 UTC is 02:20 in summer time and 01:20 UTC is 02:20 in winter time. 01:50 UTC is
        // 02:50, past the end at 02:45, and without a fallback the answer is empty.
        QCOMPARE(s.playlistAt(utc("2026-10-25T00:20:00Z")), std::optional<QUuid>(night));
        QCOMPARE(s.playlistAt(utc("2026-10-25T01:20:00Z")), std::optional<QUuid>(night));
        QCOMPARE(s.playlistAt(utc("2026-10-25T01:50:00Z")), std::nullopt);
    }

    // "complete" turns false as soon as something was left out, while the counts tell what was
    // still kept.
    void storedPlaylists_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("playlists");
        QTest::addColumn<int>("entries");
        QTest::addColumn<bool>("complete");
        const QByteArray id = "\"11111111-1111-1111-1111-111111111111\"";
        // Wraps the given entries in a single playlist with a valid id and name, so that a row
        // fails through its entries alone.
        const auto one = [&](const QByteArray& entries) {
            return "[{\"id\":" + id + ",\"name\":\"Shop\",\"entries\":[" + entries + "]}]";
        };
        QTest::newRow("good") << one(
            R"({"template":"party","seconds":8,"transition":"fade"},{"saved":"22222222-2222-2222-2222-222222222222","passes":3})")
                              << 1 << 2 << true;
        QTest::newRow("transition left out is a cut") << one(R"({"template":"party","seconds":8})") << 1 << 1 << true;
        // An entry takes either seconds or passes. The first has both and is dropped, the second
        // stays, which leaves one entry.
        QTest::newRow("seconds and passes")
            << one(R"({"template":"party","seconds":8,"passes":2},{"template":"gold","seconds":5})") << 1 << 1 << false;
        QTest::newRow("no passes") << one(R"({"template":"party","passes":0})") << 1 << 0 << false;
        QTest::newRow("too short") << one(R"({"template":"party","seconds":0.2})") << 1 << 0 << false;
        QTest::newRow("unknown transition")
            << one(R"({"template":"party","seconds":8,"transition":"wipe"})") << 1 << 0 << false;
        QTest::newRow("saved sign not an id") << one(R"({"saved":"party","seconds":8})") << 1 << 0 << false;
        QTest::newRow("both sources") << one(
            R"({"saved":"22222222-2222-2222-2222-222222222222","template":"x","seconds":8})")
                                      << 1 << 0 << false;
        // mid(1) takes the opening bracket off the second text, which joins both into one array.
        // The first playlist is dropped and the second, without entries, is kept.
        QTest::newRow("playlist without id")
            << QByteArray(R"([{"name":"x","entries":[]},)") + one({}).mid(1) << 1 << 0 << false;
        QTest::newRow("not JSON") << QByteArray("[{") << 0 << 0 << false;
        QTest::newRow("not an array") << QByteArray("{}") << 0 << 0 << false;
    }

    void storedPlaylists()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, playlists);
        QFETCH(int, entries);
        QFETCH(bool, complete);
        const PartlyRead<QList<Playlist>> read = PlaylistJson::decodeList(bytes);
        QCOMPARE(read.value.size(), playlists);
        // first() must not be called on an empty list.
        if (playlists > 0)
            QCOMPARE(read.value.first().entries.size(), entries);
        QCOMPARE(read.complete, complete);
        // What was kept has to be written in a form that reads back completely, even when the
        // original bytes did not.
        const PartlyRead<QList<Playlist>> again = PlaylistJson::decodeList(PlaylistJson::encodeList(read.value));
        QVERIFY(again.complete);
        QCOMPARE(again.value, read.value);
    }

    void storedSchedule_data()
    {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<int>("rules");
        QTest::addColumn<bool>("complete");
        const QByteArray id = "\"11111111-1111-1111-1111-111111111111\"";
        // "24:00" is accepted as the end of a range, unlike the hour 25 further down.
        QTest::newRow("good") << R"({"rules":[{"days":["mon","sun"],"from":"09:00","to":"24:00","playlist":)" + id
                + "}],\"default\":" + id
                + "}" << 1 << true;
        QTest::newRow("unknown day") << R"({"rules":[{"days":["funday"],"from":"09:00","to":"10:00","playlist":)" + id
                + "}]}" << 0 << false;
        QTest::newRow("hour out of range")
            << R"({"rules":[{"days":["mon"],"from":"25:00","to":"10:00","playlist":)" + id + "}]}" << 0 << false;
        QTest::newRow("no days") << R"({"rules":[{"days":[],"from":"09:00","to":"10:00","playlist":)" + id + "}]}" << 0
                                 << false;
        // No rule is lost here; the unreadable default alone makes the result incomplete.
        QTest::newRow("default not an id") << QByteArray(R"({"rules":[],"default":"shop"})") << 0 << false;
        QTest::newRow("not an object") << QByteArray("[]") << 0 << false;
    }

    void storedSchedule()
    {
        QFETCH(QByteArray, bytes);
        QFETCH(int, rules);
        QFETCH(bool, complete);
        const PartlyRead<Schedule> read = ScheduleJson::decode(bytes);
        QCOMPARE(read.value.rules.size(), rules);
        QCOMPARE(read.complete, complete);
        const PartlyRead<Schedule> again = ScheduleJson::decode(ScheduleJson::encode(read.value));
        QVERIFY(again.complete);
        QCOMPARE(again.value, read.value);
    }

    // Changes are stored at once and read back by the next launch; what did not read is kept aside first.
    void libraryStoresAndKeepsTheUnreadable()
    {
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("defaults.sqlite"));
        // The negative length makes the entry unreadable. "Old" itself still loads, without
        // entries, and the read counts as incomplete.
        const QByteArray damaged
            = R"([{"id":"11111111-1111-1111-1111-111111111111","name":"Old","entries":[{"template":"x","seconds":-1}]}])";
        QUuid id;
        {
            // This scope ends before the same file is opened again below, so the second library
            // starts from what was stored.
            KeyValueStore store(path);
            QVERIFY(store.setBytes(QString::fromLatin1(PlaylistJson::key), damaged));
            PlaylistLibrary library(store);
            QCOMPARE(library.playlists().size(), 1);
            // Loading alone puts nothing aside. The copy of the original bytes appears with the
            // first change, which is create() below.
            QCOMPARE(store.bytes(QStringLiteral("tavio.playlists.unreadable")), std::nullopt);
            id = library.create(QStringLiteral("  Window "));
            QCOMPARE(library.find(id)->name, QStringLiteral("Window"));
            QCOMPARE(store.bytes(QStringLiteral("tavio.playlists.unreadable")), std::optional<QByteArray>(damaged));
            QVERIFY(library.addEntry(id, templateEntry(QStringLiteral("party"), 5)));
            QVERIFY(library.addEntry(id, templateEntry(QStringLiteral("gold"), 7, true)));
            // A length of 0 is refused.
            QVERIFY(!library.addEntry(id, templateEntry(QStringLiteral("gold"), 0)));
            // Puts gold before party; the order is checked after reopening.
            QVERIFY(library.moveEntry(id, 1, 0));
            Schedule s;
            // 0x7F sets all seven days, and minutes 0 to 600 run from midnight to 10:00.
            s.rules.append({ 0x7F, 0, 600, id });
            s.rules.append({ 0x7F, 600, 700, night }); // names no playlist: left out
            s.fallback = id;
            library.setSchedule(s);
            QCOMPARE(library.schedule().rules.size(), 1);
        }
        KeyValueStore store(path);
        PlaylistLibrary library(store);
        QCOMPARE(library.playlists().size(), 2);
        QCOMPARE(library.find(id)->entries.first().reference, QStringLiteral("gold"));
        QCOMPARE(library.findByName(QStringLiteral("Window")), library.find(id));
        QCOMPARE(library.schedule().fallback, std::optional<QUuid>(id));
        // Removing a playlist also clears the rules and the fallback that name it, so the schedule
        // never points at the removed one.
        QVERIFY(library.remove(id));
        QVERIFY(library.schedule().rules.isEmpty());
        QCOMPARE(library.schedule().fallback, std::nullopt);
    }
};

int main(int argc, char** argv)
{
    // Schedules follow the local wall clock; these rows are written for Berlin's.
    qputenv("TZ", "Europe/Berlin");
    // Makes the C library take up the zone just set. Both steps come before the tests convert any
    // local time.
    tzset();
    QCoreApplication app(argc, argv);
    TestPlaylist test;
    // The number of failed tests becomes the exit code, so a failure makes the process return
    // non-zero.
    return QTest::qExec(&test, argc, argv);
}
#include "tst_playlist.moc"

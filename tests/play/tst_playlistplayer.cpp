#include "keyvaluestore.h"
#include "manualclock.h"
#include "playlistlibrary.h"
#include "playlistplayer.h"
#include "referencetime.h"
#include "shownsign.h"

#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <ctime>

namespace {

PlaylistEntry item(const QString& text, double seconds, bool fade = false, std::optional<int> passes = std::nullopt)
{
    PlaylistEntry e;
    e.source = PlaylistEntry::Source::templated;
    e.reference = text;
    e.seconds = seconds;
    e.passes = passes;
    e.transition = fade ? PlaylistEntry::Transition::fade : PlaylistEntry::Transition::cut;
    return e;
}

// Each entry's look shows its reference as text; "gone" stands for a deleted saved sign. A pass lasts 2.5 s.
std::optional<SignLook> lookOf(const PlaylistEntry& e)
{
    if (e.reference == QLatin1String("gone"))
        return std::nullopt;
    SignLook look = SignLook::defaultLook();
    look.text = e.reference;
    return look;
}

double passSeconds(const SignLook&)
{
    return 2.5;
}

double at(const char* iso)
{
    return ReferenceTime::seconds(QDateTime::fromString(QString::fromLatin1(iso), Qt::ISODate));
}

struct Rig
{
    QTemporaryDir dir;
    KeyValueStore store { dir.filePath(QStringLiteral("defaults.sqlite")) };
    PlaylistLibrary library { store };
    ShownSign shown { nullptr };
    ManualPlayClock clock;
    PlaylistPlayer player { library, shown, clock, lookOf, passSeconds };

    explicit Rig(double start = 790000000)
        : clock(start)
    { }

    QUuid add(const QString& name, const QList<PlaylistEntry>& entries)
    {
        const QUuid id = library.create(name);
        for (const PlaylistEntry& e : entries)
            library.addEntry(id, e);
        return id;
    }

    QString text() const { return shown.look().text; }
};

} // namespace

class TestPlaylistPlayer : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // What is on screen at each moment: seconds, passes, a missing entry skipped, the loop back to the first.
    void order_data()
    {
        QTest::addColumn<qint64>("ms");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("entry");
        QTest::newRow("start") << qint64(0) << "one" << 0;
        QTest::newRow("just before the change") << qint64(2999) << "one" << 0;
        QTest::newRow("at the change: the missing entry skipped") << qint64(3000) << "three" << 2;
        QTest::newRow("two passes of 2.5 s") << qint64(7999) << "three" << 2;
        QTest::newRow("last entry") << qint64(8000) << "four" << 3;
        QTest::newRow("round again") << qint64(9000) << "one" << 0;
        QTest::newRow("a day later, on the cycle") << qint64(86400000) << "one" << 0;
        QTest::newRow("a day and 8 s") << qint64(86408000) << "four" << 3;
    }

    void order()
    {
        QFETCH(qint64, ms);
        QFETCH(QString, text);
        QFETCH(int, entry);
        Rig rig;
        const QUuid id = rig.add(QStringLiteral("Shop"),
            { item(QStringLiteral("one"), 3), item(QStringLiteral("gone"), 4),
                item(QStringLiteral("three"), 1, false, 2), item(QStringLiteral("four"), 1) });
        QVERIFY(rig.player.play(id));
        QVERIFY(rig.shown.playing());
        rig.clock.advanceTo(ms);
        QCOMPARE(rig.text(), text);
        QCOMPARE(rig.player.entry(), entry);
        QCOMPARE(rig.player.timeline().missing(), QList<int> { 1 });
        // One timer waits for the next change, none piles up.
        QCOMPARE(rig.clock.pendingTimers(), std::size_t(1));
    }

    // A fade lays the entry before under the new one and lifts it in steps; a cut changes in one step.
    void fade()
    {
        Rig rig;
        const QUuid id
            = rig.add(QStringLiteral("Shop"), { item(QStringLiteral("one"), 2), item(QStringLiteral("two"), 2, true) });
        QVERIFY(rig.player.play(id));
        QVERIFY(!rig.shown.fading());
        QSignalSpy looks(&rig.shown, &ShownSign::lookChanged);
        rig.clock.advanceTo(2000);
        QCOMPARE(rig.text(), QStringLiteral("two"));
        QCOMPARE(looks.size(), 1);
        QVERIFY(rig.shown.fading());
        QCOMPARE(rig.shown.previousLook().text, QStringLiteral("one"));
        QCOMPARE(rig.shown.fade(), 0.0);
        rig.clock.advanceTo(2300);
        QVERIFY(rig.shown.fading());
        QVERIFY(qAbs(rig.shown.fade() - 0.5) < 0.03);
        rig.clock.advanceTo(2600);
        QVERIFY(!rig.shown.fading());
        QCOMPARE(rig.shown.fade(), 1.0);
        // The fading moved the fade only: the look changed once.
        QCOMPARE(looks.size(), 1);
        // Back to the first entry, which cuts.
        rig.clock.advanceTo(4000);
        QCOMPARE(rig.text(), QStringLiteral("one"));
        QVERIFY(!rig.shown.fading());
    }

    // Nothing to play is refused and leaves the edited look; stopping gives it back.
    void refusedAndStopped()
    {
        Rig rig;
        const QUuid empty = rig.add(QStringLiteral("Empty"), {});
        const QUuid allGone = rig.add(QStringLiteral("Gone"), { item(QStringLiteral("gone"), 5) });
        QVERIFY(!rig.player.play(empty));
        QVERIFY(!rig.player.play(allGone));
        QVERIFY(!rig.player.play(QUuid::createUuid()));
        QVERIFY(!rig.player.playSchedule());
        QVERIFY(!rig.player.playing());
        QVERIFY(!rig.shown.playing());

        const QUuid id = rig.add(QStringLiteral("Shop"), { item(QStringLiteral("one"), 5) });
        QVERIFY(rig.player.play(id));
        QCOMPARE(rig.text(), QStringLiteral("one"));
        rig.player.stop();
        QVERIFY(!rig.shown.playing());
        QCOMPARE(rig.text(), SignLook::defaultLook().text);
        QCOMPARE(rig.clock.pendingTimers(), std::size_t(0));
        QCOMPARE(rig.player.entry(), -1);
    }

    // The playlist is edited while it plays: a deleted entry goes at once, a deleted playlist stops the play.
    void editedWhilePlaying()
    {
        Rig rig;
        const QUuid id
            = rig.add(QStringLiteral("Shop"), { item(QStringLiteral("one"), 5), item(QStringLiteral("two"), 5) });
        QVERIFY(rig.player.play(id));
        rig.clock.advanceTo(6000);
        QCOMPARE(rig.text(), QStringLiteral("two"));
        QVERIFY(rig.library.removeEntry(id, 1));
        QCOMPARE(rig.text(), QStringLiteral("one"));
        QVERIFY(rig.library.remove(id));
        QVERIFY(!rig.player.playing());
        QVERIFY(!rig.shown.playing());
    }

    // By the schedule, on Berlin's wall clock: the playlist switches at the rule's edge, in the same step and from
    // its first entry, across midnight and across the spring change of the clocks.
    void schedule_data()
    {
        QTest::addColumn<double>("start");
        QTest::addColumn<qint64>("edgeMs");
        QTest::addColumn<QString>("before");
        QTest::addColumn<QString>("after");
        // Monday 21 December 2026, 08:59:55 CET; the shop opens at 09:00.
        QTest::newRow("opening") << at("2026-12-21T07:59:55Z") << qint64(5000) << "rest"
                                 << "shop";
        QTest::newRow("closing") << at("2026-12-21T16:29:58Z") << qint64(2000) << "shop"
                                 << "rest";
        // Friday 25 December, 22:00 into Saturday 02:00.
        QTest::newRow("night over midnight ends") << at("2026-12-26T00:59:59Z") << qint64(1000) << "night"
                                                  << "rest";
        // Sunday 29 March 2026: 02:00 CET is 03:00 CEST, so Saturday's night ends and the Sunday rule from 02:30
        // starts at the same instant.
        QTest::newRow("spring forward") << at("2026-03-29T00:59:55Z") << qint64(5000) << "night"
                                        << "shop";
    }

    void schedule()
    {
        QFETCH(double, start);
        QFETCH(qint64, edgeMs);
        QFETCH(QString, before);
        QFETCH(QString, after);
        Rig rig(start);
        // Seven-second entries, so that the edge falls inside an entry, not on its end.
        const QUuid shop
            = rig.add(QStringLiteral("Shop"), { item(QStringLiteral("shop"), 7), item(QStringLiteral("shop 2"), 7) });
        const QUuid night = rig.add(QStringLiteral("Night"), { item(QStringLiteral("night"), 7) });
        const QUuid rest
            = rig.add(QStringLiteral("Rest"), { item(QStringLiteral("rest"), 7), item(QStringLiteral("rest 2"), 7) });
        Schedule s;
        s.rules.append({ 0x1F, 9 * 60, 17 * 60 + 30, shop });
        s.rules.append({ 0x30, 22 * 60, 2 * 60, night });
        s.rules.append({ 0x40, 2 * 60 + 30, 4 * 60, shop });
        s.fallback = rest;
        rig.library.setSchedule(s);

        QVERIFY(rig.player.playSchedule());
        QVERIFY(rig.player.bySchedule());
        QCOMPARE(rig.text(), before);
        QStringList seen;
        connect(&rig.shown, &ShownSign::lookChanged, &rig.shown, [&] { seen.append(rig.text()); });
        QSignalSpy playingChanged(&rig.player, &PlaylistPlayer::playingChanged);
        rig.clock.advanceTo(edgeMs - 1);
        QCOMPARE(rig.text(), before);
        rig.clock.advanceTo(edgeMs);
        QCOMPARE(rig.text(), after);
        // Never the edited look in between, and the play never stopped.
        QVERIFY(!seen.contains(SignLook::defaultLook().text));
        QCOMPARE(playingChanged.size(), 0);
        rig.clock.advanceTo(edgeMs + 7000);
        QCOMPARE(rig.text(), after + QStringLiteral(" 2"));
    }

    // Where the schedule names no playlist the edited look shows, and the next rule takes over at its edge.
    void scheduleWithGaps()
    {
        Rig rig(at("2026-12-21T07:59:59Z"));
        const QUuid shop = rig.add(QStringLiteral("Shop"), { item(QStringLiteral("shop"), 5) });
        Schedule s;
        s.rules.append({ 0x7F, 9 * 60, 10 * 60, shop });
        rig.library.setSchedule(s);
        QVERIFY(rig.player.playSchedule());
        QVERIFY(rig.player.playing());
        QVERIFY(!rig.shown.playing());
        rig.clock.advanceTo(1000);
        QCOMPARE(rig.text(), QStringLiteral("shop"));
        rig.clock.advanceTo(1000 + 3600 * 1000);
        QVERIFY(!rig.shown.playing());
        QVERIFY(rig.player.playing());
    }
};

int main(int argc, char** argv)
{
    qputenv("TZ", "Europe/Berlin");
    tzset();
    QCoreApplication app(argc, argv);
    TestPlaylistPlayer test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_playlistplayer.moc"

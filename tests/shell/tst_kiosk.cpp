/*
 * Starts the app as a child process in kiosk mode and tells which sign it plays from the colour it
 * streams over DDP, a UDP protocol for LED panels. startsPlaying binds a socket, seeds the app's
 * store with a red current sign, a green and a blue saved one, playlists for these two and the
 * panel's address, and only then launches the app. lastFrameColor reduces the received packets to
 * three channel sums, which the test polls until just the expected channel is lit.
 */
#include "appprocess.h"
#include "ledhardwaresettings.h"
#include "playlist.h"
#include "savedcreation.h"
#include "savedcreationjson.h"
#include "schedule.h"

#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

namespace {

// A still sign of four solid blocks in one colour, so that every frame the LED panel gets shows that colour only.
SignLook solid(const SignColor& color)
{
    // Fields not set here keep their defaults, so the test's three signs differ in nothing but
    // textColor.
    SignLook look = SignLook::defaultLook();
    look.text = QStringLiteral("■■■■");
    look.textColor = color;
    look.scroll = false;
    look.glowing = false;
    return look;
}

// The sums of red, green and blue over the last whole DDP frame that arrived; nothing when none did.
std::optional<std::array<int, 3>> lastFrameColor(QUdpSocket& receiver)
{
    QByteArray frame, building;
    while (receiver.hasPendingDatagrams()) {
        QByteArray packet(int(receiver.pendingDatagramSize()), '\0');
        receiver.readDatagram(packet.data(), packet.size());
        // Bytes 4 to 7 of the DDP header hold the payload's offset in the frame, high byte first.
        // Offset 0 starts a new frame, so whatever was left of an unfinished one is dropped.
        if (qFromBigEndian<quint32>(packet.constData() + 4) == 0)
            building.clear();
        // The pixel data follows a ten-byte header. At 16 by 8 pixels of three bytes, a whole
        // frame adds up to 384 bytes here.
        building.append(packet.mid(10));
        // The lowest flag bit is DDP's push, set on the last packet of a frame. Only then does
        // building count as whole; a frame still arriving is never reported.
        if (packet[0] & 0x01)
            frame = building;
    }
    if (frame.isEmpty())
        return std::nullopt;
    std::array<int, 3> sums { 0, 0, 0 };
    for (int i = 0; i + 2 < frame.size(); i += 3) {
        // The cast to quint8 matters where char is signed: a full channel, 0xFF, would otherwise
        // add -1 instead of 255.
        for (int c = 0; c < 3; ++c)
            sums[c] += quint8(frame[i + c]);
    }
    return sums;
}

} // namespace

// The real app started as a kiosk: it plays at once, with no editor, and what plays shows on an LED panel that
// streams only while a sign plays, here a socket of the test's own on loopback.
class TestKiosk : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void startsPlaying_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<bool>("schedule");
        // Which colour plays: 0 red (the current sign), 1 green (the named playlist), 2 blue (the schedule's).
        QTest::addColumn<int>("channel");
        QTest::newRow("the current sign") << QStringList { QStringLiteral("--kiosk") } << false << 0;
        QTest::newRow("a named playlist")
            << QStringList { QStringLiteral("--kiosk"), QStringLiteral("--playlist"), QStringLiteral("Window") }
            << false << 1;
        QTest::newRow("an unknown playlist: the current sign")
            << QStringList { QStringLiteral("--kiosk"), QStringLiteral("--playlist"), QStringLiteral("Nope") } << false
            << 0;
        // The arguments match the green row; only the stored schedule differs, so blue shows that
        // it wins over --playlist.
        QTest::newRow("the schedule before the playlist")
            << QStringList { QStringLiteral("--kiosk"), QStringLiteral("--playlist"), QStringLiteral("Window") } << true
            << 2;
        QTest::newRow("a screen that is not there: the primary")
            << QStringList { QStringLiteral("--kiosk"), QStringLiteral("--screen"), QStringLiteral("7") } << false << 0;
    }

    void startsPlaying()
    {
        QFETCH(QStringList, arguments);
        QFETCH(bool, schedule);
        QFETCH(int, channel);
        QUdpSocket receiver;
        // Port 0 lets the system pick a free port. This has to come before the LED settings are
        // written, because their URL carries the port chosen.
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        AppProcesses apps;
        QDir().mkpath(apps.dataFolder());
        {
            // The enclosing block ends before the app is launched, so this store object is gone by
            // the time the app opens the same file.
            KeyValueStore store(apps.dataFolder() + QStringLiteral("/defaults.sqlite"));
            QVERIFY(
                store.setBytes(QLatin1String(SignDocument::lookKey), *LookJson::encodeBytes(solid({ 1, 0, 0, 1 }))));
            const SavedCreation green = SavedCreation::make(solid({ 0, 1, 0, 1 }), QStringLiteral("Green"));
            const SavedCreation blue = SavedCreation::make(solid({ 0, 0, 1, 1 }), QStringLiteral("Blue"));
            QVERIFY(
                store.setBytes(QLatin1String(SignDocument::savedKey), *SavedCreationJson::encodeList({ green, blue })));
            const auto playlistOf = [](const QString& name, const SavedCreation& creation) {
                PlaylistEntry entry;
                entry.reference = creation.id.toString(QUuid::WithoutBraces);
                return Playlist { QUuid::createUuid(), name, { entry } };
            };
            const Playlist window = playlistOf(QStringLiteral("Window"), green);
            const Playlist night = playlistOf(QStringLiteral("Always"), blue);
            // Both playlists are stored for every row, so the unknown name fails to match although
            // playlists exist, and blue plays only if the schedule picks it.
            QVERIFY(store.setBytes(QLatin1String(PlaylistJson::key), PlaylistJson::encodeList({ window, night })));
            if (schedule) {
                Schedule s;
                s.fallback = night.id;
                QVERIFY(store.setBytes(QLatin1String(ScheduleJson::key), ScheduleJson::encode(s)));
            }
            LedHardwareSettings led;
            led.enabled = true;
            led.url = QStringLiteral("ddp://127.0.0.1:%1").arg(receiver.localPort());
            led.layout.size = QSize(16, 8);
            led.layout.brightness = 1;
            QVERIFY(store.setBytes(QLatin1String(LedHardwareSettings::key), led.toJson()));
        }

        QProcess* kiosk = apps.start(arguments);
        std::optional<std::array<int, 3>> color;
        // Each call drains the socket but keeps the last colour seen, so a poll that finds no new
        // frame still has something to judge. It holds when the expected channel is above zero and
        // the other two are exactly zero: for channel 1, sums such as {0, 32640, 0} pass and {5,
        // 32640, 0} do not.
        const auto only = [&] {
            if (auto next = lastFrameColor(receiver))
                color = next;
            if (!color)
                return false;
            for (int c = 0; c < 3; ++c) {
                if (((*color)[c] > 0) != (c == channel))
                    return false;
            }
            return true;
        };
        // Polling tolerates dark or differently coloured frames during start-up; only the latest
        // whole frame has to match in the end.
        QTRY_VERIFY_WITH_TIMEOUT(only(), 30000);
        QCOMPARE(kiosk->state(), QProcess::Running);
        // The edited sign is left as it was.
        QCOMPARE(apps.storedText(), QStringLiteral("■■■■"));
    }

    void badScreenNumber()
    {
        AppProcesses apps;
        QProcess* kiosk = apps.start({ QStringLiteral("--kiosk"), QStringLiteral("--screen"), QStringLiteral("left") });
        QVERIFY(kiosk->waitForFinished(30000));
        QCOMPARE(kiosk->exitCode(), 2);
        // --playlist without --kiosk is refused with the same exit code as a screen that is not a
        // number, whereas the number 7 of a missing screen still plays.
        QProcess* stray = apps.start({ QStringLiteral("--playlist"), QStringLiteral("Window") });
        QVERIFY(stray->waitForFinished(30000));
        QCOMPARE(stray->exitCode(), 2);
    }
};

QTEST_GUILESS_MAIN(TestKiosk)
#include "tst_kiosk.moc"

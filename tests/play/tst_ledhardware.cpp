/*
 * Checks LED output from end to end by listening on a local UDP socket and decoding the DDP
 * packets that LedHardware sends. The tests build a Launch on a temporary folder, set up the
 * hardware through its setters and then switch the sign on or off through the settings. Frames
 * come from the event loop, so the colour checks poll with QTRY macros and keep the newest frame
 * between tries, while state such as isSending() and problem() is checked right after a call. The
 * rest covers the JSON form, reloading from the same folder, and the instance handed to QML.
 */
#include "ledhardware.h"
#include "qmlinstances.h"
#include "shownsign.h"
#include "testlaunch.h"

#include <QQmlEngine>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

// The stored LED setting and the stream that follows the sign while it shows.
class TestLedHardware : public QObject
{
    Q_OBJECT

    // The last whole DDP frame that arrived, or nothing new.
    static QByteArray lastFrame(QUdpSocket& receiver)
    {
        // Both buffers are local, so packets are joined only within one call. If several frames
        // are waiting, the newest finished one wins; an empty result means that no frame ended
        // since the last call.
        QByteArray frame, building;
        while (receiver.hasPendingDatagrams()) {
            QByteArray packet(int(receiver.pendingDatagramSize()), '\0');
            receiver.readDatagram(packet.data(), packet.size());
            // A DDP header is 10 bytes, with the data offset big-endian in bytes 4 to 7. Offset
            // zero is the start of the picture, so leftovers of an unfinished frame are dropped
            // here.
            if (qFromBigEndian<quint32>(packet.constData() + 4) == 0)
                building.clear();
            building.append(packet.mid(10));
            // The lowest flag bit is DDP's push mark, set on the packet that completes a frame.
            // Until it is seen, the bytes gathered so far are not reported.
            if (packet[0] & 0x01)
                frame = building;
        }
        return frame;
    }

private Q_SLOTS:
    void storedForm_data()
    {
        QTest::addColumn<QByteArray>("json");
        QTest::addColumn<bool>("readable");
        QTest::newRow("empty object: defaults") << QByteArray("{}") << true;
        // The address has a query but no host, so reading the setting must not depend on a
        // complete target.
        QTest::newRow("all members") << QByteArray(
            "{\"enabled\":true,\"url\":\"e131://"
            "?universe=2\",\"width\":64,\"height\":32,\"start\":\"bottom-right\",\"serpentine\":true,\"rotation\":90,"
            "\"colorOrder\":\"GRB\",\"gamma\":2.8,\"brightness\":0.3}")
                                     << true;
        QTest::newRow("not an object") << QByteArray("[1]") << false;
        QTest::newRow("not JSON") << QByteArray("{") << false;
        QTest::newRow("wrong type") << QByteArray("{\"width\":\"wide\"}") << false;
        QTest::newRow("unknown corner") << QByteArray("{\"start\":\"middle\"}") << false;
        // The text is valid JSON grammar, but a double ends near 1.8e308, so the value has no
        // finite form and the whole setting is refused.
        QTest::newRow("number beyond double range") << QByteArray("{\"gamma\":1e400}") << false;
    }
    void storedForm()
    {
        QFETCH(QByteArray, json);
        QFETCH(bool, readable);
        const auto read = LedHardwareSettings::fromJson(json);
        QCOMPARE(bool(read), readable);
        // Writing and reading again must give an equal value, also for the defaults that an empty
        // object yields.
        if (read)
            QCOMPARE(LedHardwareSettings::fromJson(read->toJson()), read);
    }

    void streamsWhileTheSignShows()
    {
        QTemporaryDir dir;
        QUdpSocket receiver;
        // Port 0 lets the system pick a free port. The socket outlives the inner block, so
        // localPort() still gives the same number when the stored address is compared at the end.
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        {
            // The block ends this launch and its hardware before a second launch opens the same
            // folder.
            Launch app(dir.path());
            SignLook still = app.document->look();
            still.scroll = false; // in view at every frame
            app.document->setLook(still);
            LedHardware hardware(*app.store, *app.settings);
            hardware.setUrl(QStringLiteral("ddp://127.0.0.1:%1").arg(receiver.localPort()));
            hardware.setWidth(16);
            hardware.setHeight(8);
            hardware.setBrightness(1);
            hardware.setEnabled(true);
            QVERIFY(!hardware.isSending()); // only while a sign shows
            // An empty problem shows that the setting itself is valid, so only the hidden sign
            // holds the stream back.
            QCOMPARE(hardware.problem(), QString());

            app.settings->setIsShowingSign(true);
            QVERIFY(hardware.isSending());
            QByteArray amber;
            // Many polls find no new packet, so the last frame is kept in amber instead of being
            // overwritten with nothing. A full frame is 16 * 8 LEDs of 3 bytes, 384 in all, and at
            // least one byte must be lit.
            const auto lit = [&] {
                const QByteArray frame = lastFrame(receiver);
                if (!frame.isEmpty())
                    amber = frame;
                return amber.size() == 16 * 8 * 3 && amber.count('\0') < amber.size();
            };
            QTRY_VERIFY_WITH_TIMEOUT(lit(), 10000);

            // The look is read at every frame: a green sign arrives green.
            SignLook look = app.document->look();
            look.text = QStringLiteral("■■■■");
            look.textColor = SignColor { 0, 1, 0, 1 };
            look.scroll = false;
            look.glowing = false;
            app.document->setLook(look);
            QByteArray frame;
            // Frames of the earlier amber look may still be queued, so this is retried until a
            // frame has green and no red. The cast to quint8 matters where char is signed: 255
            // would otherwise add -1 to the sum.
            const auto onlyGreen = [&] {
                if (const QByteArray next = lastFrame(receiver); !next.isEmpty())
                    frame = next;
                int red = 0, green = 0;
                for (int i = 0; i + 2 < frame.size(); i += 3) {
                    red += quint8(frame[i]);
                    green += quint8(frame[i + 1]);
                }
                return !frame.isEmpty() && green > 0 && red == 0;
            };
            QTRY_VERIFY(onlyGreen());

            app.settings->setIsShowingSign(false);
            QVERIFY(!hardware.isSending());
            // Sending has already stopped, yet the panel must be left dark rather than frozen on
            // the last picture. The variable still holds a green frame at first, so only a newly
            // received black one can match.
            const auto black = [&] {
                if (const QByteArray next = lastFrame(receiver); !next.isEmpty())
                    frame = next;
                return frame == QByteArray(16 * 8 * 3, '\0');
            };
            QTRY_VERIFY(black());
        }
        // Kept across launches.
        Launch again(dir.path());
        // No setter is called on this instance: the values it reports come from what the first
        // launch stored.
        LedHardware hardware(*again.store, *again.settings);
        QVERIFY(hardware.enabled());
        QCOMPARE(hardware.width(), 16);
        QCOMPARE(hardware.url(), QStringLiteral("ddp://127.0.0.1:%1").arg(receiver.localPort()));
    }

    // While a playlist plays the panel shows its entry, not the edited look, which the playlist leaves alone.
    void followsThePlaylistEntry()
    {
        QTemporaryDir dir;
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        Launch app(dir.path());
        SignLook edited = app.document->look();
        // The edited look is red and the entry below is green, otherwise equal. A panel that
        // followed the wrong look would therefore show red and never meet the check.
        edited.text = QStringLiteral("■■■■");
        edited.textColor = SignColor { 1, 0, 0, 1 };
        edited.scroll = false;
        edited.glowing = false;
        app.document->setLook(edited);
        ShownSign shown(app.settings.get());
        LedHardware hardware(*app.store, *app.settings);
        // Connects the hardware to the sign that playlists drive. The ShownSign is declared first,
        // so it is destroyed after the hardware that was given its pointer.
        hardware.setShown(&shown);
        hardware.setUrl(QStringLiteral("ddp://127.0.0.1:%1").arg(receiver.localPort()));
        hardware.setWidth(16);
        hardware.setHeight(8);
        hardware.setBrightness(1);
        hardware.setEnabled(true);
        SignLook entry = edited;
        entry.textColor = SignColor { 0, 1, 0, 1 };
        shown.showEntry(entry);
        app.settings->setIsShowingSign(true);
        QByteArray frame;
        const auto onlyGreen = [&] {
            if (const QByteArray next = lastFrame(receiver); !next.isEmpty())
                frame = next;
            int red = 0, green = 0;
            for (int i = 0; i + 2 < frame.size(); i += 3) {
                red += quint8(frame[i]);
                green += quint8(frame[i + 1]);
            }
            return !frame.isEmpty() && green > 0 && red == 0;
        };
        QTRY_VERIFY_WITH_TIMEOUT(onlyGreen(), 10000);
        QCOMPARE(app.document->look(), edited);
        app.settings->setIsShowingSign(false);
    }

    void badSettingsNeverSend()
    {
        QTemporaryDir dir;
        Launch app(dir.path());
        LedHardware hardware(*app.store, *app.settings);
        hardware.setEnabled(true);
        hardware.setUrl(QStringLiteral("dmx://x"));
        QVERIFY(hardware.problem().contains(QStringLiteral("unknown protocol")));
        app.settings->setIsShowingSign(true);
        QVERIFY(!hardware.isSending());
        // The sign is already showing, so a good address alone could start the stream here. The
        // zero width then has to keep it stopped.
        hardware.setUrl(QStringLiteral("ddp://127.0.0.1"));
        hardware.setWidth(0);
        QVERIFY(hardware.problem().contains(QStringLiteral("at least one LED")));
        QVERIFY(!hardware.isSending());
    }

    // What the LED panel binds to: the program's one instance on each engine it was provided on; a screen shown
    // on an engine without one gets a setting that keeps nothing.
    void qmlSingletonIsTheProvidedInstance()
    {
        QTemporaryDir dir;
        Launch app(dir.path());
        LedHardware hardware(*app.store, *app.settings);
        QQmlEngine engine;
        QmlInstances::provide(engine, hardware);
        // Asking twice must give the same object, not a fresh one per call.
        QCOMPARE(LedHardware::create(&engine, &engine), &hardware);
        QCOMPARE(LedHardware::create(&engine, &engine), &hardware);
        // The instance lives on the stack, so the engine must not own it: a garbage collection
        // would delete it a second time.
        QCOMPARE(QJSEngine::objectOwnership(&hardware), QJSEngine::CppOwnership);

        QQmlEngine alone;
        // Here create() makes a new object that the test must delete. It is declared after its
        // engine and so goes first.
        std::unique_ptr<LedHardware> inert(LedHardware::create(&alone, &alone));
        QVERIFY(inert && inert.get() != &hardware);
        inert->setEnabled(true);
        QVERIFY(!app.store->contains(QString::fromLatin1(LedHardwareSettings::key)));
    }
};

QTEST_MAIN(TestLedHardware)
#include "tst_ledhardware.moc"

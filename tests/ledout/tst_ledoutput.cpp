/*
 * Runs LedOutput and LedDestination against UDP sockets on loopback and checks the bytes, counters
 * and signals that come out. A typical sending test binds a receiver to a free port, puts that
 * port into a destination URL, starts the output with a function that returns a picture, and reads
 * the datagrams back. Waits go through QTRY macros or QSignalSpy, which keep the event loop
 * running while time passes. The table tests pair a _data slot with the slot that fetches its
 * rows, and cover URL parsing, universe ranges and frame rate caps.
 */
#include "ledoutput.h"
#include "ledpackets.h"
#include "signlook.h"

#include <QSignalSpy>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

#include <memory>

namespace {

// Takes only what is already queued and never waits, so callers poll it or wait for a datagram
// first. With several packets, senderPort ends up holding the port of the last one; with none, it
// is left untouched.
QList<QByteArray> drain(QUdpSocket& receiver, quint16* senderPort = nullptr)
{
    QList<QByteArray> packets;
    while (receiver.hasPendingDatagrams()) {
        QByteArray packet(int(receiver.pendingDatagramSize()), '\0');
        quint16 port = 0;
        receiver.readDatagram(packet.data(), packet.size(), nullptr, &port);
        if (senderPort)
            *senderPort = port;
        packets.append(packet);
    }
    return packets;
}

// Sets the size alone, so the tests using it run with the default wiring and colour order.
LedLayout matrix(int w, int h)
{
    LedLayout layout;
    layout.size = QSize(w, h);
    return layout;
}

} // namespace

// A real sign sent over DDP to a receiver on loopback, read back packet by packet.
class TestLedOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ddpFramesArriveWhole()
    {
        QUdpSocket receiver;
        // Binding to port 0 lets the system choose a free port, which localPort() then reports for
        // the URL.
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        LedLayout layout;
        layout.size = QSize(40, 16); // 640 LEDs: two DDP packets a frame
        layout.serpentine = true;
        LedDestination destination
            = LedDestination::fromUrl(QStringLiteral("ddp://127.0.0.1:%1").arg(receiver.localPort())).value();

        LEDRenderer renderer { SignLook::defaultLook(), {}, {} };
        QImage picture = matrixPicture(renderer, layout, 1000.25);
        QCOMPARE(picture.size(), QSize(40, 16));
        // The bytes to expect on the wire come from the same layout that the output is given, so
        // serpentine wiring is part of the comparison.
        const QByteArray expected = layout.channels(picture);
        QVERIFY(expected.count('\0') < expected.size()); // something is lit

        LedOutput output(layout, destination);
        // The same picture is returned whatever the time, so each frame before the stop carries
        // the same bytes and any complete one can be compared.
        output.start([&](double) { return picture; }, 40);
        QByteArray frame;
        int pushes = 0;
        QTRY_VERIFY_WITH_TIMEOUT(
            [&] {
                while (receiver.hasPendingDatagrams()) {
                    QByteArray packet(int(receiver.pendingDatagramSize()), '\0');
                    receiver.readDatagram(packet.data(), packet.size());
                    // A DDP header takes 10 bytes here: the data offset is a big-endian 32-bit
                    // number at byte 4, the data length a 16-bit number at byte 8, and the
                    // channels follow.
                    const quint32 offset = qFromBigEndian<quint32>(packet.constData() + 4);
                    const int length = qFromBigEndian<quint16>(packet.constData() + 8);
                    if (offset == 0)
                        frame.clear();
                    // Data is appended only where it continues what has been gathered. If the
                    // packet at offset 0 is missed, the one at 1440 does not extend the frame
                    // wrongly, and the next offset 0 starts afresh.
                    if (quint32(frame.size()) == offset)
                        frame.append(packet.mid(10, length));
                    // The lowest bit of the first byte is DDP's push flag, which marks the last
                    // packet of a frame, so this counts finished frames.
                    if (packet[0] & 0x01)
                        ++pushes;
                }
                // The queue may run dry between the two packets of a frame; the comparison then
                // fails and the macro polls again until a whole frame is in.
                return pushes >= 2 && frame == expected;
            }(),
            5000);

        output.stop();
        QVERIFY(!output.isRunning());
        QTRY_VERIFY(receiver.hasPendingDatagrams());
        // Frames sent before the stop may still be queued, so everything is read and only the
        // final packet is kept.
        QByteArray last;
        while (receiver.hasPendingDatagrams()) {
            QByteArray packet(int(receiver.pendingDatagramSize()), '\0');
            receiver.readDatagram(packet.data(), packet.size());
            last = packet;
        }
        // 640 LEDs take 1920 bytes. The first packet carries 1440, which leaves 480 zero bytes for
        // the second.
        QCOMPARE(last.mid(10), QByteArray(640 * 3 - 1440, '\0')); // the black frame ends it
        // Two pushed frames of two packets each were seen above, which makes four the least
        // possible count.
        QVERIFY(output.packetsSent() >= 4);
    }

    // Each row holds a URL that must be refused and a part of the message that must say why. The
    // ranges are probed just outside their ends, such as port 65536 and Art-Net universe 32768.
    void destinationsNameWhatIsWrong_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("message");
        QTest::addRow("port 0") << "ddp://127.0.0.1:0"
                                << "port 0 is out of range";
        QTest::addRow("port past 65535") << "ddp://127.0.0.1:65536"
                                         << "port 65536 is out of range";
        QTest::addRow("port not a number") << "artnet://127.0.0.1:x1"
                                           << "port 'x1' is not a number";
        QTest::addRow("port of an IPv6 address") << "ddp://[::1]:0"
                                                 << "port 0 is out of range";
        QTest::addRow("misspelt key") << "e131://127.0.0.1?univers=2"
                                      << "unknown key 'univers'";
        QTest::addRow("universe for DDP") << "ddp://127.0.0.1?universe=2"
                                          << "unknown key 'universe'";
        QTest::addRow("E1.31 universe 0") << "e131://127.0.0.1?universe=0"
                                          << "from 1 to 63999";
        QTest::addRow("Art-Net universe past 15 bits") << "artnet://127.0.0.1?universe=32768"
                                                       << "from 0 to 32767";
        QTest::addRow("no host") << "ddp://:4048"
                                 << "host is missing";
    }
    void destinationsNameWhatIsWrong()
    {
        QFETCH(QString, url);
        QFETCH(QString, message);
        const auto parsed = LedDestination::fromUrl(url);
        QVERIFY(!parsed);
        QVERIFY2(parsed.error().contains(message), qPrintable(parsed.error()));
    }

    // The counterpart of the refused URLs: rows without a port or universe pin down the defaults,
    // which differ by protocol. DDP rows expect universe 1 although their URLs name none, while
    // Art-Net starts at 0.
    void destinationsThatRead_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<quint16>("port");
        QTest::addColumn<int>("universe");
        QTest::addRow("DDP's own port") << "ddp://127.0.0.1" << quint16(4048) << 1;
        QTest::addRow("highest port") << "ddp://127.0.0.1:65535" << quint16(65535) << 1;
        QTest::addRow("IPv6 with port") << "ddp://[::1]:4049" << quint16(4049) << 1;
        // An empty host is accepted for E1.31, whereas the DDP row without a host above must fail.
        QTest::addRow("E1.31 multicast") << "e131://?universe=7" << quint16(5568) << 7;
        QTest::addRow("Art-Net lowest") << "artnet://127.0.0.1" << quint16(6454) << 0;
    }
    void destinationsThatRead()
    {
        QFETCH(QString, url);
        QFETCH(quint16, port);
        QFETCH(int, universe);
        const auto parsed = LedDestination::fromUrl(url);
        if (!parsed)
            QFAIL(qPrintable(parsed.error()));
        QCOMPARE(parsed->port, port);
        QCOMPARE(parsed->universe, universe);
    }

    // Every universe a matrix takes must exist in its protocol: a 32x8 matrix takes two.
    void universesOfTheWholeMatrixAreChecked_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("problem");
        QTest::addRow("E1.31 last two") << "e131://127.0.0.1?universe=63998" << QSize(32, 8) << QString();
        QTest::addRow("E1.31 one past the end")
            << "e131://127.0.0.1?universe=63999" << QSize(32, 8) << "63999 to 64000";
        // 10x17 is 170 LEDs or 510 channels, exactly one full universe, so 63999 is still enough.
        // A 32x8 matrix has 768 channels and spills into 64000.
        QTest::addRow("E1.31 one universe at the end")
            << "e131://127.0.0.1?universe=63999" << QSize(10, 17) << QString();
        QTest::addRow("Art-Net last two") << "artnet://127.0.0.1?universe=32766" << QSize(32, 8) << QString();
        QTest::addRow("Art-Net wrapping to 0")
            << "artnet://127.0.0.1?universe=32767" << QSize(32, 8) << "32767 to 32768";
        QTest::addRow("DDP has no universes") << "ddp://127.0.0.1" << QSize(256, 256) << QString();
    }
    void universesOfTheWholeMatrixAreChecked()
    {
        QFETCH(QString, url);
        QFETCH(QSize, size);
        QFETCH(QString, problem);
        const auto found = LedDestination::fromUrl(url).value().problemWith(matrix(size.width(), size.height()));
        // An empty problem column means that no complaint may be returned at all, so a needless
        // refusal fails the test as well.
        QCOMPARE(found.has_value(), !problem.isEmpty());
        if (found)
            QVERIFY2(found->contains(problem), qPrintable(*found));
    }

    void frameRateIsCapped_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QSize>("size");
        QTest::addColumn<double>("cap");
        QTest::addRow("DDP small") << "ddp://127.0.0.1" << QSize(64, 32) << 120.0;
        QTest::addRow("DDP 128x64: 18 packets a frame") << "ddp://127.0.0.1" << QSize(128, 64) << 120.0;
        // 256x256 LEDs are 196608 bytes, or 137 packets of up to 1440. At 29 frames that makes
        // 3973 packets a second; the 386 universes of the last row make 3860 at 10 frames.
        QTest::addRow("DDP 256x256: 137 packets a frame") << "ddp://127.0.0.1" << QSize(256, 256) << 29.0;
        QTest::addRow("E1.31 DMX refresh") << "e131://127.0.0.1" << QSize(32, 8) << 44.0;
        QTest::addRow("Art-Net 128x64: 49 universes") << "artnet://127.0.0.1" << QSize(128, 64) << 44.0;
        QTest::addRow("E1.31 256x256: 386 universes") << "e131://127.0.0.1" << QSize(256, 256) << 10.0;
    }
    void frameRateIsCapped()
    {
        QFETCH(QString, url);
        QFETCH(QSize, size);
        QFETCH(double, cap);
        const LedDestination destination = LedDestination::fromUrl(url).value();
        QCOMPARE(destination.maxFramesPerSecond(matrix(size.width(), size.height())), cap);
        LedOutput output(matrix(size.width(), size.height()), destination);
        // Asks for far more than any row allows, so the rate reported after start() must be the
        // cap itself. The pixels do not matter here.
        output.start([&](double) { return QImage(size, QImage::Format_RGB32); }, 1000);
        QCOMPARE(output.framesPerSecond(), cap);
        output.stop();
    }

    // Sends the system refuses (here: to port 0) are said once, a few seconds on, and end a run that never sent.
    void failingSendsAreReportedOnce()
    {
        // The fields are filled in directly because fromUrl() refuses port 0.
        LedDestination destination;
        destination.host = QStringLiteral("127.0.0.1");
        destination.port = 0;
        LedOutput output(matrix(16, 8), destination);
        double now = 1000;
        // The clock reads now by reference, so the test moves time forward by changing the
        // variable instead of waiting.
        output.setClock([&] { return now; });
        QSignalSpy failed(&output, &LedOutput::failed);
        QSignalSpy unreachable(&output, &LedOutput::unreachable);
        QImage black(16, 8, QImage::Format_RGB32);
        black.fill(Qt::black);
        output.start([&](double) { return black; }, 1);
        QVERIFY(output.isRunning());
        // Ticks are called by hand, in half-second steps that stay short of the limit, and no
        // failure may be reported yet. The next tick lands exactly on the limit.
        for (; now < 1000 + LedOutput::unreachableSeconds - 0.5; now += 0.5)
            output.tick();
        QCOMPARE(failed.size(), 0);
        now = 1000 + LedOutput::unreachableSeconds;
        output.tick();
        QCOMPARE(failed.size(), 1);
        QVERIFY2(failed.first().first().toString().contains(QStringLiteral("127.0.0.1 port 0 cannot be reached")),
            qPrintable(failed.first().first().toString()));
        QVERIFY(!output.isRunning());
        // The run has ended, so a later tick must neither repeat the failure nor send anything.
        now += 10;
        output.tick();
        QCOMPARE(failed.size(), 1);
        QCOMPARE(unreachable.size(), 0);
        QCOMPARE(output.packetsSent(), 0);
    }

    // Stopping an E1.31 stream: a black frame, then three packets per universe marked Stream_Terminated.
    void e131StopTerminatesTheStream()
    {
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        const LedLayout layout = matrix(32, 8); // two universes
        LedOutput output(layout,
            LedDestination::fromUrl(QStringLiteral("e131://127.0.0.1:%1?universe=5").arg(receiver.localPort()))
                .value());
        QImage lit(32, 8, QImage::Format_RGB32);
        lit.fill(Qt::white);
        output.start([&](double) { return lit; }, 40);
        QTRY_VERIFY(output.framesSent() >= 2);
        output.stop();
        QList<QByteArray> packets;
        // Each poll first adds what has arrived, then compares the total with the two packets that
        // each counted frame takes.
        QTRY_VERIFY((packets += drain(receiver), packets.size() >= 2 * (output.framesSent())));
        // Equality shows that framesSent() also counts the black frame and the three terminating
        // rounds, since their packets are in the list too.
        QCOMPARE(packets.size(), 2 * int(output.framesSent()));
        // The last eight packets are four rounds over two universes: one black round, then three
        // marked as terminated.
        const QList<QByteArray> last = packets.mid(packets.size() - 8);
        for (int i = 0; i < 8; ++i) {
            const QByteArray& packet = last[i];
            // The universe number sits at byte 113 and alternates 5, 6, 5, 6.
            QCOMPARE(int(qFromBigEndian<quint16>(packet.constData() + 113)), 5 + i % 2);
            const bool terminated = i >= 2;
            QCOMPARE(bool(quint8(packet[112]) & LedPackets::e131StreamTerminated), terminated);
            // Channel data starts at byte 126. The 768 channels split into 510 and 258, and the
            // terminating packets keep these sizes.
            QCOMPARE(packet.mid(126), QByteArray(i % 2 == 0 ? 510 : 258, '\0'));
            // Both universes of a round share a sequence number, and the next round has one more.
            // The outer cast lets 255 be followed by 0.
            if (i > 0)
                QCOMPARE(quint8(packet[111]), quint8(quint8(last[i - 1][111]) + (i % 2 == 0 ? 1 : 0)));
        }
        for (const QByteArray& packet : packets.mid(0, packets.size() - 8))
            QCOMPARE(quint8(packet[112]), quint8(0));
    }

    // A name is looked up away from the caller's thread (nothing arrives before the event loop runs); an output
    // destroyed before its answer hears nothing of it.
    void namesResolveAwayFromTheCallersThread()
    {
        const LedDestination destination = LedDestination::fromUrl(QStringLiteral("ddp://localhost:9")).value();
        const auto black = [](double) { return QImage(8, 8, QImage::Format_RGB32); };
        auto gone = std::make_unique<LedOutput>(matrix(8, 8), destination);
        gone->start(black, 10);
        // Destroyed while its lookup may still be pending. The event loop that runs in
        // sending.wait() below would deliver a late answer.
        gone.reset();
        LedOutput output(matrix(8, 8), destination);
        QSignalSpy sending(&output, &LedOutput::sending);
        QSignalSpy failed(&output, &LedOutput::failed);
        output.start(black, 10);
        QCOMPARE(sending.size(), 0);
        QVERIFY(sending.wait(10000));
        QCOMPARE(failed.size(), 0);
        const QString address = sending.first().first().toString();
        // Which loopback address localhost gives first depends on the system's resolver, so both
        // are accepted.
        QVERIFY2(address == QStringLiteral("127.0.0.1") || address == QStringLiteral("::1"), qPrintable(address));
        QVERIFY(output.isRunning());
        output.stop();
    }

    // Art-Net leaves from its own port when nothing else on the machine holds it.
    void artNetLeavesFromItsOwnPort()
    {
        {
            // The probe's scope closes its socket before the output needs the port.
            // DontShareAddress makes the bind fail if another socket holds the port.
            QUdpSocket probe;
            if (!probe.bind(QHostAddress::AnyIPv4, LedPackets::artNetPort, QAbstractSocket::DontShareAddress))
                QSKIP("port 6454 is taken here");
        }
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        LedOutput output(matrix(8, 8),
            LedDestination::fromUrl(QStringLiteral("artnet://127.0.0.1:%1").arg(receiver.localPort())).value());
        output.start([](double) { return QImage(8, 8, QImage::Format_RGB32); }, 40);
        QTRY_VERIFY(receiver.hasPendingDatagrams());
        quint16 from = 0;
        QVERIFY(!drain(receiver, &from).isEmpty());
        // The receiver listens on another port, so 6454 can only have come from the sending side.
        QCOMPARE(from, LedPackets::artNetPort);
        output.stop();
    }
};

QTEST_MAIN(TestLedOutput)
#include "tst_ledoutput.moc"

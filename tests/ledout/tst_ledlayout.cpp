/*
 * Checks how a picture becomes LED data, without opening a socket. LedLayout is tested for the
 * pixel each LED shows, the channel bytes made from a picture and the settings it refuses, and
 * LedDestination for reading protocol, host, port and universe from a URL. The packet builders are
 * compared byte by byte, and framePackets is tested for cutting one frame into several packets.
 * Each test builds its own objects, so they can run in any order.
 */
#include "ledlayout.h"
#include "ledoutput.h"
#include "ledpackets.h"

#include <QTest>
#include <QtEndian>

// Wiring, colour handling and the three protocols' packets, field by field against the published layouts.
class TestLedLayout : public QObject
{
    Q_OBJECT

    static quint16 be16(const QByteArray& b, int at) { return qFromBigEndian<quint16>(b.constData() + at); }
    // Works at any offset, as the bytes are read through a plain pointer that need not be aligned.
    // The caller makes sure that the packet reaches far enough.
    static quint32 be32(const QByteArray& b, int at) { return qFromBigEndian<quint32>(b.constData() + at); }

private Q_SLOTS:
    void wiring_data()
    {
        QTest::addColumn<int>("start");
        QTest::addColumn<bool>("serpentine");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<QList<QPoint>>("pixels");
        // A 3 x 2 matrix; the pixels of LEDs 0..5 in wiring order.
        using C = LedLayout::Corner;
        QTest::newRow("rows from top left") << int(
            C::topLeft) << false << 0 << QList<QPoint> { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 0, 1 }, { 1, 1 }, { 2, 1 } };
        // The second row runs backwards, so LED 3 sits right below LED 2: (2, 0) is followed by
        // (2, 1).
        QTest::newRow("serpentine") << int(C::topLeft) << true << 0
                                    << QList<QPoint> { { 0, 0 }, { 1, 0 }, { 2, 0 }, { 2, 1 }, { 1, 1 }, { 0, 1 } };
        QTest::newRow("from top right") << int(C::topRight) << false << 0
                                        << QList<QPoint> { { 2, 0 }, { 1, 0 }, { 0, 0 }, { 2, 1 }, { 1, 1 }, { 0, 1 } };
        QTest::newRow("serpentine from bottom left") << int(
            C::bottomLeft) << true << 0 << QList<QPoint> { { 0, 1 }, { 1, 1 }, { 2, 1 }, { 2, 0 }, { 1, 0 }, { 0, 0 } };
        // Each LED shows the pixel opposite its own place: matrix place (x, y) reads (2 - x, 1 -
        // y), so LED 0 at (0, 0) reads (2, 1).
        QTest::newRow("turned half way") << int(
            C::topLeft) << false << 180 << QList<QPoint> { { 2, 1 }, { 1, 1 }, { 0, 1 }, { 2, 0 }, { 1, 0 }, { 0, 0 } };
        // The picture is 2 x 3, turned clockwise onto the matrix: its bottom-left pixel lands top left.
        QTest::newRow("turned a quarter") << int(
            C::topLeft) << false << 90 << QList<QPoint> { { 0, 2 }, { 0, 1 }, { 0, 0 }, { 1, 2 }, { 1, 1 }, { 1, 0 } };
        // The picture is again 2 wide and 3 high. Matrix place (x, y) reads pixel (1 - y, x), so
        // LED 5 at (2, 1) reads (0, 2).
        QTest::newRow("turned three quarters") << int(
            C::topLeft) << false << 270 << QList<QPoint> { { 1, 0 }, { 1, 1 }, { 1, 2 }, { 0, 0 }, { 0, 1 }, { 0, 2 } };
    }
    void wiring()
    {
        QFETCH(int, start);
        QFETCH(bool, serpentine);
        QFETCH(int, rotation);
        QFETCH(QList<QPoint>, pixels);
        LedLayout layout;
        // This is the size of the matrix as wired, not of the picture; the two differ in the
        // quarter-turn rows.
        layout.size = QSize(3, 2);
        layout.start = LedLayout::Corner(start);
        layout.serpentine = serpentine;
        layout.rotation = rotation;
        QVERIFY(!layout.problem());
        for (int i = 0; i < 6; ++i)
            QCOMPARE(layout.pixelFor(i), pixels[i]);
    }

    void colours()
    {
        LedLayout layout;
        layout.size = QSize(2, 1);
        // Three bytes per LED in this order, so bytes 0 to 2 are green, red and blue of the first
        // LED and bytes 3 to 5 those of the second.
        layout.colorOrder = QStringLiteral("GRB");
        layout.gamma = 2.2;
        layout.brightness = 0.5;
        QImage picture(2, 1, QImage::Format_RGB32);
        picture.setPixel(0, 0, qRgb(255, 128, 0));
        picture.setPixel(1, 0, qRgb(0, 0, 255));
        const QByteArray channels = layout.channels(picture);
        QCOMPARE(channels.size(), 6);
        // The gamma curve comes first, then the brightness, then one rounding at the end. For 128
        // that is 255 * 0.5 * 0.2195 = 27.99, so 28.
        const auto level = [](int v) { return int(std::lround(255 * 0.5 * std::pow(v / 255.0, 2.2))); };
        QCOMPARE(quint8(channels[0]), quint8(level(128))); // green first
        // 255 * 0.5 = 127.5, which rounds up to 128.
        QCOMPARE(quint8(channels[1]), quint8(128)); // full red, capped at half
        QCOMPARE(quint8(channels[2]), quint8(0));
        // The last byte is the blue of the second LED, which is full on and so capped in the same
        // way.
        QCOMPARE(quint8(channels[5]), quint8(128));
    }

    void problems_data()
    {
        QTest::addColumn<QSize>("size");
        QTest::addColumn<QString>("order");
        QTest::addColumn<int>("rotation");
        QTest::addColumn<QString>("message");
        // Each row breaks one rule and keeps the other settings valid, so the message can come
        // only from that rule. Here a height of 8 does not make up for a width of 0.
        QTest::newRow("no LEDs") << QSize(0, 8) << QStringLiteral("RGB") << 0 << QStringLiteral("at least one LED");
        // 300 * 300 = 90000 LEDs.
        QTest::newRow("too many") << QSize(300, 300) << QStringLiteral("RGB") << 0 << QStringLiteral("at most 65536");
        QTest::newRow("colour order") << QSize(8, 8) << QStringLiteral("RGW") << 0 << QStringLiteral("colour order");
        QTest::newRow("rotation") << QSize(8, 8) << QStringLiteral("RGB") << 45 << QStringLiteral("rotation");
    }
    void problems()
    {
        QFETCH(QSize, size);
        QFETCH(QString, order);
        QFETCH(int, rotation);
        QFETCH(QString, message);
        LedLayout layout;
        layout.size = size;
        layout.colorOrder = order;
        layout.rotation = rotation;
        // Must come first, as the next line reads the message out of the optional.
        QVERIFY(layout.problem());
        QVERIFY2(layout.problem()->contains(message), qPrintable(*layout.problem()));
    }

    void destinations_data()
    {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("error");
        QTest::addColumn<int>("protocol");
        QTest::addColumn<QString>("host");
        QTest::addColumn<int>("port");
        QTest::addColumn<int>("universe");
        using P = LedDestination::Protocol;
        QTest::newRow("e131") << QStringLiteral("e131://10.0.0.5?universe=3") << QString() << int(P::e131)
                              << QStringLiteral("10.0.0.5") << 5568 << 3;
        // E1.31 may leave out the host, which then stays empty; a DDP address without one is
        // refused further down.
        QTest::newRow("e131 multicast") << QStringLiteral("e131://?universe=7") << QString() << int(P::e131)
                                        << QString() << 5568 << 7;
        // Neither port nor universe is given, so both come from the protocol's defaults. Art-Net
        // counts universes from 0, so 0 is valid here but refused for E1.31.
        QTest::newRow("artnet") << QStringLiteral("artnet://panel.local") << QString() << int(P::artNet)
                                << QStringLiteral("panel.local") << 6454 << 0;
        QTest::newRow("ddp with port") << QStringLiteral("ddp://127.0.0.1:4049") << QString() << int(P::ddp)
                                       << QStringLiteral("127.0.0.1") << 4049 << 1;
        QTest::newRow("unknown protocol")
            << QStringLiteral("dmx://x") << QStringLiteral("unknown protocol") << 0 << QString() << 0 << 0;
        QTest::newRow("no host") << QStringLiteral("ddp://") << QStringLiteral("host is missing") << 0 << QString() << 0
                                 << 0;
        QTest::newRow("universe 0 in E1.31")
            << QStringLiteral("e131://h?universe=0") << QStringLiteral("from 1 to 63999") << 0 << QString() << 0 << 0;
        // Text that is no number gets the same range message as a number outside the range.
        QTest::newRow("universe not a number")
            << QStringLiteral("artnet://h?universe=x") << QStringLiteral("from 0 to 32767") << 0 << QString() << 0 << 0;
    }
    void destinations()
    {
        QFETCH(QString, url);
        QFETCH(QString, error);
        const auto parsed = LedDestination::fromUrl(url);
        // A row with an error text expects a refusal. Its remaining columns are not read, so their
        // values do not matter.
        if (!error.isEmpty()) {
            QVERIFY(!parsed);
            QVERIFY2(parsed.error().contains(error), qPrintable(parsed.error()));
            return;
        }
        QFETCH(int, protocol);
        QFETCH(QString, host);
        QFETCH(int, port);
        QFETCH(int, universe);
        QVERIFY(parsed.hasValue());
        const auto& d = *parsed;
        QCOMPARE(int(d.protocol), protocol);
        QCOMPARE(d.host, host);
        QCOMPARE(int(d.port), port);
        QCOMPARE(d.universe, universe);
    }

    void e131Layout()
    {
        const QUuid source = QUuid::createUuid();
        // 510 bytes are 170 LEDs of three channels. With the 126 bytes in front of them the packet
        // is 636 long.
        const QByteArray data(510, '\x7f');
        const QByteArray p = LedPackets::e131Data(source, "Tavio", 100, 513, 42, data);
        QCOMPARE(p.size(), 636);
        QCOMPARE(be16(p, 0), quint16(0x0010));
        QCOMPARE(be16(p, 2), quint16(0));
        // The length is given because the text holds zero bytes: 9 characters and 3 zeros. Without
        // it the comparison would stop at the first zero.
        QCOMPARE(p.mid(4, 12), QByteArray("ASC-E1.17\0\0\0", 12));
        // The upper four bits are flags, the lower twelve the length from this field to the end of
        // the packet: 636 - 16 = 620. The fields at 38 and 115 follow the same rule from their own
        // offsets.
        QCOMPARE(be16(p, 16), quint16(0x7000 | (636 - 16)));
        QCOMPARE(be32(p, 18), quint32(4));
        QCOMPARE(p.mid(22, 16), source.toRfc4122());
        QCOMPARE(be16(p, 38), quint16(0x7000 | (636 - 38)));
        QCOMPARE(be32(p, 40), quint32(2));
        QCOMPARE(p.mid(44, 6), QByteArray("Tavio\0", 6));
        QCOMPARE(quint8(p[108]), quint8(100));
        QCOMPARE(be16(p, 109), quint16(0));
        QCOMPARE(quint8(p[111]), quint8(42));
        QCOMPARE(quint8(p[112]), quint8(0));
        QCOMPARE(be16(p, 113), quint16(513));
        QCOMPARE(be16(p, 115), quint16(0x7000 | (636 - 115)));
        QCOMPARE(quint8(p[117]), quint8(2));
        QCOMPARE(quint8(p[118]), quint8(0xa1));
        QCOMPARE(be16(p, 119), quint16(0));
        QCOMPARE(be16(p, 121), quint16(1));
        // One more than the 510 data bytes, because the start code at offset 125 is counted too.
        QCOMPARE(be16(p, 123), quint16(511));
        QCOMPARE(quint8(p[125]), quint8(0));
        QCOMPARE(p.mid(126), data);
        // The last two parts of the address are the high and low byte of the universe: 513 = 2 *
        // 256 + 1.
        QCOMPARE(LedPackets::e131MulticastGroup(513), QStringLiteral("239.255.2.1"));
    }

    void artDmxLayout()
    {
        const QByteArray p = LedPackets::artDmx(0x1234, 9, QByteArray(3, '\x05'));
        QCOMPARE(p.left(8), QByteArray("Art-Net\0", 8));
        QCOMPARE(quint8(p[8]), quint8(0x00)); // OpDmx 0x5000, low byte first
        QCOMPARE(quint8(p[9]), quint8(0x50));
        QCOMPARE(be16(p, 10), quint16(14));
        QCOMPARE(quint8(p[12]), quint8(9));
        // The universe goes low byte first, so 0x1234 is sent as 0x34, 0x12, while the length at
        // offset 16 goes high byte first.
        QCOMPARE(quint8(p[14]), quint8(0x34));
        QCOMPARE(quint8(p[15]), quint8(0x12));
        QCOMPARE(be16(p, 16), quint16(4)); // padded to an even length
        QCOMPARE(p.mid(18), QByteArray("\x05\x05\x05\x00", 4));
    }

    void framesInPackets()
    {
        const QByteArray channels(1000 * 3, '\x01');
        // No protocol is set, so this relies on DDP being the default.
        LedDestination ddp;
        const QList<QByteArray> d = framePackets(ddp, channels, 0, {});
        // 3000 bytes in pieces of at most 1440 make 1440, 1440 and 120. As 1440 is a multiple of
        // 3, no LED is split between two packets.
        QCOMPARE(d.size(), 3);
        for (int i = 0; i < 3; ++i) {
            const QByteArray& p = d[i];
            QCOMPARE(quint8(p[0]), quint8(i == 2 ? 0x41 : 0x40)); // version 1, push on the last only
            // The low four bits hold the sequence number. The 0 passed in comes out as 1, the same
            // for all three packets of the frame.
            QCOMPARE(quint8(p[1]) & 0x0f, 1);
            QCOMPARE(quint8(p[2]), quint8(0x0b));
            QCOMPARE(quint8(p[3]), quint8(1));
            // The offset counts bytes, not LEDs: 0, 1440 and 2880.
            QCOMPARE(be32(p, 4), quint32(i * 1440));
            QCOMPARE(int(be16(p, 8)), i == 2 ? 3000 - 2880 : 1440);
            QCOMPARE(p.size(), 10 + int(be16(p, 8)));
        }
        LedDestination e131;
        e131.protocol = LedDestination::Protocol::e131;
        e131.universe = 5;
        const QList<QByteArray> e = framePackets(e131, channels, 3, QUuid::createUuid());
        // 170 LEDs fill 510 channels, so 1000 LEDs need five full universes and part of a sixth.
        QCOMPARE(e.size(), 6); // 170 LEDs a universe
        QCOMPARE(be16(e[0], 113), quint16(5));
        // Universes count up from the one in the destination: 5 + 5 = 10 for the sixth packet.
        QCOMPARE(be16(e[5], 113), quint16(10));
        // 3000 - 2550 = 450 bytes are left for the last universe, which is sent short and not
        // filled up to 510.
        QCOMPARE(e[5].size(), 126 + 3000 - 5 * 510);
    }
};

// No GUI application is needed, because QImage works without one.
QTEST_GUILESS_MAIN(TestLedLayout)
#include "tst_ledlayout.moc"

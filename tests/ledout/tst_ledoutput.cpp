#include "ledoutput.h"
#include "signlook.h"

#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

// A real sign sent over DDP to a receiver on loopback, read back packet by packet.
class TestLedOutput : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void ddpFramesArriveWhole()
    {
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        LedLayout layout;
        layout.size = QSize(40, 16); // 640 LEDs: two DDP packets a frame
        layout.serpentine = true;
        LedDestination destination = std::get<LedDestination>(LedDestination::fromUrl(QStringLiteral("ddp://127.0.0.1:%1").arg(receiver.localPort())));

        LEDRenderer renderer { SignLook::defaultLook(), {}, {} };
        const QImage picture = matrixPicture(renderer, layout, 1000.25);
        QCOMPARE(picture.size(), QSize(40, 16));
        const QByteArray expected = layout.channels(picture);
        QVERIFY(expected.count('\0') < expected.size()); // something is lit

        LedOutput output(layout, destination);
        output.start([&](double) { return picture; }, 40);
        QByteArray frame;
        int pushes = 0;
        QTRY_VERIFY_WITH_TIMEOUT([&] {
            while (receiver.hasPendingDatagrams()) {
                QByteArray packet(int(receiver.pendingDatagramSize()), '\0');
                receiver.readDatagram(packet.data(), packet.size());
                const quint32 offset = qFromBigEndian<quint32>(packet.constData() + 4);
                const int length = qFromBigEndian<quint16>(packet.constData() + 8);
                if (offset == 0)
                    frame.clear();
                if (quint32(frame.size()) == offset)
                    frame.append(packet.mid(10, length));
                if (packet[0] & 0x01)
                    ++pushes;
            }
            return pushes >= 2 && frame == expected;
        }(), 5000);

        output.stop();
        QVERIFY(!output.isRunning());
        QTRY_VERIFY(receiver.hasPendingDatagrams());
        QByteArray last;
        while (receiver.hasPendingDatagrams()) {
            QByteArray packet(int(receiver.pendingDatagramSize()), '\0');
            receiver.readDatagram(packet.data(), packet.size());
            last = packet;
        }
        QCOMPARE(last.mid(10), QByteArray(640 * 3 - 1440, '\0')); // the black frame ends it
        QVERIFY(output.packetsSent() >= 4);
    }
};

QTEST_MAIN(TestLedOutput)
#include "tst_ledoutput.moc"

/*
 * Runs the renderer as a separate process with real command lines and judges it from outside, by
 * exit status, standard error, the files it writes and the UDP packets it sends. Tests that just
 * need a finished process go through one blocking helper; those that send a signal or listen on a
 * socket drive their own QProcess, because they must act while the program is still running. The
 * slots share one temporary folder that lives as long as the test object. Two tests compare the
 * folder's whole listing with an empty list, so tests that create files there delete them again at
 * their end.
 */
#include "decodedanimation.h"

#include <QDir>
#include <QImage>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

#include <csignal>

// tavio-render --export and --led-out as a user runs them: the files they leave, the exit codes, the panel.
class TestTavioRenderExport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // What is kept of a finished process: its status and its standard error. Standard output is
    // not collected.
    struct Run
    {
        // The exit code, or -1 when the process crashed, a value that none of the expected codes
        // 0, 1 and 2 can match.
        int status;
        QByteArray errors;
    };

    // Blocks until the program ends, for at most two minutes. The arguments go to the process
    // without a shell, so the quotes in text="HI" reach it as written.
    static Run run(const QStringList& arguments)
    {
        QProcess process;
        process.start(QStringLiteral(TAVIO_RENDER_PATH), arguments);
        process.waitForFinished(120000);
        // A crashed process has no meaningful exit code, so the exit status is looked at first and
        // a crash becomes -1.
        return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1,
            process.readAllStandardError() };
    }

private Q_SLOTS:
    // The rows write DIR where the temporary folder belongs, and refused() puts in the real path.
    // The message column holds a fragment that standard error must contain, not the whole text.
    // Status 2 goes with arguments that are turned down, status 1 with a failure met while
    // carrying them out.
    void refused_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown extension") << QStringList { QStringLiteral("--export"), QStringLiteral("DIR/a.avi") }
                                           << 2 << QStringLiteral("unknown kind of file");
        QTest::newRow("zero duration") << QStringList { QStringLiteral("--export"), QStringLiteral("DIR/a.gif"),
            QStringLiteral("--duration"), QStringLiteral("0") }
                                       << 2 << QStringLiteral("--duration");
        // One second past the limit: 120 is still accepted, as the interrupted export below relies
        // on.
        QTest::newRow("over the cap") << QStringList { QStringLiteral("--export"), QStringLiteral("DIR/a.mp4"),
            QStringLiteral("--duration"), QStringLiteral("121") }
                                      << 2 << QStringLiteral("at most 120");
        QTest::newRow("zero fps") << QStringList { QStringLiteral("--export"), QStringLiteral("DIR/a.webp"),
            QStringLiteral("--fps"), QStringLiteral("0") }
                                  << 2 << QStringLiteral("--fps");
        // GIF stores frame delays in whole hundredths of a second. 50 frames a second is a delay
        // of 2, while 60 would need 1.67.
        QTest::newRow("GIF too fast") << QStringList { QStringLiteral("--export"), QStringLiteral("DIR/a.gif"),
            QStringLiteral("--fps"), QStringLiteral("60"), QStringLiteral("--duration"), QStringLiteral("1") }
                                      << 2 << QStringLiteral("at most 50");
        // The one row that expects 1: the arguments are well formed, but the folder "none" does
        // not exist, so the failure comes from the file system.
        QTest::newRow("unwritable folder") << QStringList { QStringLiteral("--export"),
            QStringLiteral("DIR/none/a.gif"), QStringLiteral("--duration"), QStringLiteral("0.5") }
                                           << 1 << QStringLiteral("No such file");
        QTest::newRow("duration without export") << QStringList { QStringLiteral("--out"), QStringLiteral("DIR/a.png"),
            QStringLiteral("--duration"), QStringLiteral("1") }
                                                 << 2 << QStringLiteral("only go with --export");
        QTest::newRow("unknown LED protocol") << QStringList { QStringLiteral("--led-out"), QStringLiteral("dmx://x") }
                                              << 2 << QStringLiteral("unknown protocol");
        QTest::newRow("empty matrix") << QStringList { QStringLiteral("--led-out"), QStringLiteral("ddp://127.0.0.1"),
            QStringLiteral("--led-size"), QStringLiteral("0x8") }
                                      << 2 << QStringLiteral("at least 1");
        // 300 x 300 is 90000 LEDs, above the 65536 named in the message, although neither side is
        // large by itself.
        QTest::newRow("matrix too large") << QStringList { QStringLiteral("--led-out"),
            QStringLiteral("ddp://127.0.0.1"), QStringLiteral("--led-size"), QStringLiteral("300x300") }
                                          << 2 << QStringLiteral("at most 65536");
        QTest::newRow("LED option without output") << QStringList { QStringLiteral("--out"),
            QStringLiteral("DIR/a.png"), QStringLiteral("--led-order"), QStringLiteral("GRB") }
                                                   << 2 << QStringLiteral("only go with --led-out");
        // Puts --led-out and the address in front of any further arguments, so the rows below show
        // just what differs between them.
        const auto led = [](const char* url, const QStringList& more = {}) {
            return QStringList { QStringLiteral("--led-out"), QString::fromUtf8(url) } + more;
        };
        QTest::newRow("LED port 0") << led("ddp://127.0.0.1:0") << 2 << QStringLiteral("port 0 is out of range");
        QTest::newRow("LED port too high")
            << led("ddp://127.0.0.1:65536") << 2 << QStringLiteral("port 65536 is out of range");
        QTest::newRow("LED unknown key") << led("e131://127.0.0.1?univers=2") << 2
                                         << QStringLiteral("unknown key 'univers'");
        // 63999 is the last universe E1.31 allows. The start is therefore valid by itself, and the
        // refusal has to come from counting the universes the matrix fills: the second would be
        // 64000.
        QTest::newRow("E1.31 universes past the end")
            << led("e131://127.0.0.1?universe=63999") << 2 << QStringLiteral("2 universes, 63999 to 64000");
        // The same edge for Art-Net, whose 15-bit universe address ends at 32767.
        QTest::newRow("Art-Net universes past the end")
            << led("artnet://127.0.0.1?universe=32767") << 2 << QStringLiteral("32767 to 32768");
        QTest::newRow("LED output at a fixed time")
            << led("ddp://127.0.0.1", { QStringLiteral("--time"), QStringLiteral("1000") }) << 2
            << QStringLiteral("--time does not go with --led-out");
        QTest::newRow("LED brightness above 1")
            << led("ddp://127.0.0.1", { QStringLiteral("--led-brightness"), QStringLiteral("1.5") }) << 2
            << QStringLiteral("from 0 to 1");
        QTest::newRow("unknown LED frame")
            << led("ddp://127.0.0.1", { QStringLiteral("--led-frame"), QStringLiteral("fine") }) << 2
            << QStringLiteral("one of auto, panel, averaged");
        // The GIF delay is a 16-bit count of hundredths, so it ends at 65535, or 655.35 s. At
        // 0.001 frames a second one frame would last 1000 s.
        QTest::newRow("GIF frame past 655.35 s") << QStringList { QStringLiteral("--export"),
            QStringLiteral("DIR/a.gif"), QStringLiteral("--fps"), QStringLiteral("0.001"), QStringLiteral("--duration"),
            QStringLiteral("1") } << 2 << QStringLiteral("at most 655.35 s");
        QTest::newRow("quality of a GIF") << QStringList { QStringLiteral("--export"), QStringLiteral("DIR/a.gif"),
            QStringLiteral("--quality"), QStringLiteral("50") }
                                          << 2 << QStringLiteral("--quality only goes with");
        QTest::newRow("quality past 100") << QStringList { QStringLiteral("--export"), QStringLiteral("DIR/a.webp"),
            QStringLiteral("--quality"), QStringLiteral("101") }
                                          << 2 << QStringLiteral("from 0 to 100");
        QTest::newRow("bad colour order") << QStringList { QStringLiteral("--led-out"),
            QStringLiteral("ddp://127.0.0.1"), QStringLiteral("--led-order"), QStringLiteral("RGX") }
                                          << 2 << QStringLiteral("colour order");
    }
    // Checks a refusal from three sides: the status, the reason given, and that nothing was left
    // on disk.
    void refused()
    {
        QFETCH(QStringList, arguments);
        QFETCH(int, status);
        QFETCH(QString, message);
        // The folder's path exists only at run time, so it is filled in here, in the fetched copy
        // of the row. Every "DIR" in an argument is replaced, so a row cannot use those capitals
        // for anything else.
        for (QString& argument : arguments)
            argument.replace(QLatin1String("DIR"), m_dir.path());
        const Run result = run(arguments);
        QCOMPARE(result.status, status);
        QVERIFY2(result.errors.contains(message.toUtf8()), result.errors.constData());
        // Hidden files are listed too, because an export in progress writes to a file whose name
        // starts with a dot. The check covers the whole folder, so a file left behind by another
        // test would fail it as well.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // One pass exactly: the last frame leads into the first as closely as any frame leads into the next.
    void loopsSeamlessly()
    {
        const QString path = m_dir.filePath(QStringLiteral("loop.gif"));
        // No --duration is given: the length has to follow from --loop and the set speed.
        const Run result = run({ QStringLiteral("--export"), path, QStringLiteral("--loop"), QStringLiteral("--size"),
            QStringLiteral("300x80"), QStringLiteral("--set"), QStringLiteral("speed=1.2"), QStringLiteral("--time"),
            QStringLiteral("1000") });
        QVERIFY2(result.status == 0, result.errors.constData());
        const DecodedAnimation decoded = decodeGif(path);
        QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
        // Gives the comparison enough neighbouring pairs to mean something, and keeps first() and
        // last() below from being called on an empty list.
        QVERIFY(decoded.frames.size() > 10);
        // A ceiling for the search: pairs that score 99 dB or more leave it as it is, and lower
        // ones pull it down.
        double worstNeighbours = 99;
        // Goes over the pairs inside the animation, 0-1, 1-2 and so on. The pair from last to
        // first is left out, as it is the one being judged.
        for (int i = 0; i + 1 < decoded.frames.size(); ++i)
            worstNeighbours = std::min(worstNeighbours, psnr(decoded.frames[i], decoded.frames[i + 1]));
        const double wrap = psnr(decoded.frames.last(), decoded.frames.first());
        // A higher PSNR means more alike, so a visible jump at the seam would score well below the
        // neighbours. One dB of slack is allowed: with a worst neighbour of 30 dB, a wrap of 29.2
        // passes and 28.5 fails.
        QVERIFY2(wrap >= worstNeighbours - 1,
            qPrintable(QStringLiteral("wrap %1 dB, neighbours at worst %2 dB").arg(wrap).arg(worstNeighbours)));
        QFile::remove(path);
    }

    // Interrupted midway, an export stops after the frame in hand and removes its temporary file.
    void interruptedExportLeavesNothing_data()
    {
        // Signals are passed as plain int, a type that QTest columns take without registration.
        QTest::addColumn<int>("signal");
        QTest::addRow("Ctrl+C") << int(SIGINT);
        QTest::addRow("kill") << int(SIGTERM);
    }
    void interruptedExportLeavesNothing()
    {
        QFETCH(int, signal);
        QProcess tool;
        // Two minutes of video, the longest that is accepted, so that the export is still at work
        // when the signal arrives.
        tool.start(QStringLiteral(TAVIO_RENDER_PATH),
            { QStringLiteral("--export"), m_dir.filePath(QStringLiteral("long.mp4")), QStringLiteral("--duration"),
                QStringLiteral("120"), QStringLiteral("--time"), QStringLiteral("1000") });
        QVERIFY(tool.waitForStarted());
        // Waits for the dot-named temporary file before sending the signal. An earlier signal
        // could arrive before there is anything to clean up, and the empty folder at the end would
        // then prove nothing.
        QTRY_VERIFY_WITH_TIMEOUT(
            !QDir(m_dir.path()).entryList({ QStringLiteral(".long-*.mp4") }, QDir::Files | QDir::Hidden).isEmpty(),
            30000);
        ::kill(pid_t(tool.processId()), signal);
        QVERIFY(tool.waitForFinished(30000));
        // A process that dies from the signal itself is reported as CrashExit. NormalExit shows
        // that the program caught it and ended by its own path.
        QCOMPARE(tool.exitStatus(), QProcess::NormalExit);
        // The shell's convention for a signal: 130 for SIGINT (2) and 143 for SIGTERM (15).
        QCOMPARE(tool.exitCode(), 128 + signal);
        QVERIFY(tool.readAllStandardError().contains("interrupted"));
        // Neither the temporary file nor a partly written long.mp4 may remain.
        QCOMPARE(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    }

    // Both sides are odd, and each grows by one pixel: 101 to 102 and 41 to 42. The export still
    // succeeds, so the message is a note and not an error.
    void oddVideoSizeIsSaidInOneLine()
    {
        const QString path = m_dir.filePath(QStringLiteral("odd.webm"));
        const Run result = run({ QStringLiteral("--export"), path, QStringLiteral("--size"), QStringLiteral("101x41"),
            QStringLiteral("--duration"), QStringLiteral("0.2"), QStringLiteral("--time"), QStringLiteral("1000") });
        QVERIFY2(result.status == 0, result.errors.constData());
        // Counting the word catches a note that is repeated, for instance once a frame, which
        // contains() alone would let through.
        QCOMPARE(result.errors.count("padded"), 1);
        QVERIFY(result.errors.contains("tavio-render: note: 101x41 is padded to 102x42"));
        QFile::remove(path);
    }

    // Uses a PNG of the same moment as the reference: the first frame of the animation must match
    // it pixel for pixel, which a lossy encoding would hardly manage.
    void losslessWebpIsExact()
    {
        const QString path = m_dir.filePath(QStringLiteral("exact.webp"));
        const Run result = run({ QStringLiteral("--export"), path, QStringLiteral("--quality"),
            QStringLiteral("lossless"), QStringLiteral("--size"), QStringLiteral("200x60"),
            QStringLiteral("--duration"), QStringLiteral("0.2"), QStringLiteral("--time"), QStringLiteral("1000") });
        QVERIFY2(result.status == 0, result.errors.constData());
        const DecodedAnimation decoded = decodeWebp(path);
        QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
        const QString still = m_dir.filePath(QStringLiteral("first.png"));
        // Size and --time must equal those of the export above, or the still would show a
        // different picture from frame 0.
        QCOMPARE(run({ QStringLiteral("--out"), still, QStringLiteral("--size"), QStringLiteral("200x60"),
                         QStringLiteral("--time"), QStringLiteral("1000") })
                     .status,
            0);
        // QImage treats images of different formats as unequal, so both are brought to RGB32,
        // which also leaves alpha out of the comparison.
        QCOMPARE(decoded.frames.first().convertToFormat(QImage::Format_RGB32),
            QImage(still).convertToFormat(QImage::Format_RGB32));
        QFile::remove(path);
        QFile::remove(still);
    }

    // The picture the panel shows, as the docs show it: one dot of 12 pixels per LED.
    void writesThePanelsPicture()
    {
        const QString path = m_dir.filePath(QStringLiteral("panel.png"));
        // Scrolling is off so that the text stands still and fixed pixel positions can be checked.
        const Run result = run({ QStringLiteral("--led-picture"), path, QStringLiteral("--led-size"),
            QStringLiteral("32x8"), QStringLiteral("--set"), QStringLiteral("text=\"HI\""), QStringLiteral("--set"),
            QStringLiteral("scroll=false"), QStringLiteral("--time"), QStringLiteral("10") });
        QVERIFY2(result.status == 0, result.errors.constData());
        const QImage picture(path);
        QCOMPARE(picture.size(), QSize(32 * 12, 8 * 12));
        // The centre of a lit LED is the text colour (the default yellow); the top row's LEDs are lit too.
        QSet<QRgb> top;
        // Each LED is a cell of 12 pixels, so x * 12 + 6 is the centre of its dot: LED 0 is read
        // at 6, LED 11 at 138. The y of 6 is the centre of the top row. Reading the centres keeps
        // clear of the gaps between dots.
        for (int x = 0; x < 32; ++x)
            top.insert(picture.pixel(x * 12 + 6, 6));
        // One lit LED anywhere in the row is enough; the SVG below pins down the columns.
        QVERIFY(top.contains(qRgb(255, 214, 10)));
        QFile::remove(path);

        const QString svg = m_dir.filePath(QStringLiteral("panel.svg"));
        QCOMPARE(run({ QStringLiteral("--led-picture"), svg, QStringLiteral("--set"), QStringLiteral("text=\"HI\""),
                         QStringLiteral("--set"), QStringLiteral("scroll=false"), QStringLiteral("--time"),
                         QStringLiteral("10") })
                     .status,
            0);
        QFile text(svg);
        QVERIFY(text.open(QIODevice::ReadOnly));
        const QByteArray bytes = text.readAll();
        QVERIFY(bytes.startsWith("<svg"));
        // The same yellow as in the PNG, in hexadecimal: ff is 255, d6 is 214 and 0a is 10.
        QVERIFY(bytes.contains("stroke=\"#ffd60a\""));
        // One unit is one LED. Centring leaves (32 - 10) / 2 = 11 free columns, so the first lit
        // LED is column 11 with its centre at 11.5, and row 0 has its centre at 0.5. The "h0" is a
        // line of no length, which a round line cap turns into a dot.
        QVERIFY(bytes.contains("M11.5 0.5h0M12.5 0.5h0")); // the top of the H, centred: 10 columns in 32
        text.close();
        QFile::remove(svg);
    }

    // Plays the part of the LED controller: a local socket takes the DDP packets, then the program
    // is interrupted and its farewell is checked.
    void playsToTheMatrixUntilInterrupted()
    {
        QUdpSocket receiver;
        // Port 0 lets the system choose a free port. The socket is bound before the program
        // starts, so the address can be put in its arguments and the first packet finds a
        // listener.
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        QProcess tool;
        tool.start(QStringLiteral(TAVIO_RENDER_PATH),
            { QStringLiteral("--led-out"), QStringLiteral("ddp://127.0.0.1:%1").arg(receiver.localPort()),
                QStringLiteral("--led-size"), QStringLiteral("16x8"), QStringLiteral("--set"),
                QStringLiteral("scroll=false") });
        QVERIFY(tool.waitForStarted());
        QVERIFY(receiver.waitForReadyRead(30000));
        // The buffer is made as long as the waiting datagram, because the part that does not fit a
        // shorter one is thrown away.
        QByteArray packet(int(receiver.pendingDatagramSize()), '\0');
        receiver.readDatagram(packet.data(), packet.size());
        // In DDP's first byte 0x40 is protocol version 1 and 0x01 the push flag, which tells the
        // receiver to show what it has.
        QCOMPARE(quint8(packet[0]), quint8(0x41)); // one packet a frame: pushed
        // Bytes 8 and 9 of the DDP header hold the data length, high byte first: 16 x 8 LEDs with
        // 3 bytes each are 384.
        QCOMPARE(qFromBigEndian<quint16>(packet.constData() + 8), quint16(16 * 8 * 3));
        ::kill(pid_t(tool.processId()), SIGINT);
        QVERIFY(tool.waitForFinished(10000));
        // Live output has no end of its own, so an interrupt is its normal finish and gives 0,
        // unlike the 130 of an interrupted export.
        QCOMPARE(tool.exitCode(), 0);
        QByteArray last;
        // Runs after the program has ended, so no more packets are coming. Each datagram
        // overwrites the one before, which leaves the final one in "last".
        while (receiver.hasPendingDatagrams()) {
            last.resize(int(receiver.pendingDatagramSize()));
            receiver.readDatagram(last.data(), last.size());
        }
        // mid(10) skips the 10-byte DDP header. The comparison covers length and content, so an
        // empty packet would not pass as dark.
        QCOMPARE(last.mid(10), QByteArray(16 * 8 * 3, '\0')); // the panel is left dark
    }

    // Brightness 0 is a dark panel, as --help allows; a frame rate past what the protocol takes is capped aloud.
    void darkPanelAndCappedRate()
    {
        QUdpSocket receiver;
        QVERIFY(receiver.bind(QHostAddress::LocalHost, 0));
        QProcess tool;
        tool.start(QStringLiteral(TAVIO_RENDER_PATH),
            { QStringLiteral("--led-out"), QStringLiteral("ddp://127.0.0.1:%1").arg(receiver.localPort()),
                QStringLiteral("--led-size"), QStringLiteral("128x64"), QStringLiteral("--led-brightness"),
                QStringLiteral("0"), QStringLiteral("--fps"), QStringLiteral("1000") });
        QVERIFY(tool.waitForStarted());
        QVERIFY(receiver.waitForReadyRead(30000));
        QByteArray packet(int(receiver.pendingDatagramSize()), '\0');
        receiver.readDatagram(packet.data(), packet.size());
        // The expected length comes from the packet itself: a 128x64 frame is 24576 bytes, which
        // may be spread over several packets.
        QCOMPARE(packet.mid(10), QByteArray(packet.size() - 10, '\0'));
        ::kill(pid_t(tool.processId()), SIGINT);
        QVERIFY(tool.waitForFinished(10000));
        QCOMPARE(tool.exitCode(), 0);
        // Read after the exit, when standard error is complete. The note must name both the
        // requested rate, 1000, and the one used instead, 120.
        const QByteArray errors = tool.readAllStandardError();
        QVERIFY2(errors.contains(
                     "--fps 1000 is more than a 128x64 matrix takes over this protocol; sending 120 frames a second"),
            errors.constData());
    }
};

// No window system is needed: QImage works without one, and the core application is enough for
// processes and sockets.
QTEST_GUILESS_MAIN(TestTavioRenderExport)
#include "tst_taviorenderexport.moc"

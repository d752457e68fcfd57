/*
 * Plays LED output to a running olad daemon and compares what it received, then checks how the
 * output and the command-line tool report destinations they cannot use. initTestCase() has to come
 * first: it writes the daemon's configuration to a temporary folder, starts it as an unprivileged
 * user and patches two E1.31 and two Art-Net ports to universes 1 to 4. The playing tests record
 * those universes with ola_recorder, while the stop test reads the daemon's log. Without the
 * private network or olad, the whole class is skipped.
 */
#include "ledoutput.h"
#include "signlook.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

// A real receiver nobody here wrote: the Open Lighting Architecture daemon, listening for E1.31 and Art-Net in a
// network of the test's own, records what Tavio sends; the channels must be the rendered frame's.
class TestLedOutputOla : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    // Started once in initTestCase() and shared by the tests, so its log grows from one test to
    // the next.
    QProcess m_olad;

    // Reads the whole file afresh at each call, so it can be polled. A log that cannot be opened
    // reads as empty.
    QByteArray log() const
    {
        QFile file(m_dir.filePath(QStringLiteral("olad.log")));
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    struct Run
    {
        // Stays -1 when the tool timed out or did not exit normally, which keeps a crash apart
        // from the exit code 1 that the tests expect.
        int status = -1;
        QString errors;
    };

    static Run runTool(const QStringList& arguments)
    {
        QProcess tool;
        tool.start(QStringLiteral(TAVIO_RENDER_PATH), arguments);
        // A tool that hangs is killed and then waited for, so that its process has ended before
        // the QProcess is destroyed.
        if (!tool.waitForFinished(30000)) {
            tool.kill();
            tool.waitForFinished();
            return {};
        }
        return { tool.exitStatus() == QProcess::NormalExit ? tool.exitCode() : -1,
            QString::fromUtf8(tool.readAllStandardError()) };
    }

    // Returns standard output even when the program fails; callers that care about success pass
    // ok, which needs an end within 10 seconds and exit code 0.
    static QString run(const QString& program, const QStringList& arguments, bool* ok = nullptr)
    {
        QProcess process;
        process.start(program, arguments);
        const bool finished = process.waitForFinished(10000) && process.exitCode() == 0;
        if (ok)
            *ok = finished;
        return QString::fromUtf8(process.readAllStandardOutput());
    }

    static int deviceNumber(const QString& devices, const QString& name)
    {
        // The name is escaped because the dot in E1.31 would otherwise match any character. A line
        // "Device 3: E1.31" gives 3, and no match gives -1.
        const auto match = QRegularExpression(QStringLiteral("Device (\\d+): %1").arg(QRegularExpression::escape(name)))
                               .match(devices);
        return match.hasMatch() ? match.captured(1).toInt() : -1;
    }

    // Channel values per universe from an OLA show file, last seen first.
    static QHash<int, QList<QByteArray>> recorded(const QString& path)
    {
        QHash<int, QList<QByteArray>> frames;
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly))
            return frames;
        const QStringList lines = QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'));
        for (const QString& line : lines) {
            const QStringList parts = line.split(QLatin1Char(' '));
            // Only lines of two fields are read as frames: "1 255,0,10" becomes the bytes 255, 0
            // and 10 of universe 1. Two words without a leading number would land under universe
            // 0, which the tests do not look up.
            if (parts.size() != 2)
                continue;
            QByteArray values;
            for (const QString& v : parts[1].split(QLatin1Char(',')))
                values.append(char(v.toInt()));
            // Prepending puts the newest frame first, so callers take first() to get the last one
            // recorded.
            frames[parts[0].toInt()].prepend(values);
        }
        return frames;
    }

    // Records while one fixed picture plays, then compares the newest recorded frame of both
    // universes with the channels of that picture. The universes must be listed in sending order,
    // the first matching the one in the URL.
    void playAndCompare(const QString& url, QList<int> universes)
    {
        LedLayout layout;
        layout.size = QSize(32, 8); // 768 channels: two universes
        layout.serpentine = true;
        // An order other than RGB, together with serpentine wiring, makes a mistake in channel
        // order visible in the comparison.
        layout.colorOrder = QStringLiteral("GRB");
        LEDRenderer renderer { SignLook::defaultLook(), {}, {} };
        renderer.look.text = QStringLiteral("HI");
        QImage picture = matrixPicture(renderer, layout, 1000.5);
        const QByteArray expected = layout.channels(picture);

        // Named after the first universe, so the E1.31 and Art-Net runs write separate files.
        const QString show = m_dir.filePath(QStringLiteral("show-%1").arg(universes.first()));
        QStringList universeList;
        for (int u : universes)
            universeList << QString::number(u);
        QProcess recorder;
        // The 30 seconds are only an upper bound, as the interrupt below ends the recording after
        // about one.
        recorder.start(QStringLiteral("ola_recorder"),
            { QStringLiteral("-r"), show, QStringLiteral("-u"), universeList.join(QLatin1Char(',')),
                QStringLiteral("--duration"), QStringLiteral("30") });
        QVERIFY(recorder.waitForStarted());
        QTest::qWait(500); // the recorder registers with the daemon before the first frame

        LedOutput output(layout, LedDestination::fromUrl(url).value());
        output.start([&](double) { return picture; }, 40);
        QTest::qWait(1000);
        QVERIFY(output.framesSent() > 10);
        // The recorder writes its show when interrupted, as at a Control-C.
        ::kill(pid_t(recorder.processId()), SIGINT);
        // The recorder must have ended before its file is read. The output is still playing at
        // this point: stopping it earlier would make the black frame the newest one recorded.
        QVERIFY(recorder.waitForFinished(5000));

        const auto frames = recorded(show);
        // 768 channels split into 510 for the first universe and 258 for the second. The recorded
        // values are cut to these lengths, so extra channels at the end of a universe do not
        // matter.
        const QByteArray first = expected.left(510);
        const QByteArray second = expected.mid(510);
        QVERIFY2(!frames.value(universes[0]).isEmpty(), qPrintable(QStringLiteral("nothing recorded")));
        QCOMPARE(frames.value(universes[0]).first().left(510), first);
        QCOMPARE(frames.value(universes[1]).first().left(second.size()), second);
        output.stop();
    }

private Q_SLOTS:
    void initTestCase()
    {
        if (qgetenv("TAVIO_PRIVATE_NETWORK") != "1")
            QSKIP("needs a private network namespace (run as root through in-private-network.sh)");
        if (QStandardPaths::findExecutable(QStringLiteral("olad")).isEmpty())
            QSKIP("olad is not installed");
        // The daemon refuses to run as root: it runs as its own system user with a config folder it may write.
        QFile::setPermissions(m_dir.path(), QFileDevice::Permissions(0x7777));
        const auto write = [&](const char* name, const QByteArray& text) {
            QFile file(m_dir.filePath(QLatin1String(name)));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(text);
            file.close();
            file.setPermissions(QFileDevice::Permissions(0x6666));
        };
        write("ola-e131.conf", "enabled = true\nip = 10.77.0.1\ninput_ports = 2\noutput_ports = 0\n");
        write("ola-artnet.conf", "enabled = true\nip = 10.77.0.1\nnet = 0\nsubnet = 0\n");
        // Switches off the listed plugins, which these tests have no use for.
        for (const char* plugin : { "dummy", "espnet", "kinet", "opendmx", "osc", "pathport", "sandnet", "shownet",
                 "spi", "stageprofi", "usbdmx", "usbserial", "ftdidmx", "gpio", "karate", "milinst", "opendeck",
                 "renard", "uartdmx", "dmx4linux", "nanoleaf", "openpixelcontrol" })
            write(qPrintable(QStringLiteral("ola-%1.conf").arg(QLatin1String(plugin))), "enabled = false\n");
        // If there is no olad user, id prints its complaint to standard error and run() returns
        // nothing, so nobody is used instead.
        const QString user = run(QStringLiteral("id"), { QStringLiteral("-u"), QStringLiteral("olad") }).isEmpty()
            ? QStringLiteral("nobody")
            : QStringLiteral("olad");
        // At level 3 the daemon logs each source that ends its stream; a file takes it, so the log never waits for
        // a reader while the test waits for the daemon's tools.
        m_olad.setStandardErrorFile(m_dir.filePath(QStringLiteral("olad.log")));
        m_olad.start(QStringLiteral("setpriv"),
            { QStringLiteral("--reuid=") + user, QStringLiteral("--regid=nogroup"), QStringLiteral("--init-groups"),
                QStringLiteral("olad"), QStringLiteral("-c"), m_dir.path(), QStringLiteral("--no-http"),
                QStringLiteral("-l"), QStringLiteral("3") });
        QVERIFY(m_olad.waitForStarted());
        QString devices;
        // The daemon needs time before it answers, so the listing is fetched again at each poll.
        // The left side stores it in devices before the right side searches the same text.
        QTRY_VERIFY_WITH_TIMEOUT(
            deviceNumber(devices = run(QStringLiteral("ola_dev_info"), {}), QStringLiteral("E1.31")) > 0
                && deviceNumber(devices, QStringLiteral("ArtNet")) > 0,
            15000);
        // Device numbers are looked up in the listing rather than assumed, since ola_patch needs
        // the ones this daemon assigned.
        const QString e131 = QString::number(deviceNumber(devices, QStringLiteral("E1.31")));
        const QString artNet = QString::number(deviceNumber(devices, QStringLiteral("ArtNet")));
        // E1.31 listens for the universe it is patched to; Art-Net for the low four bits of it.
        for (const auto& [device, port, universe] :
            { std::tuple { e131, "0", "1" }, { e131, "1", "2" }, { artNet, "0", "3" }, { artNet, "1", "4" } }) {
            bool ok = false;
            run(QStringLiteral("ola_patch"),
                { QStringLiteral("--device"), device, QStringLiteral("--port"), QLatin1String(port),
                    QStringLiteral("--universe"), QLatin1String(universe), QStringLiteral("--input") },
                &ok);
            // A port left unpatched would later look like missing data, so the setup fails here
            // instead.
            QVERIFY(ok);
        }
    }

    void cleanupTestCase()
    {
        // Does nothing if the daemon never started, as after a skip. Otherwise it is asked to end
        // and killed only after five seconds.
        if (m_olad.state() != QProcess::NotRunning) {
            m_olad.terminate();
            if (!m_olad.waitForFinished(5000))
                m_olad.kill();
            m_olad.waitForFinished();
        }
    }

    void e131() { playAndCompare(QStringLiteral("e131://127.0.0.1?universe=1"), { 1, 2 }); }
    void artNet() { playAndCompare(QStringLiteral("artnet://127.0.0.1?universe=3"), { 3, 4 }); }

    // The receiver lets go of the source when it stops, instead of waiting out its timeout.
    void e131StopEndsTheStream()
    {
        LedLayout layout;
        layout.size = QSize(32, 8);
        LedOutput output(layout, LedDestination::fromUrl(QStringLiteral("e131://127.0.0.1?universe=1")).value());
        QImage lit(32, 8, QImage::Format_RGB32);
        lit.fill(Qt::white);
        output.start([&](double) { return lit; }, 40);
        QTRY_VERIFY(output.framesSent() > 10);
        // The log may already hold terminations of the same universes from an earlier test, so
        // only text written after this point counts.
        const qsizetype before = log().size();
        output.stop();
        for (const char* universe : { "1", "2" }) {
            // The line break ends the match at the whole number, so universe 1 is not found in a
            // line about 10 or 12.
            const QByteArray line = QByteArray("sent a termination for universe ") + universe + '\n';
            QTRY_VERIFY2_WITH_TIMEOUT(log().mid(before).contains(line), log().right(2000).constData(), 5000);
        }
    }

    // No route leads to this address here: the tool says so once and, having never sent, exits 1.
    void toolSaysAnUnreachableDestination()
    {
        const Run run = runTool({ QStringLiteral("--led-out"), QStringLiteral("ddp://10.99.0.1"),
            QStringLiteral("--led-size"), QStringLiteral("16x8") });
        QCOMPARE(run.status, 1);
        // Counting the phrase, instead of just finding it, catches a message repeated for each
        // refused send.
        QCOMPARE(run.errors.count(QStringLiteral("cannot be reached")), 1);
        QVERIFY2(run.errors.contains(QStringLiteral("10.99.0.1 port 4048")), qPrintable(run.errors));
    }

    void toolSaysOnlyThatAHostDoesNotResolve()
    {
        const Run run = runTool({ QStringLiteral("--led-out"), QStringLiteral("ddp://no-such-host.invalid") });
        QCOMPARE(run.status, 1);
        QVERIFY2(run.errors.contains(QStringLiteral("does not resolve")), qPrintable(run.errors));
        // The tool must not announce playback before the name has resolved.
        QVERIFY2(!run.errors.contains(QStringLiteral("playing to")), qPrintable(run.errors));
    }

    // Here the resolver is out of reach, so the failure comes at once and no query leaves the machine.
    void unknownHostFails()
    {
        LedLayout layout;
        LedOutput output(layout, LedDestination::fromUrl(QStringLiteral("ddp://no-such-host.invalid")).value());
        QSignalSpy failed(&output, &LedOutput::failed);
        output.start([](double) { return QImage(32, 8, QImage::Format_RGB32); }, 20);
        // wait() accepts only a signal that comes while it runs, so the failure has to arrive
        // through the event loop and not from within start().
        QVERIFY(failed.wait(10000));
        QVERIFY2(failed.first().first().toString().contains(QStringLiteral("does not resolve")),
            qPrintable(failed.first().first().toString()));
        QVERIFY(!output.isRunning());
    }
};

QTEST_MAIN(TestLedOutputOla)
#include "tst_ledoutputola.moc"

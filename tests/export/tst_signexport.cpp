/*
 * Runs sign exports into a temporary directory and checks the result, the files left there and the
 * decoded pictures. Most export tests start from one base request and change a few fields.
 * Pictures are compared by rendering the same moment again with renderFrame() and measuring the
 * difference, or by exact equality for lossless WebP. Refused, cancelled and unwritable exports
 * are checked for what they leave on disk. The timing tests at the end of the passLength and
 * loopingLength kind do plain arithmetic and export nothing.
 */
#include "decodedanimation.h"
#include "exporttiming.h"
#include "signexport.h"
#include "signlook.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTest>

// Exports read back through the libraries' own decoders and held against the renderer's frames.
class TestSignExport : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;

    // The base is one second at 20 frames a second. Tests override fields on the returned copy,
    // and the name's extension decides the format.
    ExportRequest request(const QString& name) const
    {
        ExportRequest r;
        r.renderer.look = SignLook::defaultLook();
        r.renderer.look.speed = 0.6;
        // The size a phone shows a sign at: smaller LED dots lose more colour to 4:2:0 video than any encoder setting.
        r.points = QSize(844, 390);
        // Not zero, so the picture comparisons hold only if the export counts its frames from this
        // time.
        r.startTime = 1000.5;
        r.duration = 1;
        r.fps = 20;
        r.path = m_dir.filePath(name);
        return r;
    }

    // Hidden files are listed too, so that a temporary file with a leading dot would also show up.
    QStringList leftovers() const { return QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden); }

private Q_SLOTS:
    // The directory is shared by the whole class, so this runs after each test and data row, even
    // a failed one, to give the next one an empty directory.
    void cleanup()
    {
        for (const QString& file : leftovers())
            QFile::remove(m_dir.filePath(file));
    }

    void roundTrip_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("fps");
        QTest::addColumn<double>("leastPsnr");
        // GIF gets a lower bound than the other formats because a palette holds at most 256
        // colours.
        QTest::newRow("gif") << QStringLiteral("sign.gif") << 20.0 << 25.0;
        // A frame lasts 3.33 hundredths of a second here, which a GIF delay, a whole number of
        // hundredths, cannot state exactly.
        QTest::newRow("gif at 30 fps") << QStringLiteral("thirty.gif") << 30.0 << 25.0;
        QTest::newRow("webp") << QStringLiteral("sign.webp") << 20.0 << 30.0;
        QTest::newRow("mp4") << QStringLiteral("sign.mp4") << 20.0 << 30.0;
        QTest::newRow("webm") << QStringLiteral("sign.webm") << 20.0 << 30.0;
    }
    void roundTrip()
    {
        QFETCH(QString, name);
        QFETCH(double, fps);
        QFETCH(double, leastPsnr);
        ExportRequest r = request(name);
        r.fps = fps;
        int calls = 0;
        // Returning true lets the export go on. The count must match the number of frames, so
        // progress is reported once for each.
        const ExportResult result = SignExport::run(r, [&](int done, int total) {
            ++calls;
            return done <= total;
        });
        QVERIFY2(result.ok, qPrintable(result.error));
        QCOMPARE(result.frames, SignExport::frameCount(r));
        QCOMPARE(calls, result.frames);
        QVERIFY(result.bytes > 0);

        const auto format = exportFormatForPath(r.path);
        const DecodedAnimation decoded = *format == ExportFormat::gif ? decodeGif(r.path)
            : *format == ExportFormat::webp                           ? decodeWebp(r.path)
                                                                      : decodeVideo(r.path);
        QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
        QCOMPARE(decoded.size, r.points);
        // Allows for about one frame at 20 frames a second, which is 0.05 s.
        QVERIFY2(std::abs(decoded.duration - r.duration) < 0.051, qPrintable(QString::number(decoded.duration)));
        // Every frame moves the text, so no encoder may merge two of them.
        QCOMPARE(decoded.frames.size(), result.frames);
        // The first frame, one from the middle and the last, so that a slow drift in timing would
        // show at the end.
        for (const int frame : { 0, 7, result.frames - 1 }) {
            // Midway through the frame's time, so rounded frame delays cannot pick a neighbour.
            const double at = (frame + 0.5) / r.fps;
            // The expected picture belongs to the frame's start, though the decoded one is looked
            // up at its middle. At 30 frames a second, frame 7 is looked up at 0.25 s, between its
            // start at 0.233 and the next one at 0.267.
            const QImage expected = renderFrame(r.renderer, r.points, r.scale, r.startTime + frame / r.fps, r.inset);
            const double db = psnr(expected, decoded.at(at));
            QVERIFY2(db >= leastPsnr, qPrintable(QStringLiteral("frame %1: %2 dB").arg(frame).arg(db)));
        }
        // The export itself is the one file left, with no temporary file beside it.
        QCOMPARE(leftovers(), QStringList { name });
    }

    // Video with 4:2:0 colour stores one colour sample for each 2x2 block, so both sides must be
    // even: 121x47 has to become 122x48, and the result's note has to say so.
    void oddSizeVideo()
    {
        ExportRequest r = request(QStringLiteral("odd.mp4"));
        r.points = QSize(121, 47);
        r.duration = 0.25;
        const ExportResult result = SignExport::run(r);
        QVERIFY2(result.ok, qPrintable(result.error));
        const DecodedAnimation decoded = decodeVideo(r.path);
        QCOMPARE(decoded.size, QSize(122, 48));
        // psnr() compares just the shared 121x47 points, so the added column and row do not count.
        QVERIFY(psnr(renderFrame(r.renderer, r.points, 1, r.startTime, 0), decoded.at(0)) >= 30);
        QVERIFY2(result.note.contains(QStringLiteral("121x47 is padded to 122x48")), qPrintable(result.note));
        QVERIFY(!result.note.contains(u'\n'));
        QFile::remove(r.path);

        // Both sides are even now, so nothing is padded and the note must be empty.
        r.points = QSize(120, 48);
        const ExportResult even = SignExport::run(r);
        QVERIFY(even.ok);
        QCOMPARE(even.note, QString());
        QFile::remove(r.path);
    }

    // A sign is opaque: its WebP frames carry no alpha, and lossless frames are the renderer's exactly.
    void webpIsOpaqueAndOffersLossless()
    {
        ExportRequest r = request(QStringLiteral("exact.webp"));
        r.lossless = true;
        r.points = QSize(300, 80);
        const ExportResult result = SignExport::run(r);
        QVERIFY2(result.ok, qPrintable(result.error));
        QFile file(r.path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        // ALPH is the chunk that holds a lossy frame's alpha, and VP8L the one that holds a
        // lossless frame.
        QVERIFY(!bytes.contains("ALPH"));
        QVERIFY(bytes.contains("VP8L"));
        // VP8X flags: bit 4 says some frame has alpha.
        QCOMPARE(bytes.mid(12, 4), QByteArray("VP8X"));
        // The flags are at byte 20: 12 bytes of RIFF header, then the chunk's 4-byte name and
        // 4-byte size.
        QCOMPARE(quint8(bytes[20]) & 0x10, 0);
        const DecodedAnimation decoded = decodeWebp(r.path);
        QVERIFY2(decoded.error.isEmpty(), qPrintable(decoded.error));
        QCOMPARE(decoded.frames.size(), result.frames);
        for (const int frame : { 0, 9, result.frames - 1 }) {
            const QImage expected = renderFrame(r.renderer, r.points, 1, r.startTime + frame / r.fps, 0)
                                        .convertToFormat(QImage::Format_RGB32);
            // Exact equality can be asked for because the frames are lossless. Both sides are
            // RGB32, so a difference in pixel format alone cannot fail the comparison.
            QCOMPARE(decoded.at((frame + 0.5) / r.fps).convertToFormat(QImage::Format_RGB32), expected);
        }

        // The same request goes through the lossy encoder, where pixels may differ, so just the
        // absence of alpha is checked.
        r.lossless = false;
        r.quality = 60;
        r.path = m_dir.filePath(QStringLiteral("lossy.webp"));
        QVERIFY(SignExport::run(r).ok);
        QFile lossy(r.path);
        QVERIFY(lossy.open(QIODevice::ReadOnly));
        const QByteArray lossyBytes = lossy.readAll();
        QVERIFY(!lossyBytes.contains("ALPH"));
        QCOMPARE(quint8(lossyBytes[20]) & 0x10, 0);
    }

    // A link is written through: the file it names gets the export, and the link stays a link.
    void symbolicLinksAreWrittenThrough()
    {
        const QString real = m_dir.filePath(QStringLiteral("real.gif"));
        const QString link = m_dir.filePath(QStringLiteral("link.gif"));
        QFile old(real);
        QVERIFY(old.open(QIODevice::WriteOnly));
        // These bytes are not a GIF, so decoding the real file without an error later proves that
        // the export replaced them.
        old.write("old");
        old.close();
        // The first argument is the existing file, the second the name of the new link.
        QVERIFY(QFile::link(real, link));
        ExportRequest r = request(QStringLiteral("link.gif"));
        r.duration = 0.25;
        QVERIFY(SignExport::run(r).ok);
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(decodeGif(real).error.isEmpty());

        // A link to a file not there yet makes it.
        QVERIFY(QFile::remove(real));
        // The link points to nothing at this moment, yet the export must follow it and not replace
        // it with a plain file.
        QVERIFY(SignExport::run(r).ok);
        QVERIFY(QFileInfo(link).isSymLink());
        QVERIFY(decodeGif(real).error.isEmpty());
        // Both names and nothing else: the export may not leave a temporary file next to the link
        // or its target, which share this directory.
        QCOMPARE(leftovers(), (QStringList { QStringLiteral("link.gif"), QStringLiteral("real.gif") }));
    }

    // Each message is a fragment that the error must contain, so the rest of the wording can
    // change freely.
    void refused_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<double>("duration");
        QTest::addColumn<double>("fps");
        QTest::addColumn<QString>("message");
        QTest::newRow("unknown extension")
            << QStringLiteral("sign.avi") << 1.0 << 20.0 << QStringLiteral("unknown kind of file");
        QTest::newRow("no extension") << QStringLiteral("sign") << 1.0 << 20.0
                                      << QStringLiteral("unknown kind of file");
        QTest::newRow("zero duration") << QStringLiteral("a.gif") << 0.0 << 20.0
                                       << QStringLiteral("more than 0 seconds");
        QTest::newRow("negative duration")
            << QStringLiteral("a.mp4") << -2.0 << 20.0 << QStringLiteral("more than 0 seconds");
        // Comparisons with NaN are false, so a plain test for zero or less would let it through.
        QTest::newRow("not a number") << QStringLiteral("a.mp4") << qQNaN() << 20.0
                                      << QStringLiteral("more than 0 seconds");
        QTest::newRow("over the cap") << QStringLiteral("a.webp") << 121.0 << 20.0
                                      << QStringLiteral("at most 120 seconds");
        QTest::newRow("zero fps") << QStringLiteral("a.webm") << 1.0 << 0.0 << QStringLiteral("more than 0");
        // A GIF delay is a whole number of hundredths of a second. 50 frames a second is a delay
        // of 2, while 60 would need 1.67.
        QTest::newRow("gif too fast") << QStringLiteral("a.gif") << 1.0 << 60.0
                                      << QStringLiteral("GIF plays at most 50");
        // One frame would last 700 s. The delay is a 16-bit count of hundredths, so 65535 of them,
        // 655.35 s, is the longest possible.
        QTest::newRow("gif frame past 655.35 s")
            << QStringLiteral("a.gif") << 1.0 << 1 / 700.0 << QStringLiteral("at most 655.35 s");
    }
    // Besides the error, no file may appear in the directory, not even an empty one.
    void refused()
    {
        QFETCH(QString, name);
        QFETCH(double, duration);
        QFETCH(double, fps);
        QFETCH(QString, message);
        ExportRequest r = request(name);
        r.duration = duration;
        r.fps = fps;
        const ExportResult result = SignExport::run(r);
        QVERIFY(!result.ok);
        QVERIFY2(result.error.contains(message), qPrintable(result.error));
        QVERIFY(leftovers().isEmpty());
    }

    void passLength_data()
    {
        QTest::addColumn<ScrollDirection>("direction");
        QTest::addColumn<QString>("text");
        QTest::addColumn<double>("speed");
        QTest::addColumn<double>("seconds");
        // Block 300 x 50 points in an area of 200 x 100.
        QTest::newRow("right to left") << ScrollDirection::rightToLeft << QStringLiteral("Hi") << 0.5 << 540.0 / 100;
        // The way is the block's width, the area's width and 40 points more: 300 + 200 + 40 = 540.
        // At speed 1 it is covered at 200 points a second, which takes 2.7 s; at 0.5 the rate is
        // 100 and the pass takes 5.4 s.
        QTest::newRow("left to right") << ScrollDirection::leftToRight << QStringLiteral("Hi") << 1.0 << 540.0 / 200;
        // Both horizontal directions take equally long, so this row shows that the pass is
        // horizontal but not which way it runs.
        QTest::newRow("auto, Hebrew") << ScrollDirection::auto_ << QStringLiteral("שלום") << 1.0 << 540.0 / 200;
        // Speed 0 still moves at 10 points a second, so the pass ends after 54 s instead of never.
        QTest::newRow("slowest speed") << ScrollDirection::rightToLeft << QStringLiteral("Hi") << 0.0 << 540.0 / 10;
        // Vertically the heights count: 50 + 100 + 40 = 190. The rate is 100 points a second at
        // speed 1, and 50 at half speed in the next row.
        QTest::newRow("top to bottom") << ScrollDirection::topToBottom << QStringLiteral("Hi") << 1.0 << 190.0 / 100;
        QTest::newRow("bottom to top") << ScrollDirection::bottomToTop << QStringLiteral("Hi") << 0.5 << 190.0 / 50;
        // The diagonal joins both ways, 300 + 200 across and 50 + 100 down, about 522 points. With
        // 40 more, at 200 a second, that is about 2.81 s.
        QTest::newRow("diagonal") << ScrollDirection::topLeftToBottomRight << QStringLiteral("Hi") << 1.0
                                  << (std::hypot(500.0, 150.0) + 40) / 200;
    }
    void passLength()
    {
        QFETCH(ScrollDirection, direction);
        QFETCH(QString, text);
        QFETCH(double, speed);
        QFETCH(double, seconds);
        SignLook look = SignLook::defaultLook();
        look.direction = direction;
        look.text = text;
        look.speed = speed;
        // The block and area sizes are passed in, so the result does not depend on the fonts of
        // the machine.
        const auto pass = ExportTiming::passSeconds(look, QSizeF(300, 50), QSizeF(200, 100));
        QVERIFY(pass);
        QCOMPARE(*pass, seconds);
        // The last argument is a cap: a pass of 5.4 s is cut to 3, while one of 1.9 s stays as it
        // is.
        QCOMPARE(ExportTiming::defaultSeconds(look, QSizeF(300, 50), QSizeF(200, 100), 3), std::min(seconds, 3.0));

        // A sign that does not scroll has no pass, so the optional is empty and the default is the
        // fixed length for still signs.
        look.scroll = false;
        QVERIFY(!ExportTiming::passSeconds(look, QSizeF(300, 50), QSizeF(200, 100)));
        QCOMPARE(
            ExportTiming::defaultSeconds(look, QSizeF(300, 50), QSizeF(200, 100), 120), ExportTiming::stillSeconds);
    }

    void loopingLength()
    {
        // The duration is kept and the frame rate adjusted until a whole number of frames fits.
        // 5.4321 s at 20 is 108.64 frames, so 109 frames give a rate of about 20.07. With 108 the
        // rate would be 19.88 and miss the 0.1 bound below.
        const auto timing = ExportTiming::looping(5.4321, 20);
        QCOMPARE(timing.duration, 5.4321);
        const double frames = timing.duration * timing.fps;
        QCOMPARE(frames, std::round(frames));
        QVERIFY(std::abs(timing.fps - 20) < 0.1);
        // 0.01 s at 20 is 0.2 of a frame, which would round to none. One frame in 0.01 s makes the
        // rate 100.
        QCOMPARE(ExportTiming::looping(0.01, 20).fps, 100.0); // one frame at least
    }

    void nothingLeftBehind()
    {
        ExportRequest r = request(QStringLiteral("cancelled.mp4"));
        // The callback returns false once 5 frames are done, which must be reported as cancelled
        // and leave no partial file.
        const ExportResult cancelled = SignExport::run(r, [](int done, int) { return done < 5; });
        QVERIFY(!cancelled.ok);
        QVERIFY(cancelled.cancelled);
        QVERIFY(leftovers().isEmpty());

        // The folders do not exist and the export must fail, not create them. The error begins
        // with the path, so the user can see which file was meant.
        r.path = m_dir.filePath(QStringLiteral("no/such/folder/sign.gif"));
        const ExportResult unwritable = SignExport::run(r);
        QVERIFY(!unwritable.ok);
        QVERIFY2(unwritable.error.startsWith(r.path), qPrintable(unwritable.error));

        // An existing file is replaced only by a complete export.
        r.path = m_dir.filePath(QStringLiteral("kept.webp"));
        QFile kept(r.path);
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write("old");
        kept.close();
        // The result is ignored because what counts is the old content, which must survive an
        // export stopped at the third frame.
        SignExport::run(r, [](int done, int) { return done < 3; });
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(kept.readAll(), QByteArray("old"));
        kept.close();
        QFile::remove(r.path);
    }
};

QTEST_MAIN(TestSignExport)
#include "tst_signexport.moc"

/*
 * Runs the command-line renderer as a child process and checks its exit status, its standard
 * streams and the pictures it writes. The statuses form a contract: 0 for success, even with
 * warnings, 1 when output cannot be written, and 2 for bad input. Most slots go through runTool
 * and pick the tool's own line out of standard error with toolLine. A few call the override, frame
 * pattern and statistics code directly, without a process. Fixtures and outputs share one
 * temporary folder, so tests that read a picture back use their own file name or remove the old
 * file first.
 */
#include "customfontstore.h"
#include "framepattern.h"
#include "framestatistics.h"
#include "keyvaluestore.h"
#include "lookjson.h"
#include "lookoverrides.h"

#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A status of -1 means the tool did not start or crashed; it cannot be mistaken for one of the
// tool's own exit codes, which are not negative.
struct Run
{
    int status = -1;
    QByteArray out;
    QByteArray err;
};

// Starts the tool, feeds it the input, waits up to two minutes and collects both streams. Empty
// arguments leave the defaults: the test's working directory and a captured standard output.
Run runTool(const QStringList& arguments, const QByteArray& input = {}, const QString& directory = {},
    const QString& standardOutput = {})
{
    QProcess process;
    if (!directory.isEmpty())
        process.setWorkingDirectory(directory);
    // Once standard output goes to a file or device, the out member of the result stays empty, so
    // such tests can only look at the status and standard error.
    if (!standardOutput.isEmpty())
        process.setStandardOutputFile(standardOutput);
    process.start(QStringLiteral(TAVIO_RENDER_PATH), arguments);
    if (!process.waitForStarted())
        return {};
    if (!input.isEmpty())
        process.write(input);
    // Closing the channel gives the tool an end of file. Without it, a run with --look - would
    // wait for more input until the timeout.
    process.closeWriteChannel();
    process.waitForFinished(120000);
    return { process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1, process.readAllStandardOutput(),
        process.readAllStandardError() };
}

// The tool's own line on standard error (the platform may add its own notes).
QByteArray toolLine(const QByteArray& err)
{
    // Takes the first line with the tool's prefix and gives an empty array when there is none,
    // which callers use to detect a silent failure.
    for (const QByteArray& line : err.split('\n')) {
        if (line.startsWith("tavio-render:"))
            return line;
    }
    return {};
}

QByteArray defaultLookJson()
{
    return *LookJson::encodeBytes(SignLook::defaultLook());
}

} // namespace

class TestTavioRender : public QObject
{
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    QString m_sparse; // a 1 GiB look file that takes no disk space

    // Returns the full path so that it can go straight into an argument list. An existing file of
    // that name is overwritten, and the file is closed on return, so the tool sees all the bytes.
    // A fixture that cannot be opened aborts the whole test program.
    QString writeFile(const QString& name, const QByteArray& bytes)
    {
        QString path = m_dir.filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write fixture");
        file.write(bytes);
        return path;
    }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        m_sparse = m_dir.filePath(QStringLiteral("huge.json"));
        QFile sparse(m_sparse);
        QVERIFY(sparse.open(QIODevice::WriteOnly));
        // Growing a file this way writes no data. 1 << 30 bytes is 1024 times the 1 MiB the tool
        // accepts for a look.
        QVERIFY(sparse.resize(qint64(1) << 30));
    }

    // Each row pairs arguments with a fragment that the tool's error line must contain, so the
    // wording of the messages is part of what is tested.
    void badInputExitsWithStatusTwo_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("message");
        const QString missing = m_dir.filePath(QStringLiteral("missing.json"));
        QByteArray noScroll = defaultLookJson();
        // The replacement matches bytes, so it relies on the encoder writing no spaces and on
        // scroll following another member. Taking the comma along keeps the rest valid JSON; if
        // the text did not match, the look would stay complete and the row would fail.
        noScroll.replace(",\"scroll\":true", "");
        const QString lacking = writeFile(QStringLiteral("lacking.json"), noScroll);
        const QString notJson = writeFile(QStringLiteral("broken.json"), "{\"text\": ");
        QByteArray capital = defaultLookJson();
        // Only the case name changes, so the JSON stays valid and the error has to come from
        // decoding the member direction. Case names are matched exactly, capitals included.
        capital.replace("\"rightToLeft\"", "\"RightToLeft\"");
        const QString badCase = writeFile(QStringLiteral("case.json"), capital);
        const QString out = m_dir.filePath(QStringLiteral("x.png"));
        // addRow takes a printf-style format, so the name is passed as an argument to keep a
        // percent sign in it from being read as a field.
        const auto row = [&](const char* name, const QStringList& arguments, const char* message) {
            QTest::addRow("%s", name) << arguments << QString::fromUtf8(message);
        };
        row("unreadable look file", { "--look", missing, "--out", out }, "cannot be read");
        // An empty fragment is contained in every line, so this row checks only the status and
        // that the tool said something.
        row("look file that is a folder", { "--look", m_dir.path(), "--out", out }, "");
        row("look that is not JSON", { "--look", notJson, "--out", out }, "does not decode");
        row("look lacking a member", { "--look", lacking, "--out", out }, "key not found at \"scroll\"");
        row("look with an unknown case", { "--look", badCase, "--out", out }, "data corrupted at \"direction\"");
        row("override of the wrong type", { "--set", "speed=fast", "--out", out }, "type mismatch at \"speed\"");
        row("override of an unknown member", { "--set", "colour=1", "--out", out }, "\"colour\" is not a member");
        row("override of an unknown case", { "--set", "frame=fancy", "--out", out },
            "\"fancy\" is not one of none, thin, neon");
        row("override of a case in the wrong case", { "--set", "mode=HD", "--out", out },
            "mode: \"HD\" is not one of led, hd");
        // A value that begins like JSON is held to JSON even for the text member, so the missing
        // closing quote is an error and not literal text.
        row("override beginning like a JSON string", { "--set", "text=\"Hello", "--out", out }, "is not valid JSON");
        row("override beginning like a JSON object", { "--set", "text={\"a\":", "--out", out }, "is not valid JSON");
        row("override inside a colour", { "--set", "textColor.red=\"x\"", "--out", out }, "at \"textColor.red\"");
        row("override without a value", { "--set", "speed", "--out", out }, "expected KEY=VALUE");
        row("size without a height", { "--size", "800x", "--out", out }, "--size \"800x\"");
        // The size is split at the x: this is width 0 and height 100, not a hexadecimal number.
        row("size of zero", { "--size", "0x100", "--out", out }, "at least 1");
        row("size too large", { "--size", "20000x10", "--out", out }, "at most 16384");
        row("scale not a number", { "--scale", "big", "--out", out }, "--scale \"big\"");
        // 4000 x 4000 at scale 5 would be 20000 x 20000, or 400 megapixels, although the size
        // alone is acceptable.
        row("scale making too many pixels", { "--size", "4000x4000", "--scale", "5", "--out", out }, "pixels");
        // Each side is exactly at the limit of 16384, but the area is about 268 megapixels, so the
        // limit on the area has to be checked separately.
        row("canvas too large in area", { "--size", "16384x16384", "--out", out }, "more than 64 megapixels");
        row("output in a format not written", { "--out", m_dir.filePath("x.txt") }, "\".txt\" is not a picture format");
        row("frames per second without frames", { "--fps", "10", "--out", out }, "--fps only goes with --frames");
        row("output given twice", { "--out", out, "--out", m_dir.filePath("y.png") }, "--out is given twice");
        row("look file of a gigabyte", { "--look", m_sparse, "--out", out }, "larger than 1 MiB");
        // This device never ends and has no useful file size, so the limit has to hold while
        // reading; a check of the size beforehand would let the tool read on without end.
        row("look from an endless device", { "--look", "/dev/zero", "--out", out }, "larger than 1 MiB");
        row("background from an endless device", { "--background", "/dev/zero", "--out", out }, "larger than 64 MiB");
        row("time not a time", { "--time", "noon", "--out", out }, "--time \"noon\"");
        row("time not finite", { "--time", "inf", "--out", out }, "finite");
        row("negative inset", { "--inset", "-3", "--out", out }, "--inset");
        row("pattern without a field", { "--frames", "3", "--out", m_dir.filePath("f.png") },
            "needs one integer field");
        // With a second integer field it would be unclear where the frame number goes, so exactly
        // one is required.
        row("pattern with two fields", { "--frames", "3", "--out", m_dir.filePath("%d-%d.png") }, "more than one");
        row("pattern with a string field", { "--frames", "3", "--out", m_dir.filePath("%s%d.png") },
            "only one integer field");
        row("frames of zero", { "--frames", "0", "--out", m_dir.filePath("%d.png") }, "--frames \"0\"");
        row("unknown option", { "--colour", "red" }, "unknown option \"--colour\"");
        row("option without its value", { "--out" }, "--out needs a value");
        row("no command", { "--size", "10x10" }, "nothing to do");
        row("two commands", { "--mask", "--out", out }, "exclude each other");
        row("points without mask", { "--points", "--out", out }, "--points only goes with --mask");
        row("unreadable overlay", { "--overlay", missing, "--out", out }, "overlay picture");
        row("standard input that is not a look", { "--look", "-", "--out", out }, "standard input");
    }
    void badInputExitsWithStatusTwo()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, message);
        // All rows get the same input, but only the one with --look - asks for it. It is valid
        // JSON, yet an array and not an object, so it cannot decode as a look.
        const Run run = runTool(arguments, "[1, 2]");
        QCOMPARE(run.status, 2);
        const QByteArray line = toolLine(run.err);
        QVERIFY2(!line.isEmpty(), run.err.constData());
        QVERIFY2(line.contains(message.toUtf8()), line.constData());
        QVERIFY(!line.contains('\n'));
        // Most rows name this file as their output, so a row that failed only after starting to
        // write would be caught here.
        QVERIFY(!QFile::exists(m_dir.filePath(QStringLiteral("x.png"))));
    }

    void writesAFrameAtItsScale_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QSize>("pixels");
        QTest::addRow("default size") << QStringList {} << QSize(844, 390);
        QTest::addRow("scale 3") << QStringList { "--size", "100x50", "--scale", "3" } << QSize(300, 150);
        // 101 x 51 at 1.5 is 151.5 x 76.5, and the expected 152 x 77 shows that half pixels go up.
        QTest::addRow("fractional scale") << QStringList { "--size", "101x51", "--scale", "1.5" } << QSize(152, 77);
    }
    void writesAFrameAtItsScale()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QSize, pixels);
        const QString out = m_dir.filePath(QStringLiteral("frame.png"));
        // The rows share one output name. Without the removal, a run that wrote nothing could be
        // judged by the picture of the row before.
        QFile::remove(out);
        const Run run = runTool(arguments + QStringList { "--time", "100", "--out", out });
        QCOMPARE(run.status, 0);
        const QImage image(out);
        QCOMPARE(image.size(), pixels);
    }

    // The corner pixel shows which background colour won. Green 1 on top of the blue file gives
    // full green and blue; brightness 0.5 then takes each to 127.5 of 255, which rounds to 128.
    void looksComeFromFilesStandardInputAndOverrides()
    {
        SignLook look = SignLook::defaultLook();
        look.backgroundColor = { 0, 0, 1, 1 };
        const QByteArray blue = *LookJson::encodeBytes(look);
        const QString out = m_dir.filePath(QStringLiteral("look.png"));
        // Gives the top left pixel of a small frame, or an invalid colour when the tool fails,
        // which equals none of the expected ones.
        const auto corner = [&](const QStringList& arguments, const QByteArray& input = {}) {
            QFile::remove(out);
            const Run run = runTool(arguments + QStringList { "--size", "40x40", "--time", "0", "--out", out }, input);
            return run.status == 0 ? QImage(out).pixelColor(0, 0) : QColor();
        };
        QCOMPARE(corner({ "--look", writeFile(QStringLiteral("blue.json"), blue) }), QColor(Qt::blue));
        QCOMPARE(corner({ "--look", "-" }, blue), QColor(Qt::blue));
        // Overrides apply in order, on top of the file.
        QCOMPARE(
            corner({ "--look", "-", "--set", "backgroundColor.green=1", "--set", "backgroundBrightness=0.5" }, blue),
            QColor(0, 128, 128));
        // The later of two overrides for the same member wins, and a whole colour can be given as
        // one JSON object instead of member by member.
        QCOMPARE(corner({ "--set", "sunlight=true", "--set", "sunlight=false", "--set",
                     R"(backgroundColor={"red":1,"green":0,"blue":0,"opacity":1})" }),
            QColor(Qt::red));
    }

    void overridesDecodeWithTheStoredFormRules()
    {
        // Five kinds of value in one call: free text, a case name, a number, an optional string
        // without quotes and a member inside a colour.
        auto look = LookOverrides::applyOverrides(SignLook::defaultLook(),
            { "text=Hello world", "mode=hd", "speed=1.5", "customFontID=abc", "textColor.opacity=0.5" });
        QVERIFY(look.hasValue());
        const SignLook& l = look.value();
        QCOMPARE(l.mode, RenderMode::hd);
        QCOMPARE(l.speed, 1.5);
        QCOMPARE(l.customFontID, std::optional<QString>(QStringLiteral("abc")));
        QCOMPARE(l.textColor.opacity, 0.5);
        // A text member takes any value that does not begin like JSON literally; one that does must be JSON.
        auto number = LookOverrides::applyOverride(SignLook::defaultLook(), QStringLiteral("text=2024"));
        QCOMPARE(number.value().text, QStringLiteral("2024"));
        auto word = LookOverrides::applyOverride(SignLook::defaultLook(), QStringLiteral("text=true"));
        QCOMPARE(word.value().text, QStringLiteral("true"));
        // Here the value begins like JSON, so it is decoded as a string and loses its quotes.
        auto quoted = LookOverrides::applyOverride(SignLook::defaultLook(), QStringLiteral("text=\"42\""));
        QCOMPARE(quoted.value().text, QStringLiteral("42"));
        // Other members still read JSON: a number member refuses a word.
        QVERIFY(!LookOverrides::applyOverride(SignLook::defaultLook(), QStringLiteral("speed=true")));
        // Starts from the look that already has a font ID, so the check shows that null clears an
        // optional member and is not stored as the word.
        auto cleared = LookOverrides::applyOverride(l, QStringLiteral("customFontID=null"));
        QVERIFY(!cleared.value().customFontID.has_value());
    }

    void framePatterns_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<int>("index");
        QTest::addColumn<QString>("name");
        QTest::addRow("plain") << "f%d.png" << 7 << "f7.png";
        QTest::addRow("zero padded") << "f%04d.png" << 7 << "f0007.png";
        // i is accepted like d, and a width without a leading zero pads with spaces: 12 in three
        // places becomes one space and 12.
        QTest::addRow("space padded") << "f%3i.png" << 12 << "f 12.png";
        // A doubled percent sign stands for one literal sign and does not count as a field.
        QTest::addRow("percent sign kept") << "100%%-%d.png" << 3 << "100%-3.png";
        // The width is a minimum, so 1234 keeps all four digits in a field of two.
        QTest::addRow("wide number") << "%02d" << 1234 << "1234";
    }
    void framePatterns()
    {
        QFETCH(QString, pattern);
        QFETCH(int, index);
        QFETCH(QString, name);
        auto parsed = FramePattern::parse(pattern);
        QVERIFY(parsed.hasValue());
        QCOMPARE(parsed.value().fileName(index), name);
    }

    // Numbering starts at 0, so three frames end at 002, and a file 003 would mean one frame too
    // many.
    void writesNumberedFrames()
    {
        QTemporaryDir dir;
        const Run run = runTool({ "--size", "60x30", "--time", "10", "--frames", "3", "--fps", "10", "--out",
            dir.filePath(QStringLiteral("frame-%03d.png")) });
        QCOMPARE(run.status, 0);
        for (const char* name : { "frame-000.png", "frame-001.png", "frame-002.png" })
            QCOMPARE(QImage(dir.filePath(QString::fromLatin1(name))).size(), QSize(60, 30));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("frame-003.png"))));
    }

    // Live text shows the moment --clock names, in the zone of the process; the motion stays at --time.
    void clockSetsWhatLiveTextShows()
    {
        // Child processes inherit this environment, so the zone has to be set before the first
        // run. With UTC, the clock value 18:05:00Z must read 18:05.
        qputenv("TZ", "UTC");
        QTemporaryDir dir;
        const QString live = dir.filePath(QStringLiteral("live.png"));
        const QString fixed = dir.filePath(QStringLiteral("fixed.png"));
        // Both runs share the size, the moment and a sign that does not scroll, so only the way
        // the text is produced can make the pictures differ.
        const QStringList common { "--size", "200x60", "--time", "100", "--set", "scroll=false" };
        const Run clock = runTool(common
            + QStringList { "--set", R"(text="{time:HH:mm}")", "--clock", "2026-12-20T18:05:00Z", "--out", live });
        const Run plain = runTool(common + QStringList { "--set", "text=18:05", "--out", fixed });
        // Removed before the checks, because a failing QCOMPARE leaves the function at once and
        // the zone would stay set for later tests.
        qunsetenv("TZ");
        QCOMPARE(clock.status, 0);
        QCOMPARE(plain.status, 0);
        QCOMPARE(QImage(live), QImage(fixed));
    }

    void undecodablePictureIsAWarning()
    {
        const QString junk = writeFile(QStringLiteral("junk.png"), "not a picture");
        const QString out = m_dir.filePath(QStringLiteral("warned.png"));
        // The file can be opened but holds no picture, so the tool warns and draws the sign
        // without it. A picture file that cannot be read at all is bad input with status 2.
        const Run run = runTool({ "--overlay", junk, "--background", junk, "--size", "50x50", "--out", out });
        QCOMPARE(run.status, 0);
        QVERIFY(run.err.contains("warning: overlay picture"));
        QVERIFY(run.err.contains("warning: background picture"));
        QVERIFY(QFile::exists(out));
    }

    void printsTheMask()
    {
        const Run run = runTool({ "--mask", "--points", "--set", "text=Hi" });
        QCOMPARE(run.status, 0);
        const QJsonObject mask = QJsonDocument::fromJson(run.out).object();
        QCOMPARE(mask.value("script").toString(), QStringLiteral("none"));
        QCOMPARE(mask.value("rows").toInt(), 25);
        QVERIFY(mask.value("columns").toInt() >= 8);
        QCOMPARE(mask.value("threshold").toInt(), 40);
        // The whole key is compared, so a part added, dropped or moved shows up here.
        QCOMPARE(mask.value("key").toString(), QStringLiteral("Hi|systemBold||25|true|false"));
        const QJsonArray points = mask.value("points").toArray();
        // There is one point for each lit dot. The next check is needed because an empty list with
        // a lit count of zero would pass this one.
        QCOMPARE(points.size(), mask.value("lit").toInt());
        QVERIFY(points.size() > 0);
        // Row-major: rows never go back up, columns rise within a row.
        for (qsizetype i = 1; i < points.size(); ++i) {
            // A point is a pair with the column first and the row second. After [5, 2] may come
            // [7, 2] or [0, 3], but not [5, 2] again or [4, 2], so the order also rules out
            // duplicates.
            const auto a = points.at(i - 1).toArray();
            const auto b = points.at(i).toArray();
            QVERIFY(b.at(1).toInt() > a.at(1).toInt()
                || (b.at(1).toInt() == a.at(1).toInt() && b.at(0).toInt() > a.at(0).toInt()));
        }
        // Chinese text is recognised as its own script and gets 28 rows at 40 percent. Without
        // --points, the list must be left out altogether, not given as empty.
        const Run han = runTool({ "--mask", "--set", "text=你好", "--set", "sizePercent=40" });
        const QJsonObject hanMask = QJsonDocument::fromJson(han.out).object();
        QCOMPARE(hanMask.value("script").toString(), QStringLiteral("han"));
        QCOMPARE(hanMask.value("rows").toInt(), 28);
        QVERIFY(!hanMask.contains("points"));
    }

    void drawsImportedFontsOfItsDataFolder()
    {
        QTemporaryDir dataDir;
        QTemporaryDir emptyDir;
        const QString id = QStringLiteral("0D0D0D0D-0000-4000-8000-00000000000D");
        {
            // The inner block closes the store before the tool is started on the same folder, so
            // the two do not hold the database at once.
            KeyValueStore defaults(dataDir.filePath(QLatin1String(KeyValueStore::fileName)));
            CustomFontStore store(defaults, dataDir.filePath(QStringLiteral("TavioFonts")));
            // The font is copied to the path the store itself gives for that file name, because
            // the record added below names the file without its folder.
            const QString path = *store.filePath(id + QStringLiteral(".ttf"));
            // Needs this system font to be installed; the copy fails otherwise, and the test with
            // it.
            QVERIFY(QFile::copy(QStringLiteral("/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf"), path));
            const auto installed = store.installFontFile(path);
            QVERIFY(installed);
            QVERIFY(
                store.addImportedFont({ id, QStringLiteral("Mono"), *installed, id + QStringLiteral(".ttf"), {}, 0 }));
        }
        // Measures how wide eight narrow letters come out with the font ID resolved against the
        // given data folder. The result is -1 when the output has no column count.
        const auto columns = [&](const QString& dir) {
            const Run run
                = runTool({ "--data-dir", dir, "--mask", "--set", "text=iiiiiiii", "--set", "customFontID=" + id });
            return QJsonDocument::fromJson(run.out).object().value(QStringLiteral("columns")).toInt(-1);
        };
        // A monospaced face gives narrow letters the width of wide ones; the built-in fallback does not.
        const int imported = columns(dataDir.path());
        // The same ID is asked for in a folder without any imported font, so the tool has to fall
        // back to a built-in face.
        const int fallback = columns(emptyDir.path());
        // The imported face must be more than half as wide again: for a fallback of 40 columns, it
        // needs at least 61.
        QVERIFY2(imported > fallback * 3 / 2, qPrintable(QStringLiteral("%1 vs %2").arg(imported).arg(fallback)));
        QCOMPARE(
            toolLine(runTool({ "--data-dir", emptyDir.filePath("missing"), "--mask" }).err).contains("no such folder"),
            true);
    }

    void measuresFrames()
    {
        const Run run = runTool({ "--measure", "5", "--size", "200x100", "--time", "0" });
        QCOMPARE(run.status, 0);
        const QJsonObject stats = QJsonDocument::fromJson(run.out).object();
        // QJsonObject returns its keys sorted, so the expected list is alphabetical and also fails
        // on an extra key.
        QCOMPARE(stats.keys(), (QStringList { "frames", "max_ms", "median_ms", "p95_ms", "peak_rss_mb" }));
        QCOMPARE(stats.value("frames").toInt(), 5);
        QVERIFY(stats.value("median_ms").toDouble() > 0);
        // Timings vary from run to run, so only their order is checked: the median is at most the
        // 95th percentile, which is at most the maximum.
        QVERIFY(stats.value("max_ms").toDouble() >= stats.value("p95_ms").toDouble());
        QVERIFY(stats.value("p95_ms").toDouble() >= stats.value("median_ms").toDouble());
        QVERIFY(stats.value("peak_rss_mb").toDouble() > 1);
    }

    // Status 1 keeps failures to write apart from the bad input of status 2. /dev/full can be
    // opened but refuses every write for lack of space, which reaches errors that a missing folder
    // does not.
    void failuresToWriteExitWithStatusOne_data()
    {
        QTest::addColumn<QStringList>("arguments");
        QTest::addColumn<QString>("standardOutput");
        QTest::addColumn<QString>("message");
        const auto row = [](const char* name, const QStringList& arguments, const char* standardOutput,
                             const char* message) {
            QTest::addRow("%s", name) << arguments << QString::fromUtf8(standardOutput) << QString::fromUtf8(message);
        };
        // This folder is never created, so the output file cannot be opened.
        const QString missing = m_dir.filePath(QStringLiteral("missing"));
        row("frame to a full device", { "--size", "40x20", "--out", "/dev/full" }, "", "No space left on device");
        row("frame to a kernel file", { "--size", "40x20", "--out", "/proc/version" }, "",
            "\"/proc/version\" could not be written");
        row("frame into a missing folder", { "--size", "40x20", "--out", missing + "/a.png" }, "",
            "could not be written");
        row("frames into a missing folder", { "--size", "40x20", "--frames", "2", "--out", missing + "/f%d.png" }, "",
            "could not be written");
        row("contact sheet to a full device", { "--contact-sheet", "/dev/full", "--time", "0" }, "",
            "No space left on device");
        // Short output can sit in a buffer and fail only when it is flushed, so the tool must
        // notice an error that comes after the last piece of text was handed over.
        row("mask to a full standard output", { "--mask" }, "/dev/full",
            "standard output could not be written: No space");
        row("measure to a full standard output", { "--measure", "1", "--size", "20x20" }, "/dev/full",
            "standard output");
        row("listing to a full standard output", { "--list-templates" }, "/dev/full", "standard output");
        row("help to a full standard output", { "--help" }, "/dev/full", "standard output");
    }
    void failuresToWriteExitWithStatusOne()
    {
        QFETCH(QStringList, arguments);
        QFETCH(QString, standardOutput);
        QFETCH(QString, message);
        const Run run = runTool(arguments, {}, {}, standardOutput);
        QCOMPARE(run.status, 1);
        const QByteArray line = toolLine(run.err);
        QVERIFY2(line.contains(message.toUtf8()), run.err.constData());
        // A generic text here would mean that the system's reason was lost before the message was
        // put together.
        QVERIFY2(!line.contains("Unknown error"), line.constData());
    }

    void writesTheFormatItsExtensionNames()
    {
        const QString out = m_dir.filePath(QStringLiteral("frame.jpg"));
        QCOMPARE(runTool({ "--size", "40x20", "--time", "0", "--out", out }).status, 0);
        QFile file(out);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QVERIFY(file.read(3) == QByteArray("\xFF\xD8\xFF")); // JPEG, not PNG bytes under another name
    }

    void largePhotoIsDrawnAndJunkOnlyWarned()
    {
        // A phone's 48-megapixel photo, beyond what Qt decodes whole by default.
        QImage photo(8000, 6000, QImage::Format_RGB32);
        // Decoded at 4 bytes a pixel, the photo takes 192 MB. One flat colour makes the expected
        // result the same at any pixel, however the picture is scaled or cropped.
        photo.fill(QColor(200, 40, 40));
        const QString big = m_dir.filePath(QStringLiteral("photo.png"));
        // For PNG, a quality of 0 asks for the strongest compression, so the fixture stays small
        // on disk.
        QVERIFY(photo.save(big, "PNG", 0));
        const QString out = m_dir.filePath(QStringLiteral("photo-frame.png"));
        // The text is a single space, so no lit dots cover the pixel that is read back.
        const Run run
            = runTool({ "--background", big, "--set", "text= ", "--size", "40x20", "--time", "0", "--out", out });
        QCOMPARE(run.status, 0);
        QVERIFY2(!run.err.contains("warning"), run.err.constData());
        // The picture at 0.35 over black.
        const QColor drawn = QImage(out).pixelColor(20, 10);
        // 0.35 of red 200 is 70 and 0.35 of green 40 is 14; a difference of 1 is allowed for
        // rounding.
        QVERIFY2(qAbs(drawn.red() - 70) <= 1 && qAbs(drawn.green() - 14) <= 1, qPrintable(drawn.name()));

        // A picture cut short is the tool's one warning line, without the decoder's own notes.
        QFile whole(big);
        QVERIFY(whole.open(QIODevice::ReadOnly));
        // 200 bytes are enough for the PNG signature and header, so the file is recognised as a
        // PNG and fails only when its pixel data ends early.
        const QString cut = writeFile(QStringLiteral("cut.png"), whole.read(200));
        const Run truncated = runTool({ "--overlay", cut, "--size", "40x20", "--out", out });
        QCOMPARE(truncated.status, 0);
        // Counts all of standard error, not just lines with the tool's prefix, so a note from the
        // decoder would fail the test.
        QCOMPARE(truncated.err.trimmed().split('\n').size(), 1);
        QVERIFY2(truncated.err.startsWith("tavio-render: warning: overlay picture"), truncated.err.constData());
    }

    void helpDescribesTheLookFromItsModel()
    {
        const Run run = runTool({ "--help" });
        QCOMPARE(run.status, 0);
        const QString help = QString::fromUtf8(run.out);
        // The help has to name members and cases of the look, so renaming one means updating this
        // list.
        for (const char* line :
            { "mode", "one of led, hd", "frame", "double", "textColor", "customFontID", "sizePercent" })
            QVERIFY2(help.contains(QLatin1String(line)), line);
        QVERIFY(help.contains(QStringLiteral("defaults to now")));
        QVERIFY(help.contains(QStringLiteral("2001-01-01")));
        QVERIFY(help.contains(QStringLiteral("--set scroll=false")));
        QVERIFY(help.contains(QStringLiteral("Escape")));
    }

    void saysNothingAboutAMissingRuntimeFolder()
    {
        // Uses a process of its own because runTool has no way to change the environment. Only
        // this one variable is taken out; the rest is inherited.
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.remove(QStringLiteral("XDG_RUNTIME_DIR"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(TAVIO_RENDER_PATH), { "--mask" });
        QVERIFY(process.waitForFinished(60000));
        QCOMPARE(process.exitCode(), 0);
        QVERIFY2(!process.readAllStandardError().contains("XDG_RUNTIME_DIR"), "warned about XDG_RUNTIME_DIR");
    }

    void statistics()
    {
        // The values are given out of order, so the median of 3 is right only if they are sorted
        // first.
        const FrameStatistics odd = FrameStatistics::of({ 5, 1, 3 });
        QCOMPARE(odd.medianMs, 3.0);
        QCOMPARE(odd.maxMs, 5.0);
        std::vector<double> hundred;
        for (int i = 100; i >= 1; --i)
            hundred.push_back(i);
        const FrameStatistics s = FrameStatistics::of(hundred);
        // With an even count, the median is the mean of the two middle values, 50 and 51. The 95th
        // percentile is the 95th of the 100 sorted values, with no interpolation towards 96.
        QCOMPARE(s.medianMs, 50.5);
        QCOMPARE(s.p95Ms, 95.0);
        // No frames at all give 0 and must not read from an empty list.
        QCOMPARE(FrameStatistics::of({}).maxMs, 0.0);
    }

    // The tool draws with Qt Gui alone: whatever a library it links brings along, it loads no scene graph, QML
    // engine, network stack or keychain.
    void loadsNoQuickQmlNetworkOrKeychain()
    {
        QProcess ldd;
        // ldd also lists the libraries that linked libraries need in turn, so an indirect
        // dependency is found too. Plugins loaded while the tool runs are not in its list.
        ldd.start(QStringLiteral("ldd"), { QStringLiteral(TAVIO_RENDER_PATH) });
        QVERIFY(ldd.waitForFinished(30000));
        QCOMPARE(ldd.exitCode(), 0);
        const QString libraries = QString::fromLocal8Bit(ldd.readAllStandardOutput());
        // Shows that the output really is a list of libraries; without this, an empty one would
        // pass all the checks for absence below.
        QVERIFY2(libraries.contains(QStringLiteral("libQt6Gui")), qPrintable(libraries));
        for (const char* name : { "libQt6Quick", "libQt6Qml", "libQt6Network", "libqt6keychain" })
            QVERIFY2(!libraries.contains(QLatin1String(name), Qt::CaseInsensitive), name);
    }
};

QTEST_MAIN(TestTavioRender)
#include "tst_taviorender.moc"

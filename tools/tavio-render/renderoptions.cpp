/*
 * Turns the command line into a checked RenderOptions, and writes the help from the same table
 * that drives the parsing. `optionTable` gives each option a name, a value name, a help text and a
 * function that checks and stores its value. `parseArguments` looks each argument up there and
 * applies it at once, so a bad value is reported as soon as it is met. Rules that involve several
 * options wait for `checkCommand`, which runs after the last argument, so they do not depend on
 * the order of the options; it also picks the one command to run. The first problem found ends
 * parsing and is returned as a CliError.
 */
#include "renderoptions.h"

#include "imageoutput.h"
#include "lookmembers.h"
#include "referencetime.h"
#include "signgeometry.h"
#include "templateoptions.h"

#include <QDateTime>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSet>

#include <cmath>

namespace RenderCli {

namespace {

// Applies twice: to the points given to `parseSize`, and to the pixels after scaling in
// `checkCommand`.
constexpr int maxSide = 16384;

// Sets only the message, so the status stays at CliError's default. The three texts are filled in
// by a single arg call, so a value that itself contains "%1" is shown as typed. Example: --size
// "0x5": width and height must be at least 1.
CliError valueError(const QString& option, const QString& value, const QString& why)
{
    return { QStringLiteral("%1 \"%2\": %3").arg(option, value, why) };
}

// Joins a parser to the place its value goes. `store` runs only after a successful parse, so a bad
// value leaves the options untouched, and it runs before this returns, so callers may capture by
// reference. An empty result means success.
template <typename T, typename F> std::optional<CliError> assign(CliResult<T> parsed, F&& store)
{
    if (!parsed)
        return parsed.error();
    store(*parsed);
    return std::nullopt;
}

// Needs every option to have been applied already. It changes nothing but `command`, and the order
// of the tests decides which message is shown when several rules are broken.
std::optional<CliError> checkCommand(RenderOptions& o)
{
    // Counts the options that name a command; --frames is not one of them, since it only changes
    // what --out does. An empty text counts as not given, so "--out=" alone ends in "nothing to
    // do".
    const int commands = int(!o.out.isEmpty()) + int(o.mask) + int(o.measureFrames.has_value()) + int(o.show)
        + int(!o.exportFile.isEmpty()) + int(!o.ledOut.isEmpty()) + int(!o.ledPicture.isEmpty());
    // Help wins over the rules below, so "--help --mask --out a.png" still shows it. Unknown
    // options and bad values have already failed in `parseArguments` by then.
    if (o.help) {
        o.command = RenderOptions::Command::help;
        return std::nullopt;
    }
    if (commands == 0)
        return CliError { QStringLiteral("nothing to do: give --out, --mask, --measure, --show, --export, --led-out or "
                                         "--led-picture (see --help)") };
    if (commands > 1)
        return CliError { QStringLiteral(
            "--out, --mask, --measure, --show, --export, --led-out and --led-picture exclude each other") };
    if (o.points && !o.mask)
        return CliError { QStringLiteral("--points only goes with --mask") };
    // `screen` is tested for being set, not for its number, so --screen 0 also needs --show.
    if ((o.fullscreen || o.screen) && !o.show)
        return CliError { QStringLiteral("--fullscreen and --screen only go with --show") };
    if (o.frames && o.out.isEmpty())
        return CliError { QStringLiteral("--frames only goes with --out") };
    // A single frame from --out has no rate, so --out alone does not make --fps valid.
    if (o.fps && !o.frames && o.exportFile.isEmpty() && o.ledOut.isEmpty())
        return CliError { QStringLiteral("--fps only goes with --frames, --export or --led-out") };
    if ((o.duration || o.loop) && o.exportFile.isEmpty())
        return CliError { QStringLiteral("--duration and --loop only go with --export") };
    // An empty export name does not end in .webp either, so this also refuses --quality without
    // --export. The ending may be in capitals, and --quality 0 counts as given because `quality`
    // is optional.
    if ((o.quality || o.lossless) && !o.exportFile.endsWith(QLatin1String(".webp"), Qt::CaseInsensitive))
        return CliError { QStringLiteral("--quality only goes with --export of a .webp file") };
    if (o.duration && o.loop)
        return CliError { QStringLiteral("--duration and --loop exclude each other: --loop lasts one pass") };
    // These options leave no record of having been given; the layout and frame style are compared
    // with their defaults instead. A value equal to the default therefore passes without an LED
    // command.
    if ((o.ledLayout != LedLayout {} || o.ledFrame != LedFrameStyle::automatic) && o.ledOut.isEmpty()
        && o.ledPicture.isEmpty())
        return CliError { QStringLiteral("--led-size, --led-layout, --led-order, --led-gamma, --led-brightness and "
                                         "--led-frame only go with --led-out or --led-picture") };
    if (o.time && !o.ledOut.isEmpty())
        return CliError { QStringLiteral("--time does not go with --led-out: its frames follow the clock") };
    // The .svg ending skips the check of image format names. Any other name is checked now, before
    // anything is loaded or drawn.
    if (!o.ledPicture.isEmpty() && !o.ledPicture.endsWith(QLatin1String(".svg"), Qt::CaseInsensitive)) {
        if (auto error = ImageOutput::checkName(QStringLiteral("--led-picture"), o.ledPicture))
            return error;
    }
    // Rounded up, as the canvas in `measure` is. The products fit an int: a side is at most 16384
    // points and the scale at most 16, which makes 262144.
    const QSize pixels(int(std::ceil(o.size.width() * o.scale)), int(std::ceil(o.size.height() * o.scale)));
    const auto tooLarge = [&](const QString& limit) {
        return CliError { QStringLiteral("--size %1x%2 at --scale %3 is %4x%5 pixels, more than %6")
                              .arg(o.size.width())
                              .arg(o.size.height())
                              .arg(o.scale)
                              .arg(pixels.width())
                              .arg(pixels.height())
                              .arg(limit) };
    };
    // A size that `parseSize` accepted can still fail here: 1025 points at scale 16 are 16400
    // pixels. The test does not look at the command, so it holds for --mask as well.
    if (pixels.width() > maxSide || pixels.height() > maxSide)
        return tooLarge(QStringLiteral("%1 on a side").arg(maxSide));
    // Two sides within their limit can still have too large an area. The shift by 20 in the
    // message makes one megapixel 1048576 pixels.
    if (qint64(pixels.width()) * pixels.height() > SignGeometry::maxCanvasPixels)
        return tooLarge(QStringLiteral("%1 megapixels in all").arg(SignGeometry::maxCanvasPixels >> 20));
    // An unusable name fails here instead of after the drawing. With --frames the name still holds
    // its %d field at this point; `writeFrames` parses the pattern later.
    if (!o.out.isEmpty()) {
        if (auto error = ImageOutput::checkName(QStringLiteral("--out"), o.out))
            return error;
    }
    // Exactly one command option is set by now, so the order of these tests does not matter and
    // the last branch can only be --out. There the presence of --frames decides between one file
    // and a numbered series.
    if (o.show)
        o.command = RenderOptions::Command::show;
    else if (!o.exportFile.isEmpty())
        o.command = RenderOptions::Command::exportFile;
    else if (!o.ledOut.isEmpty())
        o.command = RenderOptions::Command::ledOut;
    else if (!o.ledPicture.isEmpty())
        o.command = RenderOptions::Command::ledPicture;
    else if (o.mask)
        o.command = RenderOptions::Command::printMask;
    else if (o.measureFrames)
        o.command = RenderOptions::Command::measure;
    else
        o.command = o.frames ? RenderOptions::Command::writeFrames : RenderOptions::Command::writeFrame;
    return std::nullopt;
}

} // namespace

// Gives whole points, both sides from 1 to `maxSide`. It also serves --led-size, where the numbers
// count LEDs.
CliResult<QSize> parseSize(const QString& option, const QString& value)
{
    // At most six digits a side keeps toInt from overflowing. Signs, spaces and fractions do not
    // match, and the separator may be a capital X. The expression is built once and kept.
    static const QRegularExpression form(QStringLiteral("^([0-9]{1,6})[xX]([0-9]{1,6})$"));
    const auto match = form.match(value);
    if (!match.hasMatch())
        return valueError(option, value, QStringLiteral("expected WIDTHxHEIGHT in whole points, e.g. 844x390"));
    const int w = match.captured(1).toInt();
    const int h = match.captured(2).toInt();
    if (w < 1 || h < 1)
        return valueError(option, value, QStringLiteral("width and height must be at least 1"));
    if (w > maxSide || h > maxSide)
        return valueError(option, value, QStringLiteral("width and height must be at most %1").arg(maxSide));
    return QSize(w, h);
}

// A number is tried before a date, so "2024" means 2024 seconds after the reference moment, not
// the year. Negative numbers are accepted and lie before 2001.
CliResult<double> parseTime(const QString& option, const QString& value)
{
    bool ok = false;
    const double seconds = value.toDouble(&ok);
    if (ok) {
        if (!std::isfinite(seconds))
            return valueError(option, value, QStringLiteral("must be a finite number of seconds"));
        return seconds;
    }
    // A date and time without a zone or offset is taken as local time.
    const QDateTime instant = QDateTime::fromString(value, Qt::ISODateWithMs);
    if (instant.isValid())
        return ReferenceTime::seconds(instant);
    return valueError(
        option, value, QStringLiteral("expected seconds since 2001-01-01T00:00:00Z or an ISO 8601 date and time"));
}

// Accepts values above 0 up to and including `max`: with a maximum of 16, both 0.25 and 16 pass
// while 0 and 16.5 do not.
CliResult<double> parsePositive(const QString& option, const QString& value, double max)
{
    bool ok = false;
    const double v = value.toDouble(&ok);
    if (!ok || !std::isfinite(v))
        return valueError(option, value, QStringLiteral("expected a number"));
    if (!(v > 0) || v > max)
        return valueError(option, value, QStringLiteral("must be above 0 and at most %1").arg(max));
    return v;
}

// Both limits are included. A fraction such as "3.5" and a number too large for an int both fail
// the conversion, so they are answered with "expected a whole number" and not with the range.
CliResult<int> parseCount(const QString& option, const QString& value, int min, int max)
{
    bool ok = false;
    const int v = value.toInt(&ok);
    if (!ok)
        return valueError(option, value, QStringLiteral("expected a whole number"));
    if (v < min || v > max)
        return valueError(option, value, QStringLiteral("must be from %1 to %2").arg(min).arg(max));
    return v;
}

// One row per option: name, value name, help text and the function that applies the value. An
// empty value name marks a flag, for which `parseArguments` refuses a value and `usage` prints
// none. The order of the rows is their order in the help. A new option that names a command also
// needs a place in the count and the choice in `checkCommand`.
std::vector<OptionDefinition> optionTable()
{
    using O = RenderOptions;
    // The member pointer is captured by value because the returned function outlives this call.
    // The text argument is ignored, since a flag has no value.
    const auto flag = [](bool O::*member) {
        return [member](O& o, const QString&) -> std::optional<CliError> {
            o.*member = true;
            return std::nullopt;
        };
    };
    // Stores the text as given, without a check; names are tested in `checkCommand` or when the
    // file is used.
    const auto text = [](QString O::*member) {
        return [member](O& o, const QString& v) -> std::optional<CliError> {
            o.*member = v;
            return std::nullopt;
        };
    };
    return {
        { QStringLiteral("--look"), QStringLiteral("FILE"),
            QStringLiteral("stored JSON form of the look; - reads standard input (default: the default look)"),
            text(&O::lookFile) },
        { QStringLiteral("--set"), QStringLiteral("KEY=VALUE"),
            QStringLiteral("override a look member (listed below); KEY may be dotted, e.g. textColor.red"),
            [](O& o, const QString& v) -> std::optional<CliError> {
                // Kept unparsed and in the order given, because KEY and VALUE can only be checked
                // against a look, and that is loaded later in `prepare`.
                o.overrides.append(v);
                return std::nullopt;
            } },
        { QStringLiteral("--size"), QStringLiteral("WxH"), QStringLiteral("canvas in points (default 844x390)"),
            [](O& o, const QString& v) {
                return assign(parseSize(QStringLiteral("--size"), v), [&](QSize s) { o.size = s; });
            } },
        { QStringLiteral("--scale"), QStringLiteral("S"), QStringLiteral("pixels per point (default 1)"),
            [](O& o, const QString& v) {
                // The maximum of 16 also bounds the pixel sizes worked out in `checkCommand`.
                return assign(parsePositive(QStringLiteral("--scale"), v, 16), [&](double s) { o.scale = s; });
            } },
        { QStringLiteral("--time"), QStringLiteral("T"),
            QStringLiteral("seconds since 2001-01-01T00:00:00Z, or an ISO 8601 date (default: now)"),
            [](O& o, const QString& v) {
                // Left unset when the option is absent, which makes `prepare` take the current
                // time.
                return assign(parseTime(QStringLiteral("--time"), v), [&](double t) { o.time = t; });
            } },
        { QStringLiteral("--clock"), QStringLiteral("T"),
            QStringLiteral("the moment live text ({time}, {date}, {countdown:...}) shows at --time, as --time takes it "
                           "(default: --time itself; an export's clock runs on from it)"),
            [](O& o, const QString& v) {
                // Stored as a moment; `prepare` turns it into an offset from the start time.
                return assign(parseTime(QStringLiteral("--clock"), v), [&](double t) { o.clock = t; });
            } },
        { QStringLiteral("--inset"), QStringLiteral("S"), QStringLiteral("safe inset in points (default 0)"),
            [](O& o, const QString& v) -> std::optional<CliError> {
                // Does not use `parsePositive`, because 0 is a valid inset and there is no upper
                // limit.
                bool ok = false;
                const double inset = v.toDouble(&ok);
                if (!ok || !std::isfinite(inset) || inset < 0)
                    return valueError(
                        QStringLiteral("--inset"), v, QStringLiteral("expected a number of points, 0 or more"));
                o.inset = inset;
                return std::nullopt;
            } },
        { QStringLiteral("--overlay"), QStringLiteral("FILE"), QStringLiteral("picture for the bottom-right corner"),
            text(&O::overlayFile) },
        { QStringLiteral("--background"), QStringLiteral("FILE"), QStringLiteral("picture shown faded behind the sign"),
            text(&O::backgroundFile) },
        { QStringLiteral("--data-dir"), QStringLiteral("DIR"),
            QStringLiteral("data folder whose imported fonts a look's customFontID may name"),
            [](O& o, const QString& v) -> std::optional<CliError> {
                // Checked here because the font loader in main creates a folder that does not
                // exist, so a mistyped name would otherwise turn into a new, empty data folder.
                if (!QFileInfo(v).isDir())
                    return valueError(QStringLiteral("--data-dir"), v, QStringLiteral("no such folder"));
                o.dataDir = v;
                return std::nullopt;
            } },
        { QStringLiteral("--out"), QStringLiteral("FILE"),
            QStringLiteral("write one frame (PNG, or the format its extension names); with --frames a pattern holding "
                           "one %d field"),
            text(&O::out) },
        { QStringLiteral("--frames"), QStringLiteral("N"), QStringLiteral("write N frames from --time on"),
            [](O& o, const QString& v) {
                // Once set, this makes --out a file name pattern instead of one name.
                return assign(parseCount(QStringLiteral("--frames"), v, 1, 100000), [&](int n) { o.frames = n; });
            } },
        { QStringLiteral("--fps"), QStringLiteral("F"),
            QStringLiteral("with --frames: frames per second (default: 20 LED, 30 HD)"),
            [](O& o, const QString& v) {
                // Rates below 1 are allowed: 0.5 puts two seconds between frames.
                return assign(parsePositive(QStringLiteral("--fps"), v, 1000), [&](double f) { o.fps = f; });
            } },
        { QStringLiteral("--mask"), {}, QStringLiteral("print the LED pixel mask of the shown text as JSON"),
            flag(&O::mask) },
        { QStringLiteral("--points"), {}, QStringLiteral("with --mask: also list the lit points"), flag(&O::points) },
        { QStringLiteral("--measure"), QStringLiteral("N"),
            QStringLiteral("draw N frames in memory and print their timing and the peak memory as JSON"),
            [](O& o, const QString& v) {
                return assign(
                    parseCount(QStringLiteral("--measure"), v, 1, 100000), [&](int n) { o.measureFrames = n; });
            } },
        { QStringLiteral("--show"), {}, QStringLiteral("play the look in a window"), flag(&O::show) },
        { QStringLiteral("--fullscreen"), {}, QStringLiteral("with --show: full screen"), flag(&O::fullscreen) },
        { QStringLiteral("--screen"), QStringLiteral("N"), QStringLiteral("with --show: the screen to use (from 0)"),
            [](O& o, const QString& v) {
                // 64 is only a first bound; `show` compares the number with the screens that are
                // there.
                return assign(parseCount(QStringLiteral("--screen"), v, 0, 64), [&](int n) { o.screen = n; });
            } },
        { QStringLiteral("--export"), QStringLiteral("FILE"),
            QStringLiteral("write the moving sign as .gif, .webp (animated), .mp4 (H.264) or .webm (VP9)"),
            text(&O::exportFile) },
        { QStringLiteral("--duration"), QStringLiteral("S"),
            QStringLiteral("with --export: seconds (default: one pass of scrolling text, else 4; at most 120)"),
            [](O& o, const QString& v) {
                return assign(parsePositive(QStringLiteral("--duration"), v, 120), [&](double d) { o.duration = d; });
            } },
        { QStringLiteral("--loop"), {}, QStringLiteral("with --export: exactly one pass, so the file loops seamlessly"),
            flag(&O::loop) },
        { QStringLiteral("--quality"), QStringLiteral("Q"),
            QStringLiteral("with --export .webp: 0 to 100 for lossy frames (default 82), or lossless"),
            [](O& o, const QString& v) -> std::optional<CliError> {
                // The word is tested before the number, and only in lower case. It sets `lossless`
                // and leaves `quality` unset.
                if (v == u"lossless") {
                    o.lossless = true;
                    return std::nullopt;
                }
                return assign(parseCount(QStringLiteral("--quality"), v, 0, 100), [&](int q) { o.quality = q; });
            } },
        { QStringLiteral("--led-out"), QStringLiteral("URL"),
            QStringLiteral("play to a network LED controller until Ctrl+C: ddp://host, e131://host?universe=1, "
                           "artnet://host?universe=0"),
            text(&O::ledOut) },
        { QStringLiteral("--led-size"), QStringLiteral("WxH"),
            QStringLiteral("with --led-out: LEDs across and down (default 32x8)"),
            [](O& o, const QString& v) -> std::optional<CliError> {
                return assign(parseSize(QStringLiteral("--led-size"), v), [&](QSize s) { o.ledLayout.size = s; });
            } },
        { QStringLiteral("--led-layout"), QStringLiteral("L"),
            QStringLiteral("with --led-out: rows or serpentine, then optionally "
                           ",top-left|top-right|bottom-left|bottom-right and ,0|90|180|270"),
            [](O& o, const QString& v) -> std::optional<CliError> {
                // split returns at least one part even for an empty value, so parts[0] exists.
                // "serpentine,bottom-left,90" sets the serpentine flag, the bottom-left start and
                // a rotation of 90.
                const QStringList parts = v.split(u',');
                if (parts[0] != u"rows" && parts[0] != u"serpentine")
                    return valueError(
                        QStringLiteral("--led-layout"), v, QStringLiteral("begins with rows or serpentine"));
                o.ledLayout.serpentine = parts[0] == u"serpentine";
                // Corner and rotation may come in either order, and both may be absent. Of two
                // parts of the same kind the later one holds: "rows,90,180" leaves 180.
                for (const QString& part : parts.mid(1)) {
                    if (const auto corner = LedLayout::cornerFromName(part))
                        o.ledLayout.start = *corner;
                    else if (part == u"0" || part == u"90" || part == u"180" || part == u"270")
                        o.ledLayout.rotation = part.toInt();
                    else
                        return valueError(QStringLiteral("--led-layout"), v,
                            QStringLiteral("\"%1\" is neither a corner nor 0, 90, 180 or 270").arg(part));
                }
                return std::nullopt;
            } },
        { QStringLiteral("--led-order"), QStringLiteral("RGB"),
            QStringLiteral("with --led-out: the LEDs' colour order (default RGB)"),
            [](O& o, const QString& v) -> std::optional<CliError> {
                // Put in capitals before the check, so "grb" is stored as GRB.
                o.ledLayout.colorOrder = v.toUpper();
                // `problem` judges the layout as a whole, so only a complaint about the colour
                // order is reported under this option. The match is on words of the message:
                // rewording it there would let a bad order through here.
                if (const auto problem = o.ledLayout.problem();
                    problem && problem->contains(QLatin1String("colour order")))
                    return valueError(QStringLiteral("--led-order"), v, *problem);
                return std::nullopt;
            } },
        { QStringLiteral("--led-gamma"), QStringLiteral("G"),
            QStringLiteral("with --led-out: gamma correction (default 2.2)"),
            [](O& o, const QString& v) {
                return assign(
                    parsePositive(QStringLiteral("--led-gamma"), v, 5), [&](double g) { o.ledLayout.gamma = g; });
            } },
        { QStringLiteral("--led-brightness"), QStringLiteral("B"),
            QStringLiteral("with --led-out: brightness cap from 0 (dark) to 1 (default 0.5)"),
            [](O& o, const QString& v) -> std::optional<CliError> {
                bool ok = false;
                const double b = v.toDouble(&ok);
                // Written as a negated range so that "nan" fails too, since comparisons with it
                // are false. Both ends are allowed, and 0 means dark.
                if (!ok || !(b >= 0 && b <= 1))
                    return valueError(
                        QStringLiteral("--led-brightness"), v, QStringLiteral("expected a number from 0 to 1"));
                o.ledLayout.brightness = b;
                return std::nullopt;
            } },
        { QStringLiteral("--led-frame"), QStringLiteral("F"),
            QStringLiteral(
                "with --led-out: panel (drawn at the LEDs' own resolution), averaged (the sign scaled down) or auto "
                "(default: averaged from %1 rows up)")
                .arg(PanelPicture::averagedFromRows),
            [](O& o, const QString& v) -> std::optional<CliError> {
                const auto style = ledFrameStyleFromName(v);
                if (!style)
                    return valueError(QStringLiteral("--led-frame"), v, QStringLiteral("one of auto, panel, averaged"));
                o.ledFrame = *style;
                return std::nullopt;
            } },
        { QStringLiteral("--led-picture"), QStringLiteral("FILE"),
            QStringLiteral("write the picture the LED matrix shows at --time, each LED a dot, as PNG (or the format "
                           "its extension names, .svg too)"),
            text(&O::ledPicture) },
        { QStringLiteral("--help"), {}, QStringLiteral("show this help"), flag(&O::help) },
    };
}

// Works from the first argument to the last and stops at the first problem. In main the template
// options have been taken out of the list before this is called.
CliResult<RenderOptions> parseArguments(const QStringList& arguments, const std::vector<OptionDefinition>& table)
{
    RenderOptions options;
    QSet<QString> seen;
    for (qsizetype i = 0; i < arguments.size(); ++i) {
        QString name = arguments.at(i);
        std::optional<QString> value;
        // --name=value is the same as --name value.
        if (const qsizetype eq = name.indexOf(u'='); name.startsWith(QLatin1String("--")) && eq > 0) {
            // Split at the first equals sign, so "--set=text=a=b" gives the value "text=a=b". In
            // the form "--set text=a" the second argument is consumed below and never split here.
            value = name.mid(eq + 1);
            name.truncate(eq);
        }
        // Names must match in full: there are no abbreviations, and a stray word such as "out.png"
        // is reported as an unknown option.
        const auto option
            = std::find_if(table.begin(), table.end(), [&](const OptionDefinition& s) { return s.name == name; });
        if (option == table.end())
            return CliError { QStringLiteral("unknown option \"%1\" (see --help)").arg(arguments.at(i)) };
        // `value` is set even when nothing follows the equals sign, so "--mask=" is refused as
        // well.
        if (option->valueName.isEmpty()) {
            if (value)
                return CliError { QStringLiteral("%1 takes no value").arg(name) };
        } else if (!value) {
            if (i + 1 >= arguments.size())
                return CliError { QStringLiteral("%1 needs a value: %1 %2").arg(name, option->valueName) };
            // The next argument is taken whatever it looks like, which lets "--look -" and "--time
            // -5" work. It also means that "--out --mask" names a file called --mask.
            value = arguments.at(++i);
        }
        // Only --set adds up; any other option given twice would silently drop one of its values.
        if (option->name != u"--set" && seen.contains(option->name))
            return CliError { QStringLiteral("%1 is given twice").arg(option->name) };
        seen.insert(option->name);
        // A flag receives an empty text, which its function ignores.
        if (auto error = option->apply(options, value.value_or(QString())))
            return *error;
    }
    // Runs after the loop because its rules look at combinations, and options that belong together
    // may stand far apart.
    if (auto error = checkCommand(options))
        return *error;
    return options;
}

// Built from the table, so the help lists the options the parser accepts, with the same value
// names that its "needs a value" message shows.
QString usage(const std::vector<OptionDefinition>& table)
{
    QString text = QStringLiteral("usage: tavio-render [options] (--out FILE.png | --mask | --measure N | --show | "
                                  "--export FILE | --led-out URL | --led-picture FILE.png)\n\n");
    for (const auto& option : table) {
        const QString head = option.valueName.isEmpty() ? option.name : option.name + u' ' + option.valueName;
        // The negative width pads the name on the right to 22 characters so that the help texts
        // line up. A longer name is not cut; it only pushes its own text further right.
        text += QStringLiteral("  %1  %2\n").arg(head, -22).arg(option.help);
    }
    // The template options have their own help because they are parsed separately and are not in
    // this table.
    text += TemplateCli::usage();
    text += QStringLiteral("\nLook members for --set KEY=VALUE (a VALUE beginning with \", { or [ must be JSON):\n");
    // Takes the members from LookMembers, so a member added to that list shows up in the help
    // without a change here.
    for (const LookMembers::Member& member : LookMembers::all())
        text += QStringLiteral("  %1  %2\n").arg(member.name, -22).arg(LookMembers::describe(member));
    text += QStringLiteral(
        "\nTimes count seconds from 2001-01-01T00:00:00Z; --time defaults to now. --set scroll=false gives a still\n"
        "sign. --show plays until Escape or q is pressed.\n"
        "Bad input exits with status 2; a failure to draw or to write exits with status 1.\n");
    return text;
}

} // namespace RenderCli

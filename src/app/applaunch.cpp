/*
 * Takes the process from its raw command line to the point where a window may open.
 * answersWithoutWindow() is a first look at argv that prints nothing; begin() then parses for
 * real, answers help and version, checks the kiosk options, resolves the settings and last claims
 * the data folder's instance. Each early way out sets exitCode, 2 for a usage error and 0 for work
 * that is done. An unset exitCode tells the caller to go on with the configuration, the arguments
 * and the claimed instance.
 */
#include "applaunch.h"

#include "settingslayers.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QRegularExpression>
#include <QUrl>

#include <cstdio>

namespace {

// Both parsers are set up here, so the early look and the real parse know the same options.
void describe(QCommandLineParser& parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Tavio, a scrolling LED sign.\n\n"
                       "Each setting below can also be given as the environment variable in brackets or as\n"
                       "name=value in %1; the command line wins over the environment, which wins over the file.")
            .arg(SettingsLayers::defaultConfigFile()));
    // These only register the flags: parse(), unlike process(), neither prints nor exits, so
    // begin() answers them itself.
    parser.addHelpOption();
    parser.addVersionOption();
    SettingsLayers::addOptions(parser, AppConfig::settings());
    parser.addOption(QCommandLineOption(QStringLiteral("kiosk"),
        QStringLiteral("Start straight into playing, with no editor window: the schedule if there is one, else the\n"
                       "playlist of --playlist, else the current sign. The lock guards the exit as always.")));
    parser.addOption(QCommandLineOption(QStringLiteral("playlist"),
        QStringLiteral("With --kiosk: the playlist to play when there is no schedule."), QStringLiteral("NAME")));
    parser.addOption(QCommandLineOption(QStringLiteral("screen"),
        QStringLiteral("With --kiosk: the screen to play on, counted from 0 (default: the primary screen)."),
        QStringLiteral("N")));
    parser.addPositionalArgument(QStringLiteral("links"),
        QStringLiteral("tavio:?text=... links to open, or plain-text files whose text becomes the sign's."),
        QStringLiteral("[URL|FILE...]"));
}

void print(FILE* stream, const QString& text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    // Flushed at once, so the text is out before the process goes on or ends.
    std::fflush(stream);
}

} // namespace

void AppLaunch::nameApplication()
{
    QCoreApplication::setApplicationName(QStringLiteral("tavio"));
    // begin() prints this version for --version, so the naming has to come first.
    QCoreApplication::setApplicationVersion(QStringLiteral(TAVIO_VERSION));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Tavio"));
    QGuiApplication::setDesktopFileName(QStringLiteral("app.tavio.Tavio"));
}

bool AppLaunch::answersWithoutWindow(int argc, char** argv)
{
    // Built from argv by hand, because QCoreApplication::arguments() needs an application object.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    QCommandLineParser parser;
    describe(parser);
    // Qt's own options (-platform, -qwindowgeometry) are unknown here; the application object takes them away.
    (void)parser.parse(arguments);
    // parse() still records the options it knows when it fails over others, so these answers hold
    // either way.
    return parser.isSet(QStringLiteral("help")) || parser.isSet(QStringLiteral("version"));
}

AppLaunch AppLaunch::begin(const QStringList& arguments)
{
    AppLaunch launch;
    QCommandLineParser parser;
    describe(parser);
    // Comes before the help check, so "tavio --help --bogus" reports the unknown option and exits
    // with 2.
    if (!parser.parse(arguments)) {
        print(stderr, QStringLiteral("tavio: %1\nTry 'tavio --help'.\n").arg(parser.errorText()));
        launch.exitCode = 2;
        return launch;
    }
    if (parser.isSet(QStringLiteral("help"))) {
        print(stdout, parser.helpText());
        launch.exitCode = 0;
        return launch;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        print(stdout, QStringLiteral("tavio %1\n").arg(QCoreApplication::applicationVersion()));
        launch.exitCode = 0;
        return launch;
    }

    launch.kiosk.enabled = parser.isSet(QStringLiteral("kiosk"));
    launch.kiosk.playlist = parser.value(QStringLiteral("playlist"));
    if (parser.isSet(QStringLiteral("screen"))) {
        bool number = false;
        const int screen = parser.value(QStringLiteral("screen")).toInt(&number);
        // toInt() gives 0 for "abc" too, so the flag is what tells bad text from a real screen 0.
        if (!number || screen < 0) {
            print(stderr,
                QStringLiteral("tavio: --screen takes a screen number from 0, not '%1'\nTry 'tavio --help'.\n")
                    .arg(parser.value(QStringLiteral("screen"))));
            launch.exitCode = 2;
            return launch;
        }
        launch.kiosk.screen = screen;
    }
    // The optional is tested for being set, not for its number: "--screen 0" without --kiosk is
    // refused as well.
    if (!launch.kiosk.enabled && (parser.isSet(QStringLiteral("playlist")) || launch.kiosk.screen)) {
        print(stderr, QStringLiteral("tavio: --playlist and --screen go with --kiosk\nTry 'tavio --help'.\n"));
        launch.exitCode = 2;
        return launch;
    }

    const SettingsLayers layers = SettingsLayers::fromParser(parser, AppConfig::settings());
    // A faulty config file is only reported; the start goes on with what the other layers give.
    if (!layers.configError().isEmpty())
        print(stderr, QStringLiteral("tavio: %1; using the other settings\n").arg(layers.configError()));
    launch.config = AppConfig::resolve(layers);
    // Relative files are resolved here, since an instance that takes over the arguments may run in
    // another folder.
    const QString here = QDir::currentPath();
    for (const QString& argument : parser.positionalArguments())
        launch.arguments.append(openTarget(argument, here));

    // The folder must exist for its name to be the same in every launch.
    QDir().mkpath(launch.config.dataDirectory);
    launch.instance
        = std::make_unique<SingleInstance>(launch.config.dataDirectory, SingleInstance::ensureRuntimeDirectory());
    // Claimed only after the arguments are complete, because a running instance receives them in
    // this call.
    if (launch.instance->claim(launch.arguments) == SingleInstance::Claim::handedOver) {
        launch.instance.reset();
        launch.exitCode = 0;
        return launch;
    }
    // A claim that met an error does not stop the launch; the instance object is kept.
    if (!launch.instance->errorString().isEmpty())
        print(stderr, QStringLiteral("tavio: %1; starting anyway\n").arg(launch.instance->errorString()));
    return launch;
}

QString AppLaunch::openTarget(const QString& argument, const QString& currentFolder)
{
    // A scheme of two letters or more, so that nothing that could be a path on disk is taken for a link.
    static const QRegularExpression scheme(QStringLiteral("^[A-Za-z][A-Za-z0-9+.-]+:"));
    // An absolute argument ignores the folder; a relative one is looked up in it.
    const QFileInfo file(QDir(currentFolder), argument);
    // An existing file wins over a link: "notes:today" is a link unless a file has that name.
    if (scheme.match(argument).hasMatch() && !file.exists())
        return argument;
    return QUrl::fromLocalFile(file.absoluteFilePath()).toString();
}

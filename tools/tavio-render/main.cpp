#include "rendercommands.h"
#include "renderoptions.h"
#include "templateoptions.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <sys/stat.h>
#include <pwd.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>

namespace {

// Without XDG_RUNTIME_DIR (root in a container, a kiosk started from init) Qt picks a folder of its own and says so
// on standard error. The same folder, made private here first, is taken quietly.
void provideRuntimeDirectory()
{
    if (!qEnvironmentVariableIsEmpty("XDG_RUNTIME_DIR"))
        return;
    const passwd* user = getpwuid(geteuid());
    const QByteArray name = user ? QByteArray(user->pw_name) : QByteArray::number(geteuid());
    const QByteArray path = QFile::encodeName(QDir::tempPath()) + "/runtime-" + name;
    ::mkdir(path.constData(), 0700);
    struct stat info {};
    if (::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == geteuid()
        && (info.st_mode & 0777) == 0700)
        qputenv("XDG_RUNTIME_DIR", path);
}

} // namespace

int main(int argc, char** argv)
{
    bool windowed = false;
    for (int i = 1; i < argc; ++i)
        windowed = windowed || std::strcmp(argv[i], "--show") == 0;
    // Everything but --show draws off screen, so it runs without a display.
    if (!windowed && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    provideRuntimeDirectory();
    QGuiApplication app(argc, argv);
    // A picture that does not decode is reported once, as the tool's own warning; the image readers' own notes
    // (libpng's among them) would only repeat it.
    QLoggingCategory::setFilterRules(QStringLiteral("qt.gui.imageio*=false"));

    const auto fail = [](const CliError& error) {
        std::fprintf(stderr, "tavio-render: %s\n", error.message.toUtf8().constData());
        return error.status;
    };
    QStringList arguments = QGuiApplication::arguments().mid(1);
    const auto templateOptions = TemplateCli::extract(arguments);
    if (auto* error = std::get_if<CliError>(&templateOptions))
        return fail(*error);
    if (auto status = TemplateCli::run(std::get<TemplateOptions>(templateOptions), arguments))
        return *status;
    const auto startLook = TemplateCli::startingLook(std::get<TemplateOptions>(templateOptions));
    if (auto* error = std::get_if<CliError>(&startLook))
        return fail(*error);

    auto parsed = RenderCli::parseArguments(arguments);
    if (auto* error = std::get_if<CliError>(&parsed))
        return fail(*error);
    auto& options = std::get<RenderOptions>(parsed);
    if (std::get<TemplateOptions>(templateOptions).templateID)
        options.startLook = std::get<SignLook>(startLook);
    return RenderCli::run(options);
}

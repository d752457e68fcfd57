#include "rendercommands.h"
#include "renderoptions.h"

#include <QGuiApplication>

#include <cstdio>
#include <cstring>

int main(int argc, char** argv)
{
    bool windowed = false;
    for (int i = 1; i < argc; ++i)
        windowed = windowed || std::strcmp(argv[i], "--show") == 0;
    // Everything but --show draws off screen, so it runs without a display.
    if (!windowed && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);

    auto parsed = RenderCli::parseArguments(QGuiApplication::arguments().mid(1));
    if (auto* error = std::get_if<CliError>(&parsed)) {
        std::fprintf(stderr, "tavio-render: %s\n", error->message.toUtf8().constData());
        return error->status;
    }
    return RenderCli::run(std::get<RenderOptions>(parsed));
}

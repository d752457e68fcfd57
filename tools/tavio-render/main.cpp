#include "customfontstore.h"
#include "datapaths.h"
#include "keyvaluestore.h"
#include "rendercommands.h"
#include "renderoptions.h"
#include "runtimefolder.h"
#include "templateoptions.h"

#include <QDir>
#include <QGuiApplication>
#include <QLoggingCategory>

#include <cstdio>
#include <cstring>
#include <memory>

int main(int argc, char** argv)
{
    bool windowed = false;
    for (int i = 1; i < argc; ++i)
        windowed = windowed || std::strcmp(argv[i], "--show") == 0;
    // Everything but --show draws off screen, so it runs without a display.
    if (!windowed && qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Without XDG_RUNTIME_DIR (root in a container, a kiosk started from init) Qt would pick a folder and say so.
    RuntimeFolder::ensure();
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
    if (!templateOptions)
        return fail(templateOptions.error());
    if (auto status = TemplateCli::run(*templateOptions, arguments))
        return *status;
    const auto startLook = TemplateCli::startingLook(*templateOptions);
    if (!startLook)
        return fail(startLook.error());

    auto parsed = RenderCli::parseArguments(arguments);
    if (!parsed)
        return fail(parsed.error());
    auto& options = *parsed;
    if (templateOptions->templateID)
        options.startLook = *startLook;
    // Made only when a look names an imported font, so plain renders touch no data folder; they live until exit.
    std::unique_ptr<KeyValueStore> store;
    std::unique_ptr<CustomFontStore> fonts;
    const auto importedFonts = [&](const QString& dataDir) {
        if (fonts)
            return;
        // --data-dir over the data-dir setting of the environment and tavio.conf, as every Tavio program reads it.
        const Setting setting = DataPaths::dataDirectorySetting();
        QHash<QString, QString> given;
        if (!dataDir.isEmpty())
            given.insert(setting.name, dataDir);
        const SettingsLayers layers(
            given, QProcessEnvironment::systemEnvironment(), SettingsLayers::defaultConfigFile());
        const QString folder = DataPaths::resolveDataDirectory(layers.value(setting));
        QDir().mkpath(folder);
        store = std::make_unique<KeyValueStore>(folder + u'/' + QLatin1String(KeyValueStore::fileName));
        fonts = std::make_unique<CustomFontStore>(*store, folder + u'/' + QLatin1String(CustomFontStore::folderName));
    };
    return RenderCli::run(options, importedFonts);
}

// Plays a look in the real play window on its own, for a manual look and for screenshots:
//   tavio-play-preview [--look FILE.json] [--data-dir DIR] [--hint] [--hold MS] [--screenshot FILE.png --after MS]
// The data folder defaults to a fresh temporary one, so the lock hint shows on the first play with --hint.
#include "lookjson.h"
#include "scenegraphbackend.h"
#include "signviewcontroller.h"
#include "testlaunch.h"

#include <QCommandLineParser>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

// main calls these registration functions by name, which also makes the linker keep them when the
// modules are static libraries.
void qml_register_types_Tavio_App();
void qml_register_types_Tavio_Controls();
void qml_register_types_Tavio_Render();
void qml_register_types_Tavio_Play();

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    // Has to run before any Quick window exists, because Qt settles the scene graph backend when
    // the first one is created.
    chooseSceneGraphBackend();
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption lookOption("look", "Sign look JSON to play (default: the default look).", "file");
    const QCommandLineOption dataOption("data-dir", "Data folder (default: a new temporary one).", "dir");
    const QCommandLineOption hintOption("hint", "Let the lock hint show (it is marked as seen otherwise).");
    const QCommandLineOption holdOption("hold", "Hold the lock control from this many ms after the start.", "ms");
    const QCommandLineOption shotOption("screenshot", "Save the window to this PNG and quit.", "file");
    const QCommandLineOption afterOption("after", "Milliseconds after the start for --screenshot.", "ms", "1000");
    parser.addOptions({ lookOption, dataOption, hintOption, holdOption, shotOption, afterOption });
    parser.process(app);

    // Declared before the launch so that it is destroyed after it: the folder is deleted only once
    // nothing in the launch uses it any more. It is created even when --data-dir names another
    // folder.
    QTemporaryDir temporary;
    const QString folder = parser.isSet(dataOption) ? parser.value(dataOption) : temporary.path();
    QDir().mkpath(folder);
    Launch launch(folder);
    SignSettings& settings = *launch.settings;
    // A look that cannot be read or decoded ends the program with 2; a window that fails to load
    // ends it with 1 further down.
    if (parser.isSet(lookOption)) {
        QFile file(parser.value(lookOption));
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "tavio-play-preview: cannot read %s\n", qPrintable(file.fileName()));
            return 2;
        }
        auto decoded = LookJson::decodeBytes(file.readAll());
        if (!decoded.hasValue()) {
            std::fprintf(stderr, "tavio-play-preview: %s is not a sign look\n", qPrintable(file.fileName()));
            return 2;
        }
        settings.document().setLook(decoded.value());
    }
    if (!parser.isSet(hintOption))
        settings.setHasSeenLockHint(true);

    qml_register_types_Tavio_App();
    qml_register_types_Tavio_Controls();
    qml_register_types_Tavio_Render();
    qml_register_types_Tavio_Play();
    QQmlEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QQmlComponent component(&engine);
    // The window's visibility is bound to the setting, so it follows the flag set below and needs
    // no show() call.
    component.setData("import Tavio.Play\nSignWindow { visible: settings.isShowingSign }", QUrl());
    // Declared after the engine and the launch, so it goes first on return, while the settings and
    // document its bindings read still exist.
    std::unique_ptr<QObject> window(
        component.createWithInitialProperties({ { QStringLiteral("settings"), QVariant::fromValue(&settings) },
            { QStringLiteral("document"), QVariant::fromValue(&settings.document()) } }));
    if (!window) {
        std::fprintf(stderr, "%s\n", qPrintable(component.errorString()));
        return 1;
    }
    auto* quickWindow = qobject_cast<QQuickWindow*>(window.get());
    // Connected before the flag is raised, so no later change back to false is missed.
    QObject::connect(&settings, &SignSettings::isShowingSignChanged, &app, [&] {
        if (!settings.isShowingSign())
            QCoreApplication::exit(0); // not quit(): that asks the windows, and a locked sign refuses
    });
    settings.setIsShowingSign(true);

    if (parser.isSet(holdOption)) {
        // The delay counts from here, just before the event loop starts; text that is no number
        // becomes 0 and fires at once. The lock is pressed and not let go.
        QTimer::singleShot(parser.value(holdOption).toInt(), &app, [&] {
            if (auto* controller = quickWindow->findChild<SignViewController*>())
                controller->pressLock();
        });
    }
    if (parser.isSet(shotOption)) {
        // Both timers start together: with --hold 200 and --after 1000 the picture shows the lock
        // about 800 ms into the hold.
        QTimer::singleShot(parser.value(afterOption).toInt(), &app, [&] {
            const QImage shot = quickWindow->grabWindow();
            if (!shot.save(parser.value(shotOption)))
                std::fprintf(stderr, "tavio-play-preview: cannot write %s\n", qPrintable(parser.value(shotOption)));
            QCoreApplication::exit(0); // not quit(): that asks the windows, and a locked sign refuses
        });
    }
    return QGuiApplication::exec();
}

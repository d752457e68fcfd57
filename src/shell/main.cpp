#include "applaunch.h"
#include "qmlmodules.h"
#include "scenegraphbackend.h"
#include "tavioapp.h"

#include <QCoreApplication>
#include <QGuiApplication>

int main(int argc, char* argv[])
{
    // Before any application object, so that Qt finds a private runtime folder and has nothing to warn about.
    SingleInstance::ensureRuntimeDirectory();
    // --help and --version answer without a display.
    if (AppLaunch::answersWithoutWindow(argc, argv)) {
        QCoreApplication app(argc, argv);
        AppLaunch::nameApplication();
        return AppLaunch::begin(QCoreApplication::arguments()).exitCode.value_or(0);
    }

    QGuiApplication app(argc, argv);
    AppLaunch::nameApplication();
    AppLaunch launch = AppLaunch::begin(QCoreApplication::arguments());
    if (launch.exitCode)
        return *launch.exitCode;

    chooseSceneGraphBackend();
    registerQmlModules();

    TavioApp tavio(launch.config);
    tavio.takeInstance(std::move(launch.instance));
    if (!(launch.kiosk.enabled ? tavio.startKiosk(launch.kiosk) : tavio.showWindow()))
        return 1;
    for (const QString& argument : std::as_const(launch.arguments))
        tavio.handleOpenURL(argument);
    return QGuiApplication::exec();
}

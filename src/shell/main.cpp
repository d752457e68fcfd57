#include "applaunch.h"
#include "scenegraphbackend.h"
#include "tavioapp.h"

#include <QCoreApplication>
#include <QGuiApplication>

void qml_register_types_Tavio_Model();
void qml_register_types_Tavio_Render();
void qml_register_types_Tavio_Templates();
void qml_register_types_Tavio_App();
void qml_register_types_Tavio_Play();
void qml_register_types_Tavio_Editor();
void qml_register_types_Tavio_Account();
void qml_register_types_Tavio_Shell();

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
    qml_register_types_Tavio_Model();
    qml_register_types_Tavio_Render();
    qml_register_types_Tavio_Templates();
    qml_register_types_Tavio_App();
    qml_register_types_Tavio_Play();
    qml_register_types_Tavio_Editor();
    qml_register_types_Tavio_Account();
    qml_register_types_Tavio_Shell();

    TavioApp tavio(launch.config);
    tavio.takeInstance(std::move(launch.instance));
    if (!tavio.showWindow())
        return 1;
    for (const QString& argument : std::as_const(launch.arguments))
        tavio.handleOpenURL(argument);
    return QGuiApplication::exec();
}

/*
 * Calls the registration functions directly, and these references also make the linker keep code
 * from static libraries that nothing else names. It has to run before an engine loads QML that
 * imports the modules.
 */
#include "qmlmodules.h"

// The registration functions qt_add_qml_module generates for each static module.
void qml_register_types_Tavio_Model();
void qml_register_types_Tavio_Render();
void qml_register_types_Tavio_Templates();
void qml_register_types_Tavio_App();
void qml_register_types_Tavio_Controls();
void qml_register_types_Tavio_Play();
void qml_register_types_Tavio_Editor();
void qml_register_types_Tavio_Browse();
void qml_register_types_Tavio_Account();
void qml_register_types_Tavio_Signage();
void qml_register_types_Tavio_Shell();

// A new module needs a declaration above and a call here; the declaration alone registers nothing.
void registerQmlModules()
{
    qml_register_types_Tavio_Model();
    qml_register_types_Tavio_Render();
    qml_register_types_Tavio_Templates();
    qml_register_types_Tavio_App();
    qml_register_types_Tavio_Controls();
    qml_register_types_Tavio_Play();
    qml_register_types_Tavio_Editor();
    qml_register_types_Tavio_Browse();
    qml_register_types_Tavio_Account();
    qml_register_types_Tavio_Signage();
    qml_register_types_Tavio_Shell();
}

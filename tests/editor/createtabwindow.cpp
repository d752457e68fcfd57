// A plain window showing the Create tab over a data folder of its own, for trying the tab by hand and for
// screenshots: createtabwindow [--size WxH] [--section text|background|control|effect] [--screenshot file.png]
#include "customfontstore.h"
#include "qmlinstances.h"
#include "testlaunch.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

// The registration functions of the QML modules, declared by hand because no header is included
// for them.
void qml_register_types_Tavio_Model();
void qml_register_types_Tavio_App();
void qml_register_types_Tavio_Controls();
void qml_register_types_Tavio_Render();
void qml_register_types_Tavio_Templates();
void qml_register_types_Tavio_Editor();

// Builds the stores first, then the engine on top of them. Locals are destroyed in reverse order,
// so the engine and its window go before the launch, the fonts and the temporary folder they use.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    const QCommandLineOption size({ "s", "size" }, "Window size.", "WxH", "430x932");
    const QCommandLineOption section("section", "Section to show.", "name", "text");
    const QCommandLineOption screenshot("screenshot", "Save one frame and quit.", "file");
    const QCommandLineOption data("data", "Data folder (default: a new temporary one).", "folder");
    parser.addOptions({ size, section, screenshot, data });
    parser.process(app);

    // Created even when --data is given; it is deleted together with its contents when main()
    // returns, so only a folder passed with --data keeps its data.
    QTemporaryDir temporary;
    const QString folder = parser.isSet(data) ? parser.value(data) : temporary.path();

    // The modules must be registered before the engine loads QML that imports them.
    qml_register_types_Tavio_Model();
    qml_register_types_Tavio_App();
    qml_register_types_Tavio_Controls();
    qml_register_types_Tavio_Render();
    qml_register_types_Tavio_Templates();
    qml_register_types_Tavio_Editor();

    Launch launch(folder);
    CustomFontStore fonts(*launch.store, folder + QStringLiteral("/TavioFonts"));
    // A name that is not a section gives no value, and the text section is shown instead.
    const auto chosen = fromRawString<EditorSection>(parser.value(section).toStdString());
    launch.settings->setEditorSection(chosen.value_or(EditorSection::text));

    // "430x932" splits into 430 and 932. A missing or non-numeric part becomes 0, as value() and
    // toInt() do not fail.
    const QStringList wh = parser.value(size).split(u'x');
    const int width = wh.value(0).toInt();
    const int height = wh.value(1).toInt();

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    QmlInstances::provide(engine, fonts);
    // The window declares both properties as required, so they have to be set before loading;
    // otherwise it is not created.
    engine.setInitialProperties({ { QStringLiteral("settings"), QVariant::fromValue(launch.settings.get()) },
        { QStringLiteral("document"), QVariant::fromValue(launch.document.get()) } });
    engine.loadData(QStringLiteral(R"(
        import QtQuick
        import Tavio.App
        import Tavio.Controls
        import Tavio.Editor
        Window {
            id: window
            required property SignSettings settings
            required property SignDocument document
            width: %1
            height: %2
            visible: true
            color: Theme.background
            title: "Create"
            CreateTab {
                anchors.fill: parent
                settings: window.settings
                document: window.document
            }
        }
    )")
                        .arg(width)
                        .arg(height)
                        .toUtf8());
    // loadData() returns nothing; a QML error shows only as an empty list of root objects.
    if (engine.rootObjects().isEmpty())
        return 1;
    auto* window = qobject_cast<QQuickWindow*>(engine.rootObjects().first());

    if (parser.isSet(screenshot)) {
        const QString file = parser.value(screenshot);
        // The timer fires inside app.exec(), which gives the window 1.5 seconds to load and draw
        // before the frame is taken. The exit code is 0 only if the file was written.
        QTimer::singleShot(1500, &app, [window, file] {
            const bool saved = window->grabWindow().save(file);
            QCoreApplication::exit(saved ? 0 : 1);
        });
    }
    return app.exec();
}

// Shows the Effect section's Remote Control panel alone, turned on at 127.0.0.1 with two paired devices, for
// screenshots: remotepanelwindow [--size 430x932] [--screenshot file.png]
#include "qmlmodules.h"
#include "remoteclient.h"
#include "remotecontrol.h"
#include "remoteqrprovider.h"
#include "testlaunch.h"

#include <QCommandLineParser>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQuickWindow>
#include <QTemporaryDir>
#include <QTimer>

#include <nlohmann/json.hpp>

// The remote is served and paired before the engine loads, so the panel finds both devices when it
// opens. Returns 1 when the QML gives no window.
int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv);
    QCommandLineParser options;
    options.addHelpOption();
    const QCommandLineOption size(
        QStringLiteral("size"), QStringLiteral("Window size."), QStringLiteral("WxH"), QStringLiteral("430x932"));
    const QCommandLineOption screenshot(
        QStringLiteral("screenshot"), QStringLiteral("Save the window to a PNG and quit."), QStringLiteral("file"));
    options.addOptions({ size, screenshot });
    options.process(app);
    registerQmlModules();

    QTemporaryDir folder;
    Launch state(folder.path());
    RemoteConfig config;
    config.addresses = { QHostAddress(QHostAddress::LocalHost) };
    RemoteControl remote(*state.store, *state.settings, config);
    remote.setEnabled(true);
    for (const char* name : { "Ana's iPhone", "Shop laptop" }) {
        remoteclient::Request pair;
        pair.method = "POST";
        pair.target = "/api/pair";
        pair.origin = remoteclient::originOf(remote.port());
        pair.body = nlohmann::json { { "code", remote.shortCode().toStdString() }, { "name", name } }.dump();
        // Read here on the main thread and copied into the lambda with pair, so the worker thread
        // never touches remote.
        const quint16 port = remote.port();
        remoteclient::offMain([=] { return remoteclient::send(port, pair); });
        // Pairing uses up the code, so the next name needs a new one. After the last name this
        // leaves a pairing window open for the panel to show.
        remote.startPairing();
    }

    QQmlApplicationEngine engine;
    engine.addImportPath(QStringLiteral("qrc:/"));
    // The engine owns the provider, and being declared after remote it is destroyed before it.
    engine.addImageProvider(QStringLiteral("remote"), new RemoteQrProvider(remote));
    // "430x932" gives 430 and 932; a size without an "x" gives a height of 0, because value(1) is
    // then empty.
    const QStringList wh = options.value(size).split(u'x');
    engine.setInitialProperties({ { QStringLiteral("remote"), QVariant::fromValue(static_cast<QObject*>(&remote)) },
        { QStringLiteral("width"), wh.value(0).toInt() }, { QStringLiteral("height"), wh.value(1).toInt() } });
    engine.loadData(R"(
        import QtQuick
        import QtQuick.Controls
        import Tavio.Editor
        ApplicationWindow {
            id: window
            property var remote
            visible: true
            color: "black"
            RemoteControlPanel { remote: window.remote; Component.onCompleted: open() }
        })");
    auto* window
        = engine.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(engine.rootObjects().constFirst());
    // Empty when the QML failed to load, null when its root is not a window.
    if (!window)
        return 1;
    if (options.isSet(screenshot)) {
        // Leaves the opened panel time to be drawn before the grab. The references captured stay
        // valid because main is still inside exec when the timer fires.
        QTimer::singleShot(1500, &app, [&] {
            window->grabWindow().save(options.value(screenshot));
            app.quit();
        });
    }
    return app.exec();
}

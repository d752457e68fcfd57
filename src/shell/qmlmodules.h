#pragma once

//! Registers the types of every static QML module of the app, so `Main.qml` and its screens can load.
void registerQmlModules();

#pragma once

#include <QString>

#include <optional>

//! Which Qt Quick scene graph backend the process renders with.
enum class SceneGraphBackend {
    platformDefault, //!< Qt's choice: OpenGL (or another hardware API) where there is one
    software, //!< the raster backend: every sign is drawn with QPainter anyway
    environment, //!< QT_QUICK_BACKEND decides, and nothing is changed
};

//! Whether an OpenGL renderer string names a rasteriser that runs on the CPU (llvmpipe, softpipe, swrast).
[[nodiscard]] bool isSoftwareRasteriser(const QString& glRenderer);

//! The backend for what the environment says and what OpenGL turned out to be (absent: no OpenGL context).
[[nodiscard]] SceneGraphBackend sceneGraphBackendFor(
    const QString& quickBackendVariable, const std::optional<QString>& glRenderer);

//! Picks the software backend when OpenGL would run on the CPU or is missing (a machine without a render device
//! is taken to have no hardware OpenGL, without loading a driver to ask), the default otherwise, and leaves
//! the choice to QT_QUICK_BACKEND when that is set. Call after the QGuiApplication exists and before its first
//! Qt Quick window. Returns what was chosen.
SceneGraphBackend chooseSceneGraphBackend();

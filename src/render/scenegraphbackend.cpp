/*
 * Picks the Qt Quick scene graph backend: a non-empty QT_QUICK_BACKEND wins, otherwise the
 * renderer name of a probed OpenGL context decides between Qt's software renderer and the platform
 * default. The choice has to be made after the QGuiApplication exists, which the probe needs, and
 * before the first QQuickWindow is constructed, as setGraphicsApi requires.
 */
#include "scenegraphbackend.h"

#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>

namespace {

//! The renderer string of a throwaway OpenGL context, or absent when none can be made current.
std::optional<QString> probeOpenGLRenderer()
{
    QOpenGLContext context;
    if (!context.create())
        return std::nullopt;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return std::nullopt;
    const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    // A null string from the driver becomes an empty name, which sceneGraphBackendFor treats like
    // no context at all.
    QString name = renderer ? QString::fromLatin1(renderer) : QString();
    context.doneCurrent();
    return name;
}

} // namespace

bool isSoftwareRasteriser(const QString& glRenderer)
{
    for (const char* name : {"llvmpipe", "softpipe", "swrast"}) {
        if (glRenderer.contains(QLatin1String(name), Qt::CaseInsensitive))
            return true;
    }
    return false;
}

SceneGraphBackend sceneGraphBackendFor(const QString& quickBackendVariable, const std::optional<QString>& glRenderer)
{
    if (!quickBackendVariable.isEmpty())
        return SceneGraphBackend::environment;
    if (!glRenderer || glRenderer->isEmpty() || isSoftwareRasteriser(*glRenderer))
        return SceneGraphBackend::software;
    return SceneGraphBackend::platformDefault;
}

SceneGraphBackend chooseSceneGraphBackend()
{
    const QString variable = qEnvironmentVariable("QT_QUICK_BACKEND");
    // Returning here skips the cost of the probe and leaves setGraphicsApi uncalled, so Qt reads
    // the variable itself.
    if (!variable.isEmpty())
        return SceneGraphBackend::environment;
    const SceneGraphBackend backend = sceneGraphBackendFor(variable, probeOpenGLRenderer());
    if (backend == SceneGraphBackend::software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return backend;
}

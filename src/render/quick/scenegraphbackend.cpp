#include "scenegraphbackend.h"

#include <QDir>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QScopeGuard>

namespace {

//! Whether the machine has a device a hardware OpenGL driver could render with.
bool hasRenderDevice()
{
#ifdef Q_OS_LINUX
    const QDir devices(QStringLiteral("/dev"));
    return !QDir(QStringLiteral("/dev/dri")).entryList({ QStringLiteral("renderD*") }, QDir::System).isEmpty()
        || !devices.entryList({ QStringLiteral("nvidia[0-9]*") }, QDir::System).isEmpty();
#else
    return true;
#endif
}

//! The renderer string of a throwaway OpenGL context, or absent when none can be made current.
std::optional<QString> probeOpenGLRenderer()
{
    // A CPU rasteriser found by the probe would otherwise start its worker threads and keep them for the life of
    // the process, which then never draws with it.
    const bool limitThreads = !qEnvironmentVariableIsSet("LP_NUM_THREADS");
    if (limitThreads)
        qputenv("LP_NUM_THREADS", "0");
    const auto restore = qScopeGuard([&] {
        if (limitThreads)
            qunsetenv("LP_NUM_THREADS");
    });
    QOpenGLContext context;
    if (!context.create())
        return std::nullopt;
    QOffscreenSurface surface;
    surface.setFormat(context.format());
    surface.create();
    if (!surface.isValid() || !context.makeCurrent(&surface))
        return std::nullopt;
    const auto* renderer = reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER));
    QString name = renderer ? QString::fromLatin1(renderer) : QString();
    context.doneCurrent();
    return name;
}

} // namespace

bool isSoftwareRasteriser(const QString& glRenderer)
{
    for (const char* name : { "llvmpipe", "softpipe", "swrast" }) {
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
    if (!variable.isEmpty())
        return SceneGraphBackend::environment;
    // Without a render device OpenGL can only be a CPU rasteriser, and loading one just to ask costs memory.
    const SceneGraphBackend backend
        = sceneGraphBackendFor(variable, hasRenderDevice() ? probeOpenGLRenderer() : std::optional<QString>());
    if (backend == SceneGraphBackend::software)
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return backend;
}

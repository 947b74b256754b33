/*
 * Finds out whether an OpenGL context can be made current on an offscreen surface and reads the
 * renderer's name while it is. The first step that fails prints a line and gives null; on success
 * the context is released before the object is returned.
 */
#include "recording/GPUCompositor.h"
#include "platform/Logging.h"
#include "platform/Diagnostics.h"

#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QThread>

#include <cstdio>

namespace Pemrox {

namespace {

void say(const char *line)
{
    printDiagnostic(lcRecording, line);
}

} // namespace

GPUCompositor::~GPUCompositor()
{
    // Members are destroyed in reverse order, so the context goes before the surface it was made
    // current on.
    if (m_context)
        m_context->doneCurrent();
}

std::unique_ptr<GPUCompositor> GPUCompositor::create(QSize outputSize)
{
    if (!qGuiApp || QThread::currentThread() != qGuiApp->thread()) {
        say("❌ OpenGL is not supported on this device");
        return nullptr;
    }
    std::unique_ptr<GPUCompositor> gpu(new GPUCompositor);
    gpu->m_outputSize = outputSize;
    gpu->m_context = std::make_unique<QOpenGLContext>();
    if (!gpu->m_context->create()) {
        say("❌ OpenGL is not supported on this device");
        return nullptr;
    }
    gpu->m_surface = std::make_unique<QOffscreenSurface>();
    // The surface takes the format the context really got, so that makeCurrent can pair the two.
    gpu->m_surface->setFormat(gpu->m_context->format());
    gpu->m_surface->create();
    if (!gpu->m_surface->isValid() || !gpu->m_context->makeCurrent(gpu->m_surface.get())) {
        say("❌ Failed to make the OpenGL context current");
        return nullptr;
    }
    // glGetString needs a current context and may return null, hence the fallback name.
    const auto *renderer = gpu->m_context->functions()->glGetString(GL_RENDERER);
    gpu->m_renderer = renderer ? QString::fromLatin1(reinterpret_cast<const char *>(renderer)) : QStringLiteral("unknown");
    gpu->m_context->doneCurrent();
    printDiagnostic(lcRecording, QString::asprintf("✅ GPU compositor initialized (GPU: %s)", qPrintable(gpu->m_renderer)));
    return gpu;
}

} // namespace Pemrox

#pragma once

#include <QSize>
#include <QString>

#include <memory>

class QOffscreenSurface;
class QOpenGLContext;

namespace Pemrox {

// The check made at every recording start whether frames could be
// composited on the GPU: an OpenGL context current on an offscreen surface.
// Only its result is reported; every frame is painted on the CPU.
// Main thread only (needs the GUI application).
class GPUCompositor final
{
public:
    ~GPUCompositor();

    // None when no context can be made; each failure prints its line.
    static std::unique_ptr<GPUCompositor> create(QSize outputSize);

    QString rendererName() const { return m_renderer; }
    QSize outputSize() const { return m_outputSize; }

private:
    GPUCompositor() = default;

    std::unique_ptr<QOffscreenSurface> m_surface;
    std::unique_ptr<QOpenGLContext> m_context;
    QString m_renderer;
    QSize m_outputSize;
};

} // namespace Pemrox

#pragma once

// A Qt Quick window drawn offscreen through a render control on its own GL
// context: each step of a frame is called, and so timed, on its own, with no
// window system, swap chain or read-back in between.

#include <QElapsedTimer>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QQuickGraphicsDevice>
#include <QQuickItem>
#include <QQuickRenderControl>
#include <QQuickRenderTarget>
#include <QQuickWindow>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <memory>

namespace velmora::bench {

// What one frame cost, step by step, in nanoseconds.
struct FrameCost
{
    qint64 polish = 0; // layout of positioners and texts
    qint64 sync = 0;   // items to scene-graph nodes
    qint64 render = 0; // drawing (software GL), finished
    qint64 polishSyncCpu = 0; // polish and sync in this thread's processor time

    qint64 total() const { return polish + sync + render; }
};

// This thread's processor time so far, in nanoseconds.
inline qint64 threadCpuNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return qint64(now.tv_sec) * 1000000000 + now.tv_nsec;
}

inline double ms(qint64 nanoseconds)
{
    return static_cast<double>(nanoseconds) / 1e6;
}

[[noreturn]] inline void fail(const char* why)
{
    std::fprintf(stderr, "%s\n", why);
    std::exit(2);
}

class OffscreenQuick
{
public:
    explicit OffscreenQuick(QSize size) : size_(size)
    {
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
        context_ = std::make_unique<QOpenGLContext>();
        context_->create();
        surface_ = std::make_unique<QOffscreenSurface>();
        surface_->setFormat(context_->format());
        surface_->create();
        if (!context_->isValid() || !surface_->isValid() || !context_->makeCurrent(surface_.get())) {
            fail("no OpenGL context");
        }
        control_ = std::make_unique<QQuickRenderControl>();
        window_ = std::make_unique<QQuickWindow>(control_.get());
        window_->setGeometry(0, 0, size.width(), size.height());
        window_->contentItem()->setSize(size);
        window_->setGraphicsDevice(QQuickGraphicsDevice::fromOpenGLContext(context_.get()));
        if (!control_->initialize()) {
            fail("the render control did not start");
        }
        QOpenGLFunctions* gl = context_->functions();
        gl->glGenTextures(1, &texture_);
        gl->glBindTexture(GL_TEXTURE_2D, texture_);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        gl->glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        gl->glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, size.width(), size.height(), 0, GL_RGBA,
                         GL_UNSIGNED_BYTE, nullptr);
        gl->glBindTexture(GL_TEXTURE_2D, 0);
        window_->setRenderTarget(QQuickRenderTarget::fromOpenGLTexture(texture_, size));
    }

    ~OffscreenQuick()
    {
        context_->makeCurrent(surface_.get());
        window_.reset();
        control_.reset();
        context_->functions()->glDeleteTextures(1, &texture_);
        context_->doneCurrent();
    }

    OffscreenQuick(const OffscreenQuick&) = delete;
    OffscreenQuick& operator=(const OffscreenQuick&) = delete;

    QQuickWindow& window() { return *window_; }
    QQuickItem* root() { return window_->contentItem(); }
    QSize size() const { return size_; }

    // Makes the context current again, for releasing items that own GL
    // resources before the window goes.
    void makeCurrent() { context_->makeCurrent(surface_.get()); }

    FrameCost frame()
    {
        makeCurrent();
        FrameCost cost;
        QElapsedTimer clock;
        clock.start();
        const qint64 cpuStart = threadCpuNanoseconds();
        control_->polishItems();
        cost.polish = clock.nsecsElapsed();
        cost.polishSyncCpu = threadCpuNanoseconds() - cpuStart;
        control_->beginFrame();
        const qint64 begun = clock.nsecsElapsed();
        const qint64 cpuBegun = threadCpuNanoseconds();
        control_->sync();
        cost.sync = clock.nsecsElapsed() - begun;
        cost.polishSyncCpu += threadCpuNanoseconds() - cpuBegun;
        const qint64 synced = clock.nsecsElapsed();
        control_->render();
        control_->endFrame();
        context_->functions()->glFinish();
        cost.render = clock.nsecsElapsed() - synced;
        return cost;
    }

private:
    QSize size_;
    std::unique_ptr<QOpenGLContext> context_;
    std::unique_ptr<QOffscreenSurface> surface_;
    std::unique_ptr<QQuickRenderControl> control_;
    std::unique_ptr<QQuickWindow> window_;
    GLuint texture_ = 0;
};

} // namespace velmora::bench

/*
 * Opens an OpenGL context through EGL without a window, and provides a texture-backed framebuffer
 * to draw into and read back. Constructing the context makes it current on the calling thread;
 * targets have to be created, read and destroyed while it is current. Reading back goes through a
 * temporary framebuffer and turns the rows over in memory. Failures while setting up EGL surface
 * as std::runtime_error.
 */
#include "engine/gl/headless_context.h"

#include <algorithm>
#include <epoxy/egl.h>
#include <epoxy/gl.h>
#include <stdexcept>

namespace velmora::engine {

// Keeps the EGL types out of the header, so its users need not include EGL.
struct HeadlessContext::Impl
{
    EGLDisplay display = EGL_NO_DISPLAY;
    EGLContext context = EGL_NO_CONTEXT;
};

HeadlessContext::HeadlessContext(bool compatibilityProfile) : m_impl(std::make_unique<Impl>())
{
    // This is an extension function, so its address has to be asked for at run time; null means
    // EGL does not offer it.
    auto getPlatformDisplay =
        reinterpret_cast<PFNEGLGETPLATFORMDISPLAYEXTPROC>(eglGetProcAddress("eglGetPlatformDisplayEXT"));
    if (!getPlatformDisplay)
        throw std::runtime_error("EGL has no eglGetPlatformDisplayEXT");
    m_impl->display = getPlatformDisplay(EGL_PLATFORM_SURFACELESS_MESA, EGL_DEFAULT_DISPLAY, nullptr);
    EGLint major = 0, minor = 0;
    // Initializing a display that is already initialized is allowed and just succeeds, so several
    // contexts can be made in one process.
    if (m_impl->display == EGL_NO_DISPLAY || !eglInitialize(m_impl->display, &major, &minor))
        throw std::runtime_error("cannot open the surfaceless EGL display");
    // The bound API is a per-thread setting that starts as OpenGL ES, so this must come before
    // eglCreateContext().
    if (!eglBindAPI(EGL_OPENGL_API))
        throw std::runtime_error("EGL cannot bind the OpenGL API");
    // EGL_SURFACE_TYPE would default to window support if left out, which a surfaceless display
    // cannot give. The colour sizes are minimums.
    const EGLint configAttribs[] = {EGL_SURFACE_TYPE,
                                    EGL_PBUFFER_BIT,
                                    EGL_RENDERABLE_TYPE,
                                    EGL_OPENGL_BIT,
                                    EGL_RED_SIZE,
                                    8,
                                    EGL_GREEN_SIZE,
                                    8,
                                    EGL_BLUE_SIZE,
                                    8,
                                    EGL_NONE};
    EGLConfig config = nullptr;
    EGLint count = 0;
    // eglChooseConfig() also returns true when nothing matches, so the count has to be tested too.
    if (!eglChooseConfig(m_impl->display, configAttribs, &config, 1, &count) || count < 1)
        throw std::runtime_error("no EGL config for OpenGL");
    const EGLint profile = compatibilityProfile ? EGL_CONTEXT_OPENGL_COMPATIBILITY_PROFILE_BIT
                                                : EGL_CONTEXT_OPENGL_CORE_PROFILE_BIT;
    const EGLint contextAttribs[] = {EGL_CONTEXT_MAJOR_VERSION,
                                     3,
                                     EGL_CONTEXT_MINOR_VERSION,
                                     3,
                                     EGL_CONTEXT_OPENGL_PROFILE_MASK,
                                     profile,
                                     EGL_NONE};
    m_impl->context = eglCreateContext(m_impl->display, config, EGL_NO_CONTEXT, contextAttribs);
    if (m_impl->context == EGL_NO_CONTEXT)
        throw std::runtime_error("cannot create an OpenGL 3.3 core context");
    makeCurrent();
}

// Unbinds first, because EGL puts off destroying a context that is still current. This clears
// whatever context the thread has current, so another HeadlessContext needs makeCurrent() before
// it is used again.
HeadlessContext::~HeadlessContext()
{
    eglMakeCurrent(m_impl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, EGL_NO_CONTEXT);
    eglDestroyContext(m_impl->display, m_impl->context);
    // No eglTerminate: the display is shared by every context of the process
    // and terminating it would pull it from under the others.
}

// Applies to the calling thread alone. EGL refuses a context that is current on another thread,
// and that ends in the exception.
void HeadlessContext::makeCurrent()
{
    if (!eglMakeCurrent(m_impl->display, EGL_NO_SURFACE, EGL_NO_SURFACE, m_impl->context))
        throw std::runtime_error("cannot make the EGL context current");
}

std::string HeadlessContext::rendererName() const
{
    // glGetString() returns null on an error, and a std::string cannot be built from null.
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    return name ? name : "";
}

// The null data pointer allocates storage with undefined contents, so clear or draw before
// reading. The texture and framebuffer bindings end at 0, not at their former values.
OffscreenTarget::OffscreenTarget(int width, int height) : m_width(width), m_height(height)
{
    glGenTextures(1, &m_texture);
    glBindTexture(GL_TEXTURE_2D, m_texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    // There is only level 0, and the default minifying filter would leave such a texture
    // incomplete for sampling.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glBindTexture(GL_TEXTURE_2D, 0);
    glGenFramebuffers(1, &m_fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, m_fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, m_texture, 0);
    glBindFramebuffer(GL_FRAMEBUFFER, 0);
}

OffscreenTarget::~OffscreenTarget()
{
    glDeleteFramebuffers(1, &m_fbo);
    glDeleteTextures(1, &m_texture);
}

std::string OffscreenTarget::readPixels() const
{
    return readTexturePixels(m_texture, m_width, m_height);
}

// Touches the read target only, so the draw binding survives; the read binding ends at 0 and the
// pack alignment at 1.
std::string readTexturePixels(unsigned texture, int width, int height)
{
    GLuint fbo = 0;
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    std::string pixels(std::size_t(width) * std::size_t(height) * 4, '\0');
    // The string is sized without padding. Under an alignment of 8, rows of 3 texels would grow
    // from 12 to 16 bytes and overrun it.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, width, height, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glDeleteFramebuffers(1, &fbo);
    // GL rows start at the bottom.
    const std::size_t row = std::size_t(width) * 4;
    // Swaps rows in place from both ends: with a height of 3, rows 0 and 2 change places and the
    // middle one stays.
    for (int y = 0; y < height / 2; ++y)
        std::swap_ranges(pixels.begin() + std::ptrdiff_t(row * std::size_t(y)),
                         pixels.begin() + std::ptrdiff_t(row * std::size_t(y + 1)),
                         pixels.begin() + std::ptrdiff_t(row * std::size_t(height - 1 - y)));
    return pixels;
}

} // namespace velmora::engine

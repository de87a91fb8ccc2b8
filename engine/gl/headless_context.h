#pragma once

#include <memory>
#include <string>

namespace velmora::engine {

// An OpenGL core context without window or display server (EGL on Mesa's
// surfaceless platform), for render tests and benchmarks. There is no default
// framebuffer: draw into an OffscreenTarget.
class HeadlessContext
{
public:
    // Creates and makes current a context of at least OpenGL 3.3, core
    // profile unless asked for the compatibility one (as some toolkits use).
    // Throws std::runtime_error when none can be had.
    explicit HeadlessContext(bool compatibilityProfile = false);
    ~HeadlessContext();
    HeadlessContext(const HeadlessContext&) = delete;
    HeadlessContext& operator=(const HeadlessContext&) = delete;

    void makeCurrent();
    // GL_RENDERER of the context, e.g. "llvmpipe (LLVM 15.0.6, 256 bits)".
    std::string rendererName() const;

private:
    struct Impl;
    std::unique_ptr<Impl> m_impl;
};

// A single-sampled RGBA8 framebuffer the caller owns, like the one a UI
// toolkit hands to the renderer; readPixels returns rows from the top.
class OffscreenTarget
{
public:
    OffscreenTarget(int width, int height);
    ~OffscreenTarget();
    OffscreenTarget(const OffscreenTarget&) = delete;
    OffscreenTarget& operator=(const OffscreenTarget&) = delete;

    unsigned fbo() const { return m_fbo; }
    unsigned texture() const { return m_texture; }
    int width() const { return m_width; }
    int height() const { return m_height; }
    std::string readPixels() const; // width × height × 4 bytes, RGBA, top row first

private:
    unsigned m_fbo = 0;
    unsigned m_texture = 0;
    int m_width;
    int m_height;
};

// Reads any RGBA8 texture (e.g. the blurred copy) back, rows from the top.
std::string readTexturePixels(unsigned texture, int width, int height);

} // namespace velmora::engine

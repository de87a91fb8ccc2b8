#pragma once

#include "engine/renderer.h"

#include <memory>

namespace velmora::engine {

namespace gl {
class GlRegistry;
class ProgramCache;
struct Program;
struct ProgramBinaryStore;
class GlStateSnapshot;
} // namespace gl

// OpenGL 3.3 core backend. It draws into a (multisampled) framebuffer of its
// own and resolves into the caller's framebuffer object at the end of each
// frame; with one sample it draws straight into the colour image of the
// caller's framebuffer object instead (a 2D texture or a renderbuffer), with
// a depth buffer of its own. The caller owns the context and keeps it current
// while calling in.
// All GL state the renderer touches between beginFrame and endFrame is
// restored by endFrame, so it can share the context with a UI toolkit.
//
//     renderer.beginFrame(fbo, width, height);
//     renderer.render(backdrop, backdropCamera);
//     renderer.clear(false, true);
//     renderer.render(scene, camera);
//     renderer.endFrame();
class GlRenderer : public Renderer
{
public:
    // Needs a current context; throws std::runtime_error below OpenGL 3.3.
    // One sample draws without multisampling.
    explicit GlRenderer(int samples = 4);
    // Sample count for an antialiased view on the current context: 4, or 1 on
    // a software rasterizer, where multisampled clears and resolves alone cost
    // more than a whole frame should.
    static int preferredSamples();
    // Whether the current context draws on the CPU (llvmpipe, softpipe, ...).
    static bool softwareRasterizer();
    // Needs the same context current: deletes every GPU object it created.
    ~GlRenderer() override;
    GlRenderer(const GlRenderer&) = delete;
    GlRenderer& operator=(const GlRenderer&) = delete;

    // Starts a frame drawn into `targetFbo` (0 is the default framebuffer) of the given size.
    void beginFrame(unsigned targetFbo, int width, int height);
    void clear(bool color = true, bool depth = true) override;
    void render(Object3D& scene, PerspectiveCamera& camera) override;
    // Resolves into the target, makes the blurred copy when enabled and restores GL state.
    void endFrame();
    // Waits until the GPU has finished (frame-time measurements).
    void finish();
    // Draws one tiny frame through every fixed pass (clears, resolve, blur)
    // and `sample`, so that the driver's one-time set-up of these paths and
    // the sample's shader programs happen now rather than in the first frame
    // that shows something. The sample is drawn as seen from (0, 1, 5)
    // looking at the origin: whatever it holds should sit near the origin.
    // Only a sample with a shadow-receiving mesh makes the shadow map.
    // Without a sample: a lit, a shadowed and a blended shape.
    // Context current, outside a frame.
    void warmUp(Object3D* sample = nullptr);
    // Shader programs compiled so far (each costs a compile on first use).
    std::size_t compiledPrograms() const;
    // Where programs are kept between runs: looked for there before they are
    // compiled, saved there after (see gl_programs.h).
    void setProgramBinaryStore(gl::ProgramBinaryStore store);
    // Uploads the geometry and textures of a subtree now (context current),
    // e.g. right after a model decoded on a worker thread arrives, so its
    // first frame does not pay for it.
    void prepare(Object3D& root);

    // Frosted glass: a blurred, downsampled copy of each finished frame.
    bool blurEnabled = false;
    // Each iteration (a horizontal and a vertical pass) blurs with σ ≈ 1.6 texels
    // of the copy, i.e. 1.6 × blurDownsample frame pixels; n iterations give σ·√n
    // (8 and 3 come close to a 22 px blur).
    int blurDownsample = 4; // size divisor of the copy
    int blurIterations = 2;
    float blurSaturation = 1.0f;  // colour saturation of the copy (1.4: 140 %)
    unsigned blurTexture() const; // RGBA8 texture name, 0 before the first blurred frame
    int blurWidth() const;
    int blurHeight() const;
    // Draws the blurred copy over the whole of `targetFbo` (blurWidth ×
    // blurHeight), upside down when asked: its first row becomes the target's
    // last. Keeps the caller's GL state. False, drawing nothing, inside a
    // frame or before the first blurred frame.
    bool copyBlur(unsigned targetFbo, bool upsideDown);

    // Multisample count actually in use (clamped to what the GPU allows).
    int samples() const;
    // Highest anisotropy the GPU offers (1 without the extension).
    float maxAnisotropy() const;
    // GPU copies of geometries and textures alive right now (a leak check).
    std::size_t liveGpuObjects() const;

    struct Impl; // backend internals, defined with the implementation

private:
    std::unique_ptr<Impl> m_impl;
};

// Brackets a frame: beginFrame on construction, endFrame on destruction.
class GlFrame
{
public:
    GlFrame(GlRenderer& renderer, unsigned targetFbo, int width, int height) : m_renderer(renderer)
    {
        m_renderer.beginFrame(targetFbo, width, height);
    }
    ~GlFrame() { m_renderer.endFrame(); }
    GlFrame(const GlFrame&) = delete;
    GlFrame& operator=(const GlFrame&) = delete;

private:
    GlRenderer& m_renderer;
};

} // namespace velmora::engine

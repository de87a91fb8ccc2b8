/*
 * Draws a scene into a caller's framebuffer between beginFrame() and endFrame(), and puts the
 * caller's GL state back afterwards. Within a frame, render() collects the visible items,
 * refreshes a cube shadow map if its inputs changed, then draws opaque and transparent items. The
 * scene goes straight into the target when it can be attached, or else into a multisampled buffer
 * that endFrame() resolves before the optional blur. warmUp() runs such a frame on a small
 * throwaway target, and prepare() only uploads data. The calls share one Impl, whose inFrame flag
 * makes drawing calls outside a frame return at once.
 */
#include "engine/gl/gl_renderer.h"

#include "engine/geometry_builders.h"
#include "engine/gl/gl_renderer_impl.h"
#include "engine/light.h"
#include "engine/material.h"
#include "engine/nodes.h"

#include <algorithm>
#include <epoxy/gl.h>
#include <stdexcept>
#include <string>

namespace velmora::engine {

using namespace gl;

namespace {

// View axis and up vector for one side of the shadow cube, passed to glm::lookAt. The array order
// must follow GL_TEXTURE_CUBE_MAP_POSITIVE_X and its successors, because render() uses the same
// index for both.
struct CubeFace
{
    vec3 direction;
    vec3 up;
};

// GL's cube-map face order and orientation.
constexpr CubeFace cubeFaces[6] = {
    {{1, 0, 0}, {0, -1, 0}},  {{-1, 0, 0}, {0, -1, 0}}, {{0, 1, 0}, {0, 0, 1}},
    {{0, -1, 0}, {0, 0, -1}}, {{0, 0, 1}, {0, -1, 0}},  {{0, 0, -1}, {0, -1, 0}},
};

// What a caster contributes to the shadow cube: its shape and where it is.
GlRenderer::Impl::ShadowKey shadowKeyOf(const RenderItem& item)
{
    GlRenderer::Impl::ShadowKey key;
    // The id tells geometries apart and the version tells edits of one geometry apart, so changed
    // vertices force a redraw even when nothing moved.
    key.geometry = item.geometry->id();
    key.version = item.geometry->version();
    key.start = item.start;
    key.count = item.count;
    const mat4& m = item.object->worldMatrix();
    // The matrix columns are the object's axes in world space: their lengths are the scales along
    // each axis, and their dot products are zero when there is no shear.
    const vec3 x(m[0]), y(m[1]), z(m[2]);
    const float scale = glm::length(x);
    // Tolerances follow the object's size, because rounding error does. For a scale of 2 the
    // lengths may differ by 2e-5, and the dot products, which grow with the square of the scale,
    // by 4e-5. The floor keeps the tolerance above zero for an object scaled to nothing.
    const float tolerance = 1e-5f * std::max(scale, 1e-6f);
    const bool uniform =
        std::abs(glm::length(y) - scale) <= tolerance && std::abs(glm::length(z) - scale) <= tolerance &&
        std::abs(glm::dot(x, y)) <= tolerance * scale && std::abs(glm::dot(y, z)) <= tolerance * scale &&
        std::abs(glm::dot(x, z)) <= tolerance * scale;
    // Dropping the rotation lets a spinning sphere keep its key, so the cube is not redrawn each
    // frame. It holds only for uniform scale: a stretched sphere casts a different shadow as it
    // turns.
    if (item.geometry->rotationInvariant && uniform) {
        // Turning it about its origin casts the same shadow.
        key.placement = {m[3][0], m[3][1], m[3][2], scale};
    } else {
        const float* f = glm::value_ptr(m);
        std::copy(f, f + 16, key.placement.begin());
    }
    return key;
}

} // namespace

// Needs a current GL context, since it queries limits and creates a vertex array right away. It
// throws on contexts older than 3.3.
GlRenderer::GlRenderer(int samples) : m_impl(std::make_unique<Impl>())
{
    if (epoxy_gl_version() < 33)
        throw std::runtime_error("OpenGL 3.3 or newer is needed");
    GLint maxSamples = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    // A request of 0 becomes 1, and one above the driver's limit is lowered to it. The inner max
    // keeps the upper bound from falling below the lower one, which std::clamp does not allow.
    m_impl->samples = std::clamp(samples, 1, std::max(1, maxSamples));
    if (epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic"))
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &m_impl->maxAnisotropy);
    m_impl->registry->mipmapsOnCpu = softwareRasterizer();
    // Core profiles refuse to draw with no vertex array bound, even when the shader reads no
    // attributes. The blur passes in endFrame() bind this one for that reason.
    glGenVertexArrays(1, &m_impl->emptyVao);
    Texture& white = m_impl->whiteImage;
    white.colorSpace = ColorSpace::Srgb;
    white.wrapS = Wrap::Repeat;
    const std::uint8_t texels[2 * 2 * 4] = {255, 255, 255, 255, 255, 255, 255, 255,
                                            255, 255, 255, 255, 255, 255, 255, 255};
    white.setPixels(2, 2, texels);
    // A unit quad around the origin. The sprite shader subtracts uSpriteCenter - 0.5 from these
    // corners, so a centre of (0.5, 0.5) leaves the quad centred and uSpriteScale is its full
    // width and height.
    Geometry& q = m_impl->spriteQuad;
    q.positions = {{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f}};
    q.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    q.indices = {0, 1, 2, 0, 2, 3};
    q.markChanged();
}

GlRenderer::~GlRenderer() = default;

// Matches known renderer names in the GL_RENDERER string, so it needs a current context. Without
// one the string is normally null and the answer is false.
bool GlRenderer::softwareRasterizer()
{
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    if (!name)
        return false;
    const std::string renderer(name);
    for (const char* software : {"llvmpipe", "softpipe", "swrast", "SwiftShader", "Software Rasterizer"})
        if (renderer.find(software) != std::string::npos)
            return true;
    return false;
}

// Multisampling costs a software rasterizer CPU time for every extra sample, so it gets a single
// one.
int GlRenderer::preferredSamples()
{
    return softwareRasterizer() ? 1 : 4;
}

int GlRenderer::samples() const
{
    return m_impl->samples;
}

float GlRenderer::maxAnisotropy() const
{
    return m_impl->maxAnisotropy;
}

std::size_t GlRenderer::liveGpuObjects() const
{
    return m_impl->registry->live.size();
}

// The second pass of each blur round draws into index 0, so the finished image is there. It is 0
// until a blur target exists.
unsigned GlRenderer::blurTexture() const
{
    return m_impl->blurTex[0];
}

// Returns false without touching GL state while a frame is open or when nothing has been blurred
// yet. It must not run inside a frame, because it uses the same snapshot slot that holds the
// caller's state until endFrame().
bool GlRenderer::copyBlur(unsigned targetFbo, bool upsideDown)
{
    Impl& d = *m_impl;
    if (d.inFrame || d.blurTex[0] == 0)
        return false;
    d.snapshot.emplace();
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    d.drawCopy(d.blurTex[0], targetFbo, d.blurWidth, d.blurHeight, upsideDown);
    d.snapshot.reset(); // puts the caller's state back
    return true;
}

int GlRenderer::blurWidth() const
{
    return m_impl->blurWidth;
}

int GlRenderer::blurHeight() const
{
    return m_impl->blurHeight;
}

void GlRenderer::beginFrame(unsigned targetFbo, int width, int height)
{
    Impl& d = *m_impl;
    // A frame left open is finished first, so its image still reaches its own target before the
    // snapshot and sizes are overwritten.
    if (d.inFrame)
        endFrame();
    // Taken before any state below changes; anything altered earlier would be restored to the
    // wrong value.
    d.snapshot.emplace();
    d.inFrame = true;
    d.target = targetFbo;
    d.width = std::max(1, width);
    d.height = std::max(1, height);
    Renderer::setSize(d.width, d.height);
    m_stats = RenderStats{};
    d.registry->flush();
    // The buffers are first requested with false, and only when attachDirect() declines the target
    // is the request repeated with true. sceneFbo then names whichever framebuffer was chosen, so
    // the drawing code need not know which it is.
    d.ensureMsaa(d.width, d.height, false);
    d.direct = d.attachDirect(targetFbo);
    if (!d.direct)
        d.ensureMsaa(d.width, d.height, true);
    d.sceneFbo = d.direct ? d.directFbo : d.msaaFbo;
    glBindFramebuffer(GL_FRAMEBUFFER, d.sceneFbo);
    glViewport(0, 0, d.width, d.height);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    // The shaders and clear() already write sRGB-encoded values. With this enabled, GL could
    // encode them a second time and wash the image out.
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_PROGRAM_POINT_SIZE);
    if (gl::GlStateSnapshot::isCompatibilityProfile())
        glEnable(GL_POINT_SPRITE); // gl_PointCoord for textured points, implicit in core profiles
    setGlEnabled(GL_MULTISAMPLE, d.samples > 1);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glFrontFace(GL_CCW);
    glDepthFunc(GL_LEQUAL);
}

// Works only inside a frame and follows render() settings for the colour. render() calls it when
// autoClear is on; callers may also use it between renders, for instance to drop only the depth.
void GlRenderer::clear(bool color, bool depth)
{
    Impl& d = *m_impl;
    if (!d.inFrame)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, d.sceneFbo);
    GLbitfield bits = 0;
    if (color) {
        // The clear colour is written as is, like an unlit colour, without tone mapping.
        const Color& c = settings.clearColor;
        glClearColor(linearToSrgb(c.r), linearToSrgb(c.g), linearToSrgb(c.b), settings.clearAlpha);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (depth) {
        // glClear obeys the depth mask, so a mask left off by an earlier draw would turn the depth
        // clear into nothing.
        glDepthMask(GL_TRUE);
        glClearDepth(1.0);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (!bits)
        return;
    // The buffer may be larger than this frame (it serves views of several
    // sizes): only the frame's corner is cleared. A target drawn into
    // directly is cut to the depth buffer's size, so the same holds for it.
    const bool part = d.width < d.msaaWidth || d.height < d.msaaHeight;
    // glClear ignores the viewport but respects the scissor box. A 400 by 300 frame in an 800 by
    // 600 buffer clears just that corner, which saves filling the rest.
    if (part) {
        glEnable(GL_SCISSOR_TEST);
        glScissor(0, 0, d.width, d.height);
    }
    glClear(bits);
    if (part)
        glDisable(GL_SCISSOR_TEST);
}

void GlRenderer::finish()
{
    glFinish();
}

namespace {

// A lit sphere casting and receiving shadows in a point light, and an
// additive shell around it.
void addWarmUpShapes(Scene& scene)
{
    auto lit = std::make_shared<StandardMaterial>();
    auto ball = std::make_shared<Mesh>(makeSphere(1.0f, 8, 6), lit);
    // Both flags and the casting light below are needed together: render() skips the shadow pass
    // when nothing receives shadows or no point light casts them, and the Depth program would then
    // stay uncompiled.
    ball->castShadow = true;
    ball->receiveShadow = true;
    scene.add(ball);
    auto glow = std::make_shared<BasicMaterial>();
    glow->transparent = true;
    glow->blending = Blending::Additive;
    glow->depthWrite = false;
    glow->side = Side::Back;
    auto shell = std::make_shared<Mesh>(makeSphere(1.2f, 8, 6), glow);
    scene.add(shell);
    auto light = std::make_shared<PointLight>(Color(1, 1, 1), 1.0f, 100.0f, 1.0f);
    light->position = {0.0f, 0.0f, 4.0f};
    light->castShadow = true;
    scene.add(light);
    scene.add(std::make_shared<AmbientLight>(Color(1, 1, 1), 0.5f));
}

} // namespace

// Draws one small frame so that the programs and driver code it needs are ready before the first
// real one. The given sample is drawn in place of the built-in shapes, and only the variants that
// scene uses are prepared. Inside an open frame it does nothing.
void GlRenderer::warmUp(Object3D* sample)
{
    Impl& d = *m_impl;
    if (d.inFrame)
        return;
    GLint previousFbo = 0, previousTexture = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &previousFbo);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &previousTexture);
    // Sides that are not powers of two, nor are the blurred copy's at the
    // usual divisors: a software rasterizer compiles its sampling code apart
    // for such images, and a window's frame is one.
    constexpr int width = 40, height = 24;
    GLuint texture = 0, fbo = 0;
    glGenTextures(1, &texture);
    glBindTexture(GL_TEXTURE_2D, texture);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, width, height, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &fbo);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, texture, 0);
    // Bound back before beginFrame() takes its snapshot, so that endFrame() restores the caller's
    // framebuffer and texture and not these temporary ones.
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(previousFbo));
    glBindTexture(GL_TEXTURE_2D, GLuint(previousTexture));
    {
        // The block ends the life of the fallback scene before the flush after it, which can then
        // release the GPU buffers its shapes used.
        Scene fallback;
        Object3D& scene = sample ? *sample : fallback;
        if (!sample)
            addWarmUpShapes(fallback);
        PerspectiveCamera camera(55.0f, 1.0f, 0.1f, 100.0f);
        camera.position = {0.0f, 1.0f, 5.0f};
        camera.lookAt({0.0f, 0.0f, 0.0f});
        // Shadows and clearing are forced on so their code paths run whatever the caller has
        // chosen, and the caller's settings return once the frame is over.
        const RenderSettings kept = settings;
        settings.shadows = true;
        settings.autoClear = true;
        beginFrame(fbo, width, height);
        render(scene, camera);
        clear(false, true);
        endFrame();
        settings = kept;
    }
    d.registry->flush(); // the shapes' buffers, gone with them
    // The cube now holds the warm-up scene's shadows. Marking it stale makes the next shadowed
    // render draw it again.
    d.shadowValid = false;
    glDeleteFramebuffers(1, &fbo);
    glDeleteTextures(1, &texture);
}

// Counts every program in the cache, including those loaded from the binary store without
// compiling.
std::size_t GlRenderer::compiledPrograms() const
{
    return m_impl->programs.size();
}

// Affects only programs not yet in the cache, so set it before warmUp() or the first frame to gain
// from it.
void GlRenderer::setProgramBinaryStore(gl::ProgramBinaryStore store)
{
    m_impl->programs.setBinaryStore(std::move(store));
}

// Uploads the geometry and textures under root ahead of time, so the first frame that shows them
// does not have to. It draws nothing and may be called outside a frame.
void GlRenderer::prepare(Object3D& root)
{
    Impl& d = *m_impl;
    gl::GlStateSnapshot keep; // uploads bind buffers and textures
    d.registry->flush();
    // Accepts null, because material slots can be empty. Only StandardMaterial has the two extra
    // maps, hence the cast.
    auto upload = [&d](const Material* m) {
        if (!m)
            return;
        if (m->map)
            uploadTexture(*m->map, d.registry, d.maxAnisotropy);
        if (const auto* s = dynamic_cast<const StandardMaterial*>(m)) {
            if (s->metalRoughMap)
                uploadTexture(*s->metalRoughMap, d.registry, d.maxAnisotropy);
            if (s->emissiveMap)
                uploadTexture(*s->emissiveMap, d.registry, d.maxAnisotropy);
        }
    };
    root.traverse([&](Object3D& o) {
        switch (o.kind()) {
        case ObjectKind::Mesh: {
            auto& mesh = static_cast<Mesh&>(o);
            if (mesh.geometry)
                uploadGeometry(*mesh.geometry, d.registry);
            for (const MaterialPtr& m : mesh.materials)
                upload(m.get());
            break;
        }
        case ObjectKind::Points:
            if (auto& g = static_cast<Points&>(o).geometry)
                uploadGeometry(*g, d.registry);
            upload(static_cast<Points&>(o).material.get());
            break;
        case ObjectKind::Line:
            if (auto& g = static_cast<Line&>(o).geometry)
                uploadGeometry(*g, d.registry);
            upload(static_cast<Line&>(o).material.get());
            break;
        // A sprite brings no geometry of its own, so its material is all there is to upload.
        case ObjectKind::Sprite:
            upload(static_cast<Sprite&>(o).material.get());
            break;
        default:
            break;
        }
    });
    // The index buffer binding is part of the vertex array's state. Unbinding keeps later buffer
    // calls from changing the last uploaded geometry.
    glBindVertexArray(0);
}

// May be called several times within one frame. Each call rebuilds the list and the shadow state
// for its own scene and camera, and with autoClear on it also wipes what earlier calls drew.
void GlRenderer::render(Object3D& scene, PerspectiveCamera& camera)
{
    Impl& d = *m_impl;
    if (!d.inFrame)
        return;
    d.registry->flush();
    buildRenderList(scene, camera, m_list, settings.sortObjects);

    // Shadow map of the first shadow-casting point light.
    d.shadowActive = false;
    d.shadowIndex = -1;
    // A shadow map that no drawn mesh samples is not drawn either.
    if (settings.shadows && m_list.shadowReceivers) {
        // Lights past maxPointLights are not considered, since the shader arrays end there and a
        // shadow index beyond them would match no light.
        for (std::size_t i = 0; i < m_list.lights.points.size() && int(i) < maxPointLights; ++i) {
            const PointLight* light = m_list.lights.points[i].light;
            if (!light || !light->castShadow)
                continue;
            // An explicit shadowFar wins, then the light's range, then 500. With shadowFar 0 and
            // range 20 the cube reaches 20 units, beyond which the light adds nothing anyway if it
            // has a positive decay.
            const float far =
                light->shadowFar > 0.0f ? light->shadowFar : (light->range > 0.0f ? light->range : 500.0f);
            d.ensureShadow(std::clamp(light->shadowMapSize, 16, 4096));
            d.shadowActive = true;
            d.shadowIndex = int(i);
            d.shadowLightPos = m_list.lights.points[i].position;
            d.shadowFar = far;
            d.shadowBias = light->shadowBias;
            // The new keys go into a second list so the old ones survive for the comparison below.
            d.nextShadowKeys.clear();
            for (const RenderItem& item : m_list.shadowCasters)
                d.nextShadowKeys.push_back(shadowKeyOf(item));
            const std::array<float, 6> view{
                d.shadowLightPos.x, d.shadowLightPos.y, d.shadowLightPos.z, light->shadowNear, far,
                float(d.shadowSize)};
            // The four-iterator std::equal also compares lengths, so an added or removed caster
            // counts as a change. Order counts too: the same casters listed differently cause a
            // redraw, which costs time but not correctness.
            const bool unchanged =
                d.shadowValid && view == d.shadowView &&
                std::equal(d.nextShadowKeys.begin(), d.nextShadowKeys.end(), d.shadowKeys.begin(),
                           d.shadowKeys.end(), [](const auto& a, const auto& b) { return a.sameAs(b); });
            // The cube from an earlier render still fits. The shadow index, position and bias were
            // set above, so the lit programs sample it as if it had just been drawn.
            if (unchanged) {
                ++m_stats.shadowReuses;
                break;
            }
            // Swapping instead of copying keeps the memory of both lists for the next render.
            std::swap(d.shadowKeys, d.nextShadowKeys);
            d.shadowView = view;
            d.shadowValid = true;
            Program& p = d.programs.get(ShaderKind::Depth, 0);
            glUseProgram(p.id);
            glUniform3fv(p.lightPos, 1, glm::value_ptr(d.shadowLightPos));
            // The same value has to reach uShadowFar in the lit programs, because the stored depth
            // is a fraction of this distance.
            glUniform1f(p.lightFar, far);
            glBindFramebuffer(GL_FRAMEBUFFER, d.shadowFbo);
            glViewport(0, 0, d.shadowSize, d.shadowSize);
            // Only depth is needed here, so the Depth program's colour output goes nowhere. The
            // setting belongs to shadowFbo and does not carry over to sceneFbo.
            glDrawBuffer(GL_NONE);
            glReadBuffer(GL_NONE);
            glEnable(GL_DEPTH_TEST);
            glDepthMask(GL_TRUE);
            glDisable(GL_BLEND);
            // Drawing both sides lets open or single-sided shapes cast a shadow whichever way they
            // face the light.
            glDisable(GL_CULL_FACE);
            // A right angle with square sides makes the six views meet exactly at the cube's
            // edges, with neither gap nor overlap.
            const mat4 proj = glm::perspective(glm::half_pi<float>(), 1.0f, light->shadowNear, far);
            for (int face = 0; face < 6; ++face) {
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT,
                                       GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face), d.shadowTexture, 0);
                // Clears the face attached just above, so it has to happen once per face rather
                // than once per cube.
                glClear(GL_DEPTH_BUFFER_BIT);
                const mat4 viewProj =
                    proj * glm::lookAt(d.shadowLightPos, d.shadowLightPos + cubeFaces[face].direction,
                                       cubeFaces[face].up);
                glUniformMatrix4fv(p.faceMatrix, 1, GL_FALSE, glm::value_ptr(viewProj));
                // Each face sees a quarter of the sky: skip casters outside it.
                const Frustum faceFrustum = Frustum::fromMatrix(viewProj);
                for (const RenderItem& item : m_list.shadowCasters) {
                    // The test uses the bounding sphere in world space. A caster that crosses a
                    // cube edge passes for each face it touches and is drawn into all of them.
                    const Sphere bound =
                        item.geometry->boundingSphere().transformed(item.object->worldMatrix());
                    if (!faceFrustum.intersects(bound))
                        continue;
                    ++m_stats.shadowDraws;
                    GlGeometry& geo = uploadGeometry(*item.geometry, d.registry);
                    glUniformMatrix4fv(p.model, 1, GL_FALSE, glm::value_ptr(item.object->worldMatrix()));
                    glBindVertexArray(geo.vao);
                    if (geo.indexed)
                        glDrawElements(GL_TRIANGLES, GLsizei(item.count), GL_UNSIGNED_INT, nullptr);
                    else
                        glDrawArrays(GL_TRIANGLES, 0, GLsizei(item.count));
                }
            }
            ++m_stats.shadowPasses;
            glBindFramebuffer(GL_FRAMEBUFFER, d.sceneFbo);
            glViewport(0, 0, d.width, d.height);
            // Leaves the loop after the first casting light, since there is a single cube and a
            // single shadowIndex.
            break;
        }
    }

    // Bound again even when no shadow pass ran, because code between two render() calls may have
    // changed the framebuffer or viewport.
    glBindFramebuffer(GL_FRAMEBUFFER, d.sceneFbo);
    glViewport(0, 0, d.width, d.height);
    if (settings.autoClear)
        clear(true, true);
    ++d.drawPass;
    ItemDrawer drawer(d, settings, m_list, m_stats, camera, d.height);
    // Opaque items go first so that blended ones mix with finished colours and are hidden by the
    // depth already written.
    for (const RenderItem& item : m_list.opaque)
        drawer.draw(item);
    for (const RenderItem& item : m_list.transparent)
        drawer.draw(item);
    glBindVertexArray(0);
}

// Delivers the frame to the target, blurs a copy if asked, and ends by restoring the caller's
// state. Without an open frame it does nothing.
void GlRenderer::endFrame()
{
    Impl& d = *m_impl;
    if (!d.inFrame)
        return;
    // Blits are cut by the scissor box, so one left on would lose part of the image.
    glDisable(GL_SCISSOR_TEST);
    // Remembered before detachDirect() ends the direct setup. When it is 0, the blur reads the
    // frame back from the target with a blit.
    const GLuint frameTexture = d.direct ? d.directTexture : 0;
    if (d.direct) {
        d.detachDirect();
    } else {
        glBindFramebuffer(GL_READ_FRAMEBUFFER, d.msaaFbo);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d.target);
        // Resolving a multisampled buffer requires source and destination rectangles of equal
        // size, so the scaling for the blur is a separate step.
        glBlitFramebuffer(0, 0, d.width, d.height, 0, 0, d.width, d.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);
    }

    if (blurEnabled) {
        // A 1920 by 1080 frame with a divisor of 4 is blurred at 480 by 270. The lower bounds
        // prevent a division by zero and keep at least one pixel when the frame is smaller than
        // the divisor.
        const int ds = std::max(1, blurDownsample);
        d.ensureBlur(std::max(1, d.width / ds), std::max(1, d.height / ds));
        // Scaled copy of the resolved frame, then separable Gaussian passes.
        if (frameTexture != 0) {
            d.drawCopy(frameTexture, d.blurFbo[0], d.blurWidth, d.blurHeight, false);
        } else {
            glBindFramebuffer(GL_READ_FRAMEBUFFER, d.target);
            glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d.blurFbo[0]);
            glBlitFramebuffer(0, 0, d.width, d.height, 0, 0, d.blurWidth, d.blurHeight, GL_COLOR_BUFFER_BIT,
                              GL_LINEAR);
        }
        Program& p = d.programs.get(ShaderKind::Blur, 0);
        glUseProgram(p.id);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glBindVertexArray(d.emptyVao);
        glViewport(0, 0, d.blurWidth, d.blurHeight);
        glActiveTexture(GL_TEXTURE0);
        const int iterations = std::max(1, blurIterations);
        // Each round blurs sideways from texture 0 into 1, then vertically back into 0, as a
        // texture must not be sampled while it is drawn into. The saturation waits for the very
        // last pass because it would compound: 1.2 applied in three rounds would come to about
        // 1.73.
        for (int i = 0; i < iterations; ++i) {
            glBindFramebuffer(GL_FRAMEBUFFER, d.blurFbo[1]);
            glBindTexture(GL_TEXTURE_2D, d.blurTex[0]);
            // One texel in texture coordinates, as the blur shader's offsets are counted in
            // texels. At a width of 480 the step is 1/480.
            glUniform2f(p.blurDirection, 1.0f / float(d.blurWidth), 0.0f);
            glUniform1f(p.blurSaturation, 1.0f);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            glBindFramebuffer(GL_FRAMEBUFFER, d.blurFbo[0]);
            glBindTexture(GL_TEXTURE_2D, d.blurTex[1]);
            glUniform2f(p.blurDirection, 0.0f, 1.0f / float(d.blurHeight));
            // Saturation once, on the last pass.
            glUniform1f(p.blurSaturation, i + 1 == iterations ? blurSaturation : 1.0f);
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        glBindVertexArray(0);
    }
    d.snapshot.reset(); // puts the caller's state back
    d.inFrame = false;
}

} // namespace velmora::engine

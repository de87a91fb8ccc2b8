#include "engine/gl/gl_renderer.h"

#include "engine/gl/gl_programs.h"
#include "engine/gl/gl_resources.h"
#include "engine/gl/gl_state.h"
#include "engine/light.h"
#include "engine/nodes.h"

#include <epoxy/gl.h>

#include <algorithm>
#include <stdexcept>

namespace velmora::engine {

using namespace gl;

namespace {

struct CubeFace
{
    vec3 direction;
    vec3 up;
};

// GL's cube-map face order and orientation.
constexpr CubeFace cubeFaces[6] = {
    {{1, 0, 0}, {0, -1, 0}}, {{-1, 0, 0}, {0, -1, 0}}, {{0, 1, 0}, {0, 0, 1}},
    {{0, -1, 0}, {0, 0, -1}}, {{0, 0, 1}, {0, -1, 0}}, {{0, 0, -1}, {0, -1, 0}},
};

void setEnabled(GLenum cap, bool on)
{
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

} // namespace

struct GlRenderer::Impl
{
    std::shared_ptr<GlRegistry> registry = std::make_shared<GlRegistry>();
    ProgramCache programs;
    int samples = 4;
    float maxAnisotropy = 1.0f;

    // Multisampled scene buffer.
    GLuint msaaFbo = 0, msaaColor = 0, msaaDepth = 0;
    int msaaWidth = 0, msaaHeight = 0;

    // Current frame.
    bool inFrame = false;
    GLuint target = 0;
    int width = 0, height = 0;
    std::unique_ptr<GlStateSnapshot> snapshot;
    std::uint64_t drawPass = 0;

    // Point-light shadow cube.
    GLuint shadowTexture = 0, shadowFbo = 0;
    int shadowSize = 0;
    bool shadowActive = false;
    int shadowIndex = -1;
    vec3 shadowLightPos{0.0f};
    float shadowFar = 1.0f, shadowBias = 0.0f;

    // Frosted-glass copy.
    GLuint blurTex[2] = {}, blurFbo[2] = {};
    int blurWidth = 0, blurHeight = 0;
    GLuint emptyVao = 0;

    Geometry spriteQuad;

    ~Impl()
    {
        spriteQuad.gpu.reset();
        registry->releaseAll();
        programs.clear();
        glDeleteFramebuffers(1, &msaaFbo);
        glDeleteRenderbuffers(1, &msaaColor);
        glDeleteRenderbuffers(1, &msaaDepth);
        glDeleteFramebuffers(1, &shadowFbo);
        glDeleteTextures(1, &shadowTexture);
        glDeleteFramebuffers(2, blurFbo);
        glDeleteTextures(2, blurTex);
        glDeleteVertexArrays(1, &emptyVao);
    }

    void ensureMsaa(int w, int h)
    {
        if (msaaFbo && w == msaaWidth && h == msaaHeight)
            return;
        if (!msaaFbo) {
            glGenFramebuffers(1, &msaaFbo);
            glGenRenderbuffers(1, &msaaColor);
            glGenRenderbuffers(1, &msaaDepth);
        }
        glBindRenderbuffer(GL_RENDERBUFFER, msaaColor);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_RGBA8, w, h);
        glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth);
        glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, GL_DEPTH24_STENCIL8, w, h);
        glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColor);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, msaaDepth);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
            throw std::runtime_error("the multisampled framebuffer is incomplete");
        msaaWidth = w;
        msaaHeight = h;
    }

    void ensureShadow(int size)
    {
        if (shadowTexture && size == shadowSize)
            return;
        if (!shadowTexture) {
            glGenTextures(1, &shadowTexture);
            glGenFramebuffers(1, &shadowFbo);
        }
        glActiveTexture(GL_TEXTURE3);
        glBindTexture(GL_TEXTURE_CUBE_MAP, shadowTexture);
        for (int i = 0; i < 6; ++i)
            glTexImage2D(GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + i), 0, GL_DEPTH_COMPONENT24, size, size, 0,
                         GL_DEPTH_COMPONENT, GL_UNSIGNED_INT, nullptr);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_COMPARE_MODE, GL_NONE);
        shadowSize = size;
    }

    void ensureBlur(int w, int h)
    {
        if (blurTex[0] && w == blurWidth && h == blurHeight)
            return;
        if (!blurTex[0]) {
            glGenTextures(2, blurTex);
            glGenFramebuffers(2, blurFbo);
        }
        for (int i = 0; i < 2; ++i) {
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, blurTex[i]);
            glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, nullptr);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
            glBindFramebuffer(GL_FRAMEBUFFER, blurFbo[i]);
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, blurTex[i], 0);
        }
        blurWidth = w;
        blurHeight = h;
    }
};

GlRenderer::GlRenderer(int samples) : m_impl(std::make_unique<Impl>())
{
    if (epoxy_gl_version() < 33)
        throw std::runtime_error("OpenGL 3.3 or newer is needed");
    GLint maxSamples = 1;
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples);
    m_impl->samples = std::clamp(samples, 1, std::max(1, maxSamples));
    if (epoxy_gl_version() >= 46 || epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
        epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic"))
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &m_impl->maxAnisotropy);
    glGenVertexArrays(1, &m_impl->emptyVao);
    Geometry& q = m_impl->spriteQuad;
    q.positions = {{-0.5f, -0.5f, 0.0f}, {0.5f, -0.5f, 0.0f}, {0.5f, 0.5f, 0.0f}, {-0.5f, 0.5f, 0.0f}};
    q.uvs = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
    q.indices = {0, 1, 2, 0, 2, 3};
    q.markChanged();
}

GlRenderer::~GlRenderer() = default;

int GlRenderer::samples() const
{
    return m_impl->samples;
}

float GlRenderer::maxAnisotropy() const
{
    return m_impl->maxAnisotropy;
}

unsigned GlRenderer::blurTexture() const
{
    return m_impl->blurTex[0];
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
    if (d.inFrame)
        endFrame();
    d.snapshot = std::make_unique<GlStateSnapshot>();
    d.inFrame = true;
    d.target = targetFbo;
    d.width = std::max(1, width);
    d.height = std::max(1, height);
    Renderer::setSize(d.width, d.height);
    m_stats = RenderStats{};
    d.registry->flush();
    d.ensureMsaa(d.width, d.height);
    glBindFramebuffer(GL_FRAMEBUFFER, d.msaaFbo);
    glViewport(0, 0, d.width, d.height);
    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_STENCIL_TEST);
    glDisable(GL_FRAMEBUFFER_SRGB);
    glDisable(GL_POLYGON_OFFSET_FILL);
    glEnable(GL_PROGRAM_POINT_SIZE);
    glEnable(GL_MULTISAMPLE);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glFrontFace(GL_CCW);
    glDepthFunc(GL_LEQUAL);
}

void GlRenderer::clear(bool color, bool depth)
{
    Impl& d = *m_impl;
    if (!d.inFrame)
        return;
    glBindFramebuffer(GL_FRAMEBUFFER, d.msaaFbo);
    GLbitfield bits = 0;
    if (color) {
        // The clear colour is written as is, like an unlit colour, without tone mapping.
        const Color& c = settings.clearColor;
        glClearColor(linearToSrgb(c.r), linearToSrgb(c.g), linearToSrgb(c.b), settings.clearAlpha);
        bits |= GL_COLOR_BUFFER_BIT;
    }
    if (depth) {
        glDepthMask(GL_TRUE);
        glClearDepth(1.0);
        bits |= GL_DEPTH_BUFFER_BIT;
    }
    if (bits)
        glClear(bits);
}

void GlRenderer::finish()
{
    glFinish();
}

void GlRenderer::prepare(Object3D& root)
{
    Impl& d = *m_impl;
    gl::GlStateSnapshot keep; // uploads bind buffers and textures
    d.registry->flush();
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
        case ObjectKind::Sprite:
            upload(static_cast<Sprite&>(o).material.get());
            break;
        default:
            break;
        }
    });
    glBindVertexArray(0);
}

namespace {

// Draws one render item with the right program and state.
class ItemDrawer
{
public:
    ItemDrawer(GlRenderer::Impl& d, const RenderSettings& settings, const RenderList& list, RenderStats& stats,
               const PerspectiveCamera& camera, int viewportHeight);
    void draw(const RenderItem& item);

private:
    void setSharedUniforms(Program& p);

    GlRenderer::Impl& d;
    const RenderSettings& settings;
    const RenderList& list;
    RenderStats& stats;
    vec3 cameraPos;
    float pointScale;
};

} // namespace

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
    if (settings.shadows) {
        for (std::size_t i = 0; i < m_list.lights.points.size() && int(i) < maxPointLights; ++i) {
            const PointLight* light = m_list.lights.points[i].light;
            if (!light || !light->castShadow)
                continue;
            const float far = light->shadowFar > 0.0f ? light->shadowFar
                                                      : (light->range > 0.0f ? light->range : 500.0f);
            d.ensureShadow(std::clamp(light->shadowMapSize, 16, 4096));
            d.shadowActive = true;
            d.shadowIndex = int(i);
            d.shadowLightPos = m_list.lights.points[i].position;
            d.shadowFar = far;
            d.shadowBias = light->shadowBias;
            Program& p = d.programs.get(ShaderKind::Depth, 0);
            glUseProgram(p.id);
            glUniform3fv(p.lightPos, 1, glm::value_ptr(d.shadowLightPos));
            glUniform1f(p.lightFar, far);
            glBindFramebuffer(GL_FRAMEBUFFER, d.shadowFbo);
            glViewport(0, 0, d.shadowSize, d.shadowSize);
            glDrawBuffer(GL_NONE);
            glReadBuffer(GL_NONE);
            glEnable(GL_DEPTH_TEST);
            glDepthMask(GL_TRUE);
            glDisable(GL_BLEND);
            glDisable(GL_CULL_FACE);
            const mat4 proj = glm::perspective(glm::half_pi<float>(), 1.0f, light->shadowNear, far);
            for (int face = 0; face < 6; ++face) {
                glFramebufferTexture2D(GL_FRAMEBUFFER, GL_DEPTH_ATTACHMENT, GLenum(GL_TEXTURE_CUBE_MAP_POSITIVE_X + face),
                                       d.shadowTexture, 0);
                glClear(GL_DEPTH_BUFFER_BIT);
                const mat4 viewProj =
                    proj * glm::lookAt(d.shadowLightPos, d.shadowLightPos + cubeFaces[face].direction,
                                       cubeFaces[face].up);
                glUniformMatrix4fv(p.faceMatrix, 1, GL_FALSE, glm::value_ptr(viewProj));
                for (const RenderItem& item : m_list.shadowCasters) {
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
            glBindFramebuffer(GL_FRAMEBUFFER, d.msaaFbo);
            glViewport(0, 0, d.width, d.height);
            break;
        }
    }

    glBindFramebuffer(GL_FRAMEBUFFER, d.msaaFbo);
    glViewport(0, 0, d.width, d.height);
    if (settings.autoClear)
        clear(true, true);
    ++d.drawPass;
    ItemDrawer drawer(d, settings, m_list, m_stats, camera, d.height);
    for (const RenderItem& item : m_list.opaque)
        drawer.draw(item);
    for (const RenderItem& item : m_list.transparent)
        drawer.draw(item);
    glBindVertexArray(0);
}

ItemDrawer::ItemDrawer(GlRenderer::Impl& impl, const RenderSettings& s, const RenderList& l, RenderStats& st,
                       const PerspectiveCamera& camera, int viewportHeight)
    : d(impl), settings(s), list(l), stats(st), cameraPos(camera.worldPosition()),
      pointScale(float(viewportHeight) * 0.5f)
{
}

void ItemDrawer::setSharedUniforms(Program& p)
{
    if (p.frame == d.drawPass)
        return;
    p.frame = d.drawPass;
    glUniformMatrix4fv(p.view, 1, GL_FALSE, glm::value_ptr(list.view));
    glUniformMatrix4fv(p.projection, 1, GL_FALSE, glm::value_ptr(list.projection));
    glUniform3fv(p.cameraPos, 1, glm::value_ptr(cameraPos));
    glUniform1f(p.exposure, settings.exposure);
    glUniform1f(p.pointScale, pointScale);
    if (p.ambient >= 0) {
        glUniform3fv(p.ambient, 1, glm::value_ptr(list.lights.ambient));
        vec3 dirs[maxDirectionalLights], dirColors[maxDirectionalLights];
        const int nd = std::min(int(list.lights.directional.size()), maxDirectionalLights);
        for (int i = 0; i < nd; ++i) {
            dirs[i] = list.lights.directional[std::size_t(i)].direction;
            dirColors[i] = list.lights.directional[std::size_t(i)].color;
        }
        glUniform1i(p.dirCount, nd);
        if (nd > 0) {
            glUniform3fv(p.dirDirection, nd, glm::value_ptr(dirs[0]));
            glUniform3fv(p.dirColor, nd, glm::value_ptr(dirColors[0]));
        }
        vec3 pos[maxPointLights], colors[maxPointLights];
        vec2 rangeDecay[maxPointLights];
        const int np = std::min(int(list.lights.points.size()), maxPointLights);
        for (int i = 0; i < np; ++i) {
            const auto& pl = list.lights.points[std::size_t(i)];
            pos[i] = pl.position;
            colors[i] = pl.color;
            rangeDecay[i] = vec2(pl.range, pl.decay);
        }
        glUniform1i(p.pointCount, np);
        if (np > 0) {
            glUniform3fv(p.pointPosition, np, glm::value_ptr(pos[0]));
            glUniform3fv(p.pointColor, np, glm::value_ptr(colors[0]));
            glUniform2fv(p.pointRangeDecay, np, glm::value_ptr(rangeDecay[0]));
        }
        glUniform1i(p.shadowIndex, d.shadowIndex);
        glUniform3fv(p.shadowLightPos, 1, glm::value_ptr(d.shadowLightPos));
        glUniform1f(p.shadowFar, d.shadowFar);
        glUniform1f(p.shadowBias, d.shadowBias);
    }
}

void ItemDrawer::draw(const RenderItem& item)
{
    const Material& m = *item.material;
    const ObjectKind objectKind = item.object->kind();
    ShaderKind kind = ShaderKind::Basic;
    if (objectKind == ObjectKind::Points)
        kind = ShaderKind::Points;
    else if (objectKind == ObjectKind::Sprite)
        kind = ShaderKind::Sprite;
    else if (objectKind == ObjectKind::Line)
        kind = ShaderKind::Line;
    else if (m.kind() == MaterialKind::Standard)
        kind = ShaderKind::Standard;

    const Geometry& geometry = item.geometry ? *item.geometry : d.spriteQuad;
    GlGeometry& geo = uploadGeometry(geometry, d.registry);

    std::uint32_t features = 0;
    GlTexture* map = nullptr;
    if (m.map) {
        map = &uploadTexture(*m.map, d.registry, d.maxAnisotropy);
        if (map->hasImage)
            features |= FeatureMap;
    }
    if (m.vertexColors && geo.hasColors)
        features |= FeatureVertexColors;
    if (m.alphaTest > 0.0f)
        features |= FeatureAlphaTest;
    if (settings.toneMapping && m.toneMapped)
        features |= FeatureToneMap;
    if (!m.transparent && m.blending == Blending::Normal)
        features |= FeatureOpaque;
    if (m.side == Side::Double)
        features |= FeatureDoubleSided;
    GlTexture* metalRough = nullptr;
    GlTexture* emissiveMap = nullptr;
    if (kind == ShaderKind::Standard) {
        const auto& sm = static_cast<const StandardMaterial&>(m);
        if (d.shadowActive && item.object->receiveShadow)
            features |= FeatureShadow;
        if (sm.metalRoughMap) {
            metalRough = &uploadTexture(*sm.metalRoughMap, d.registry, d.maxAnisotropy);
            if (metalRough->hasImage)
                features |= FeatureMetalRoughMap;
        }
        if (sm.emissiveMap) {
            emissiveMap = &uploadTexture(*sm.emissiveMap, d.registry, d.maxAnisotropy);
            if (emissiveMap->hasImage)
                features |= FeatureEmissiveMap;
        }
        if (sm.flatShading || !geo.hasNormals)
            features |= FeatureFlat;
    }
    if (const auto* pm = dynamic_cast<const PointsMaterial*>(&m); kind == ShaderKind::Points) {
        if (!pm || pm->sizeAttenuation)
            features |= FeatureSizeAttenuation;
    }
    if (const auto* spm = dynamic_cast<const SpriteMaterial*>(&m); kind == ShaderKind::Sprite) {
        if (!spm || spm->sizeAttenuation)
            features |= FeatureSizeAttenuation;
    }

    Program& p = d.programs.get(kind, features);
    glUseProgram(p.id);
    setSharedUniforms(p);

    const mat4& model = item.object->worldMatrix();
    glUniformMatrix4fv(p.model, 1, GL_FALSE, glm::value_ptr(model));
    if (p.normalMatrix >= 0) {
        const mat3 normalMatrix = glm::transpose(glm::inverse(mat3(model)));
        glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, glm::value_ptr(normalMatrix));
    }
    glUniform3f(p.color, m.color.r, m.color.g, m.color.b);
    glUniform1f(p.opacity, m.opacity);
    glUniform1f(p.alphaTest, m.alphaTest);
    if (map && map->hasImage) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, map->name);
    }
    if (kind == ShaderKind::Standard) {
        const auto& sm = static_cast<const StandardMaterial&>(m);
        glUniform1f(p.roughness, sm.roughness);
        glUniform1f(p.metalness, sm.metalness);
        const vec3 emissive = sm.emissive.toVec3() * sm.emissiveIntensity;
        glUniform3fv(p.emissive, 1, glm::value_ptr(emissive));
        if (features & FeatureMetalRoughMap) {
            glActiveTexture(GL_TEXTURE1);
            glBindTexture(GL_TEXTURE_2D, metalRough->name);
        }
        if (features & FeatureEmissiveMap) {
            glActiveTexture(GL_TEXTURE2);
            glBindTexture(GL_TEXTURE_2D, emissiveMap->name);
        }
        if (features & FeatureShadow) {
            glActiveTexture(GL_TEXTURE3);
            glBindTexture(GL_TEXTURE_CUBE_MAP, d.shadowTexture);
        }
    }
    if (kind == ShaderKind::Points) {
        const auto* pm = dynamic_cast<const PointsMaterial*>(&m);
        const float size = pm ? pm->size : 1.0f;
        glUniform1f(p.pointSize, (features & FeatureSizeAttenuation) ? size : size * settings.pixelRatio);
    }
    if (kind == ShaderKind::Sprite) {
        const auto& sprite = static_cast<const Sprite&>(*item.object);
        const auto* spm = dynamic_cast<const SpriteMaterial*>(&m);
        const vec3 s = item.object->worldScale();
        glUniform2f(p.spriteScale, s.x, s.y);
        glUniform2f(p.spriteCenter, sprite.center.x, sprite.center.y);
        glUniform1f(p.spriteRotation, spm ? spm->rotation : 0.0f);
    }

    // Fixed-function state.
    setEnabled(GL_DEPTH_TEST, m.depthTest);
    glDepthMask(m.depthWrite ? GL_TRUE : GL_FALSE);
    const bool faces = objectKind == ObjectKind::Mesh;
    setEnabled(GL_CULL_FACE, faces && m.side != Side::Double);
    if (faces && m.side != Side::Double)
        glCullFace(m.side == Side::Front ? GL_BACK : GL_FRONT);
    if (m.blends()) {
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        if (m.blending == Blending::Additive)
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        else
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }

    glBindVertexArray(geo.vao);
    if (!geo.hasColors)
        glVertexAttrib4f(ColorLoc, 1.0f, 1.0f, 1.0f, 1.0f);
    if (!geo.hasNormals)
        glVertexAttrib3f(NormalLoc, 0.0f, 0.0f, 1.0f);
    if (!geo.hasUvs)
        glVertexAttrib2f(UvLoc, 0.0f, 0.0f);
    GLenum mode = GL_TRIANGLES;
    if (objectKind == ObjectKind::Points) {
        mode = GL_POINTS;
        stats.points += int(item.count);
    } else if (objectKind == ObjectKind::Line) {
        const auto lineMode = static_cast<const Line&>(*item.object).mode;
        mode = lineMode == Line::Mode::Strip ? GL_LINE_STRIP
                                             : (lineMode == Line::Mode::Loop ? GL_LINE_LOOP : GL_LINES);
        ++stats.lines;
    } else {
        stats.triangles += int(item.count / 3);
    }
    ++stats.drawCalls;
    if (geo.indexed && objectKind != ObjectKind::Points)
        glDrawElements(mode, GLsizei(item.count), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(std::uintptr_t(item.start) * sizeof(std::uint32_t)));
    else
        glDrawArrays(mode, GLint(item.start), GLsizei(objectKind == ObjectKind::Points ? geometry.vertexCount()
                                                                                       : item.count));
}

void GlRenderer::endFrame()
{
    Impl& d = *m_impl;
    if (!d.inFrame)
        return;
    glBindFramebuffer(GL_READ_FRAMEBUFFER, d.msaaFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d.target);
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, d.width, d.height, 0, 0, d.width, d.height, GL_COLOR_BUFFER_BIT, GL_NEAREST);

    if (blurEnabled) {
        const int ds = std::max(1, blurDownsample);
        d.ensureBlur(std::max(1, d.width / ds), std::max(1, d.height / ds));
        // Scaled copy of the resolved frame, then separable Gaussian passes.
        glBindFramebuffer(GL_READ_FRAMEBUFFER, d.target);
        glBindFramebuffer(GL_DRAW_FRAMEBUFFER, d.blurFbo[0]);
        glBlitFramebuffer(0, 0, d.width, d.height, 0, 0, d.blurWidth, d.blurHeight, GL_COLOR_BUFFER_BIT,
                          GL_LINEAR);
        Program& p = d.programs.get(ShaderKind::Blur, 0);
        glUseProgram(p.id);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glBindVertexArray(d.emptyVao);
        glViewport(0, 0, d.blurWidth, d.blurHeight);
        glActiveTexture(GL_TEXTURE0);
        for (int i = 0; i < std::max(1, blurIterations); ++i) {
            glBindFramebuffer(GL_FRAMEBUFFER, d.blurFbo[1]);
            glBindTexture(GL_TEXTURE_2D, d.blurTex[0]);
            glUniform2f(p.blurDirection, 1.0f / float(d.blurWidth), 0.0f);
            glDrawArrays(GL_TRIANGLES, 0, 3);
            glBindFramebuffer(GL_FRAMEBUFFER, d.blurFbo[0]);
            glBindTexture(GL_TEXTURE_2D, d.blurTex[1]);
            glUniform2f(p.blurDirection, 0.0f, 1.0f / float(d.blurHeight));
            glDrawArrays(GL_TRIANGLES, 0, 3);
        }
        glBindVertexArray(0);
    }
    d.snapshot.reset(); // puts the caller's state back
    d.inFrame = false;
}

} // namespace velmora::engine

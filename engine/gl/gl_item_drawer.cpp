/*
 * Turns one render item into one OpenGL draw call. draw() first uploads the geometry and textures,
 * since what has reached the GPU helps decide the feature bits; those bits, the shader kind and
 * the light counts select the program. Then it sets uniforms, textures and fixed-function state
 * and issues the call. Values common to a whole pass go through setSharedUniforms(), which sends
 * them once per program and pass.
 */
#include "engine/gl/gl_renderer_impl.h"
#include "engine/light.h"
#include "engine/nodes.h"

#include <algorithm>

namespace velmora::engine {

using namespace gl;

// The camera position and half the viewport height, 540 for 1080 rows, are worked out once here
// and reused for the items drawn through this object.
ItemDrawer::ItemDrawer(GlRenderer::Impl& impl, const RenderSettings& s, const RenderList& l, RenderStats& st,
                       const PerspectiveCamera& camera, int viewportHeight)
    : d(impl), settings(s), list(l), stats(st), cameraPos(camera.worldPosition()),
      pointScale(float(viewportHeight) * 0.5f)
{}

void ItemDrawer::setSharedUniforms(Program& p)
{
    // A program already filled in this pass is skipped, so drawPass must take a new value whenever
    // the camera, lights or settings change.
    if (p.frame == d.drawPass)
        return;
    p.frame = d.drawPass;
    glUniformMatrix4fv(p.view, 1, GL_FALSE, glm::value_ptr(list.view));
    glUniformMatrix4fv(p.projection, 1, GL_FALSE, glm::value_ptr(list.projection));
    glUniform3fv(p.cameraPos, 1, glm::value_ptr(cameraPos));
    glUniform1f(p.exposure, settings.exposure);
    glUniform1f(p.pointScale, pointScale);
    // A location of −1 means the program has no such uniform; the ambient one stands for the whole
    // lighting block.
    if (p.ambient >= 0) {
        glUniform3fv(p.ambient, 1, glm::value_ptr(list.lights.ambient));
        // The light list keeps each light's values together, but GL takes one packed array per
        // uniform, so they are regrouped here.
        vec3 dirs[maxDirectionalLights], dirColors[maxDirectionalLights];
        // Lights beyond the maximum are left out, in list order. draw() applies the same limit
        // when it picks the program, and the two must agree.
        const int nd = std::min(int(list.lights.directional.size()), maxDirectionalLights);
        for (int i = 0; i < nd; ++i) {
            dirs[i] = list.lights.directional[std::size_t(i)].direction;
            dirColors[i] = list.lights.directional[std::size_t(i)].color;
        }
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
        if (np > 0) {
            glUniform3fv(p.pointPosition, np, glm::value_ptr(pos[0]));
            glUniform3fv(p.pointColor, np, glm::value_ptr(colors[0]));
            glUniform2fv(p.pointRangeDecay, np, glm::value_ptr(rangeDecay[0]));
        }
        // Programs without shadows may lack these uniforms; GL ignores a write to location −1.
        glUniform3fv(p.shadowLightPos, 1, glm::value_ptr(d.shadowLightPos));
        glUniform1f(p.shadowFar, d.shadowFar);
        glUniform1f(p.shadowSize, float(std::max(1, d.shadowSize)));
        glUniform1f(p.shadowBias, d.shadowBias);
    }
}

void ItemDrawer::draw(const RenderItem& item)
{
    const Material& m = *item.material;
    const ObjectKind objectKind = item.object->kind();
    // The object's kind comes before the material's: a StandardMaterial on a line still gets the
    // unlit line shader. Only what is left, such as meshes, can be Standard.
    ShaderKind kind = ShaderKind::Basic;
    if (objectKind == ObjectKind::Points)
        kind = ShaderKind::Points;
    else if (objectKind == ObjectKind::Sprite)
        kind = ShaderKind::Sprite;
    else if (objectKind == ObjectKind::Line)
        kind = ShaderKind::Line;
    else if (m.kind() == MaterialKind::Standard)
        kind = ShaderKind::Standard;

    // Items without a geometry of their own, such as sprites, share one quad.
    const Geometry& geometry = item.geometry ? *item.geometry : d.spriteQuad;
    GlGeometry& geo = uploadGeometry(geometry, d.registry);

    std::uint32_t features = 0;
    GLuint mapName = 0;
    if (m.map) {
        const GlTexture& map = uploadTexture(*m.map, d.registry, d.maxAnisotropy);
        if (map.hasImage)
            mapName = map.name;
    }
    // A lit look without an image (or whose image has not come yet) samples
    // a white one: one program for both.
    if (!mapName && kind == ShaderKind::Standard)
        mapName = d.white();
    if (mapName)
        features |= FeatureMap;
    // Asking for vertex colours is not enough; the uploaded geometry must have them too.
    if (m.vertexColors && geo.hasColors)
        features |= FeatureVertexColors;
    if (m.alphaTest > 0.0f)
        features |= FeatureAlphaTest;
    if (settings.toneMapping && m.toneMapped)
        features |= FeatureToneMap;
    // Opaque draws write alpha 1 through a uniform, not a variant of their own.
    const bool opaque = !m.transparent && m.blending == Blending::Normal;
    GlTexture* metalRough = nullptr;
    GlTexture* emissiveMap = nullptr;
    if (kind == ShaderKind::Standard) {
        const auto& sm = static_cast<const StandardMaterial&>(m);
        // Needs both a shadow in this pass and an object that receives it.
        if (d.shadowActive && item.object->receiveShadow)
            features |= FeatureShadow;
        // While the image has not arrived the feature stays off and the item draws from its plain
        // values, so it gets another program once the image is there.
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
        // Flat shading also steps in when there are no normals, and it excludes the double-sided
        // feature.
        if (sm.flatShading || !geo.hasNormals)
            features |= FeatureFlat;
        // Only shading turns the back faces' normals round.
        else if (m.side == Side::Double)
            features |= FeatureDoubleSided;
    }
    // A material of another class on a points object counts as attenuated, with size 1 further
    // down.
    if (const auto* pm = dynamic_cast<const PointsMaterial*>(&m); kind == ShaderKind::Points) {
        if (!pm || pm->sizeAttenuation)
            features |= FeatureSizeAttenuation;
    }
    if (const auto* spm = dynamic_cast<const SpriteMaterial*>(&m); kind == ShaderKind::Sprite) {
        if (!spm || spm->sizeAttenuation)
            features |= FeatureSizeAttenuation;
    }

    // Light counts are part of the program choice for lit items only; the other kinds keep the
    // default layout, so a change of lights does not multiply their programs.
    LightLayout lights;
    if (kind == ShaderKind::Standard) {
        lights.directional = std::min(int(list.lights.directional.size()), maxDirectionalLights);
        lights.points = std::min(int(list.lights.points.size()), maxPointLights);
        lights.shadowIndex = (features & FeatureShadow) ? d.shadowIndex : -1;
    }
    Program& p = d.programs.get(kind, features, lights);
    // glUniform calls write to the program in use, so this has to come before any of them.
    glUseProgram(p.id);
    setSharedUniforms(p);

    const mat4& model = item.object->worldMatrix();
    glUniformMatrix4fv(p.model, 1, GL_FALSE, glm::value_ptr(model));
    if (p.normalMatrix >= 0) {
        // The inverse transpose keeps normals perpendicular to the surface under uneven scale:
        // stretching X by 2 halves a normal's x part. The model matrix must be invertible.
        const mat3 normalMatrix = glm::transpose(glm::inverse(mat3(model)));
        glUniformMatrix3fv(p.normalMatrix, 1, GL_FALSE, glm::value_ptr(normalMatrix));
    }
    glUniform3f(p.color, m.color.r, m.color.g, m.color.b);
    glUniform1f(p.opacity, m.opacity);
    glUniform1f(p.opaque, opaque ? 1.0f : 0.0f);
    glUniform1f(p.alphaTest, m.alphaTest);
    // Texture units are fixed: 0 for the map, 1 metal-rough, 2 emissive, 3 the shadow cube. The
    // programs' samplers have to use the same numbers.
    if (mapName) {
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, mapName);
    }
    if (kind == ShaderKind::Standard) {
        const auto& sm = static_cast<const StandardMaterial&>(m);
        glUniform1f(p.roughness, sm.roughness);
        glUniform1f(p.metalness, sm.metalness);
        const vec3 emissive = sm.emissive.toVec3() * sm.emissiveIntensity;
        glUniform3fv(p.emissive, 1, glm::value_ptr(emissive));
        // The feature bit is tested, not the pointer, which is also set while the image is still
        // pending.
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
        // Without attenuation the size is in logical pixels: size 3 at a pixel ratio of 2 is sent
        // as 6.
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
    setGlEnabled(GL_DEPTH_TEST, m.depthTest);
    // This outlasts the draw, and a mask left off also stops glClear from clearing depth, so it
    // must be on again before a clear.
    glDepthMask(m.depthWrite ? GL_TRUE : GL_FALSE);
    const bool faces = objectKind == ObjectKind::Mesh;
    // Lines, points and sprites are not culled, whatever side their material names.
    setGlEnabled(GL_CULL_FACE, faces && m.side != Side::Double);
    if (faces && m.side != Side::Double)
        glCullFace(m.side == Side::Front ? GL_BACK : GL_FRONT);
    if (m.blends()) {
        glEnable(GL_BLEND);
        glBlendEquation(GL_FUNC_ADD);
        // Additive light leaves the colour behind it undimmed. Otherwise alpha gets factors of its
        // own so that coverage adds up: 0.5 over 0.5 gives 0.5 + 0.5 * 0.5 = 0.75, where plain
        // source alpha would give 0.5.
        if (m.blending == Blending::Additive)
            glBlendFunc(GL_SRC_ALPHA, GL_ONE);
        else
            glBlendFuncSeparate(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    } else {
        glDisable(GL_BLEND);
    }

    glBindVertexArray(geo.vao);
    // These constants stand in for absent arrays. They belong to the context and not to the vertex
    // array object, so they are set again for each draw that needs them.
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
        // Sprites are counted here as well, since their quad is drawn as triangles.
        stats.triangles += int(item.count / 3);
    }
    ++stats.drawCalls;
    // Points skip the index list, so a vertex shared by several triangles is drawn once, and the
    // vertex count replaces item.count, which may count indices. For indexed draws GL wants a byte
    // offset: start 6 becomes 24.
    if (geo.indexed && objectKind != ObjectKind::Points)
        glDrawElements(mode, GLsizei(item.count), GL_UNSIGNED_INT,
                       reinterpret_cast<const void*>(std::uintptr_t(item.start) * sizeof(std::uint32_t)));
    else
        glDrawArrays(mode, GLint(item.start),
                     GLsizei(objectKind == ObjectKind::Points ? geometry.vertexCount() : item.count));
}

} // namespace velmora::engine

#pragma once

// Internals shared by the GL renderer's translation units.
#include "engine/gl/gl_programs.h"
#include "engine/gl/gl_renderer.h"
#include "engine/gl/gl_resources.h"
#include "engine/gl/gl_state.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <epoxy/gl.h>
#include <memory>
#include <optional>
#include <vector>

namespace velmora::engine {

inline void setGlEnabled(GLenum cap, bool on)
{
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}

// Everything the renderer keeps on the GPU and about the current frame.
struct GlRenderer::Impl
{
    std::shared_ptr<gl::GlRegistry> registry = std::make_shared<gl::GlRegistry>();
    gl::ProgramCache programs;
    int samples = 4;
    float maxAnisotropy = 1.0f;

    // Scene buffer (multisampled unless samples is 1). Its colour is made
    // only once a frame needs it: a single-sampled frame draws straight into
    // its target's image when it can, with this depth buffer.
    GLuint msaaFbo = 0, msaaColor = 0, msaaDepth = 0;
    int msaaWidth = 0, msaaHeight = 0;
    bool msaaColorStored = false;
    // The target's own colour image with the scene's depth buffer.
    GLuint directFbo = 0;
    GLuint directTexture = 0; // that image when it is a 2D texture of the frame's size, else 0

    // Current frame.
    bool inFrame = false;
    GLuint target = 0;
    GLuint sceneFbo = 0; // where the frame draws: msaaFbo or directFbo
    bool direct = false;
    int width = 0, height = 0;
    std::optional<gl::GlStateSnapshot>
        snapshot; // the caller's state during a frame (no allocation per frame)
    std::uint64_t drawPass = 0;

    // Point-light shadow cube, drawn again only when what it shows changes.
    struct ShadowKey
    {
        std::uint64_t geometry = 0, version = 0;
        std::uint32_t start = 0, count = 0;
        std::array<float, 16> placement{}; // world matrix, or centre and scale of a rotation-invariant shape
        // Same shape, placed alike up to rounding (a spinning sphere's matrix
        // wobbles in its last bits from frame to frame).
        bool sameAs(const ShadowKey& other) const
        {
            if (geometry != other.geometry || version != other.version || start != other.start ||
                count != other.count)
                return false;
            for (std::size_t i = 0; i < placement.size(); ++i) {
                const float a = placement[i], b = other.placement[i];
                if (!(std::abs(a - b) <= 1e-5f * std::max({1.0f, std::abs(a), std::abs(b)})))
                    return false;
            }
            return true;
        }
    };
    std::vector<ShadowKey> shadowKeys, nextShadowKeys;
    std::array<float, 6> shadowView{}; // light position, near, far, map size of the drawn cube
    bool shadowValid = false;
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
    GLuint copySampler = 0; // linear and clamped, whatever the source's own settings

    Geometry spriteQuad;

    // A white image for a lit look that has none, so that lit looks with and
    // without an image share one program (each program costs a compile and,
    // on a software rasteriser, about a megabyte kept). It is set up like the
    // planets' images (sRGB, mipmapped, repeating across): a software
    // rasteriser builds a program again for each kind of texture it samples,
    // and this way the planets' build serves it too.
    Texture whiteImage;
    GLuint white() { return gl::uploadTexture(whiteImage, registry, maxAnisotropy).name; }

    ~Impl()
    {
        spriteQuad.gpu.reset();
        whiteImage.gpu.reset();
        registry->releaseAll();
        programs.clear();
        glDeleteFramebuffers(1, &msaaFbo);
        glDeleteFramebuffers(1, &directFbo);
        glDeleteRenderbuffers(1, &msaaColor);
        glDeleteRenderbuffers(1, &msaaDepth);
        glDeleteFramebuffers(1, &shadowFbo);
        glDeleteTextures(1, &shadowTexture);
        glDeleteFramebuffers(2, blurFbo);
        glDeleteTextures(2, blurTex);
        glDeleteVertexArrays(1, &emptyVao);
        glDeleteSamplers(1, &copySampler);
    }

    // The buffer only grows: views of different sizes share one renderer,
    // and each frame draws into its lower left corner.
    void ensureMsaa(int w, int h, bool withColor)
    {
        const bool grow = !msaaFbo || w > msaaWidth || h > msaaHeight;
        const bool addColor = withColor && !msaaColorStored;
        if (!grow && !addColor)
            return;
        w = std::max(w, msaaWidth);
        h = std::max(h, msaaHeight);
        if (!msaaFbo) {
            glGenFramebuffers(1, &msaaFbo);
            glGenRenderbuffers(1, &msaaColor);
            glGenRenderbuffers(1, &msaaDepth);
        }
        // A sample count of 1 would still ask for a multisampled buffer, which
        // some drivers round up; plain storage is the single-sample buffer.
        auto storage = [this, w, h](GLenum format) {
            if (samples > 1)
                glRenderbufferStorageMultisample(GL_RENDERBUFFER, samples, format, w, h);
            else
                glRenderbufferStorage(GL_RENDERBUFFER, format, w, h);
        };
        if (grow) {
            glBindRenderbuffer(GL_RENDERBUFFER, msaaDepth);
            storage(GL_DEPTH24_STENCIL8);
        }
        if (addColor || (grow && msaaColorStored)) {
            glBindRenderbuffer(GL_RENDERBUFFER, msaaColor);
            storage(GL_RGBA8);
            msaaColorStored = true;
        }
        glBindFramebuffer(GL_FRAMEBUFFER, msaaFbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, msaaDepth);
        if (msaaColorStored) {
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, msaaColor);
            if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE)
                throw std::runtime_error("the scene framebuffer is incomplete");
        }
        msaaWidth = w;
        msaaHeight = h;
    }

    // Puts the colour image of `target` (a 2D texture or a renderbuffer of one
    // sample) beside the scene's depth buffer, so that a single-sampled frame
    // needs no buffer of its own and no copy at its end. False when that
    // cannot be: several samples, the default framebuffer, another kind of image.
    bool attachDirect(GLuint targetFbo)
    {
        if (samples > 1 || targetFbo == 0)
            return false;
        glBindFramebuffer(GL_FRAMEBUFFER, targetFbo);
        GLint type = GL_NONE, name = 0, level = 0;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_TYPE, &type);
        directTexture = 0;
        if (type != GL_TEXTURE && type != GL_RENDERBUFFER)
            return false;
        glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                              GL_FRAMEBUFFER_ATTACHMENT_OBJECT_NAME, &name);
        if (type == GL_TEXTURE) {
            GLint face = 0, layer = 0;
            glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                  GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LEVEL, &level);
            glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                  GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_CUBE_MAP_FACE, &face);
            glGetFramebufferAttachmentParameteriv(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0,
                                                  GL_FRAMEBUFFER_ATTACHMENT_TEXTURE_LAYER, &layer);
            if (face != 0 || layer != 0)
                return false;
        }
        if (!directFbo)
            glGenFramebuffers(1, &directFbo);
        glBindFramebuffer(GL_FRAMEBUFFER, directFbo);
        if (type == GL_TEXTURE)
            glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, GLuint(name), level);
        else
            glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, GLuint(name));
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_RENDERBUFFER, msaaDepth);
        if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) {
            detachDirect();
            return false;
        }
        if (type == GL_TEXTURE && level == 0) {
            // Copied whole at the frame's end: only when the frame covers it.
            GLint w = 0, h = 0;
            glActiveTexture(GL_TEXTURE0);
            glBindTexture(GL_TEXTURE_2D, GLuint(name));
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_WIDTH, &w);
            glGetTexLevelParameteriv(GL_TEXTURE_2D, 0, GL_TEXTURE_HEIGHT, &h);
            if (w == width && h == height)
                directTexture = GLuint(name);
        }
        return true;
    }

    // Lets go of the target's image (the target may delete it at any time).
    void detachDirect()
    {
        glBindFramebuffer(GL_FRAMEBUFFER, directFbo);
        glFramebufferRenderbuffer(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_RENDERBUFFER, 0);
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
        // Depth comparison in the sampler, filtered over the four nearest texels.
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_COMPARE_MODE, GL_COMPARE_REF_TO_TEXTURE);
        glTexParameteri(GL_TEXTURE_CUBE_MAP, GL_TEXTURE_COMPARE_FUNC, GL_LEQUAL);
        shadowSize = size;
        shadowValid = false;
    }

    // Draws `source` (a 2D texture) over the whole of `targetFbo`, filtered,
    // upside down when asked. Changes the program, vertex array, viewport,
    // depth, blend and cull state, and the texture of unit 0.
    void drawCopy(GLuint source, GLuint targetFbo, int w, int h, bool upsideDown)
    {
        if (!copySampler) {
            glGenSamplers(1, &copySampler);
            glSamplerParameteri(copySampler, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
            glSamplerParameteri(copySampler, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
            glSamplerParameteri(copySampler, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
            glSamplerParameteri(copySampler, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
        }
        gl::Program& p = programs.get(gl::ShaderKind::Copy, 0);
        glUseProgram(p.id);
        glUniform1f(p.flipY, upsideDown ? 1.0f : 0.0f);
        glBindFramebuffer(GL_FRAMEBUFFER, targetFbo);
        glViewport(0, 0, w, h);
        glDisable(GL_DEPTH_TEST);
        glDisable(GL_BLEND);
        glDisable(GL_CULL_FACE);
        glBindVertexArray(emptyVao);
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, source);
        glBindSampler(0, copySampler);
        glDrawArrays(GL_TRIANGLES, 0, 3);
        glBindSampler(0, 0);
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

// Draws one render item with the right program and state.
class ItemDrawer
{
public:
    ItemDrawer(GlRenderer::Impl& d, const RenderSettings& settings, const RenderList& list,
               RenderStats& stats, const PerspectiveCamera& camera, int viewportHeight);
    void draw(const RenderItem& item);

private:
    void setSharedUniforms(gl::Program& p);

    GlRenderer::Impl& d;
    const RenderSettings& settings;
    const RenderList& list;
    RenderStats& stats;
    vec3 cameraPos;
    float pointScale;
};

} // namespace velmora::engine

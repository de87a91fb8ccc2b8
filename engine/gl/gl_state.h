#pragma once

#include <epoxy/gl.h>

namespace velmora::engine::gl {

// Snapshot of every piece of GL state the renderer changes; restores it when
// destroyed. The renderer shares its context with the UI toolkit, which
// expects its own bindings and switches back after each frame.
class GlStateSnapshot
{
public:
    GlStateSnapshot();
    ~GlStateSnapshot();
    GlStateSnapshot(const GlStateSnapshot&) = delete;
    GlStateSnapshot& operator=(const GlStateSnapshot&) = delete;

    static constexpr int textureUnits = 6; // units 0..5 are the ones the renderer binds

    // True when the current context has the compatibility profile.
    static bool isCompatibilityProfile();

private:
    GLint m_drawFbo = 0, m_readFbo = 0, m_renderbuffer = 0;
    GLint m_viewport[4] = {};
    GLboolean m_scissorTest = GL_FALSE;
    GLint m_scissorBox[4] = {};
    GLboolean m_blend = GL_FALSE;
    GLint m_blendSrcRgb = 0, m_blendDstRgb = 0, m_blendSrcAlpha = 0, m_blendDstAlpha = 0;
    GLint m_blendEqRgb = 0, m_blendEqAlpha = 0;
    GLboolean m_depthTest = GL_FALSE, m_depthMask = GL_TRUE;
    GLint m_depthFunc = GL_LESS;
    GLboolean m_cullFace = GL_FALSE;
    GLint m_cullMode = GL_BACK, m_frontFace = GL_CCW;
    GLboolean m_colorMask[4] = {GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE};
    GLfloat m_clearColor[4] = {};
    GLfloat m_clearDepth = 1.0f;
    GLboolean m_stencilTest = GL_FALSE;
    GLboolean m_programPointSize = GL_FALSE;
    bool m_compatibility = false; // compatibility profile: point sprites are a switch there
    GLboolean m_pointSprite = GL_FALSE;
    GLboolean m_framebufferSrgb = GL_FALSE;
    GLboolean m_multisample = GL_TRUE;
    GLboolean m_polygonOffsetFill = GL_FALSE;
    GLint m_program = 0, m_vao = 0, m_arrayBuffer = 0;
    GLint m_activeTexture = GL_TEXTURE0;
    GLint m_texture2d[textureUnits] = {};
    GLint m_sampler[textureUnits] = {};
    GLfloat m_currentAttrib[4][4] = {}; // generic values of attributes 1..3 (used when an array is off)
    GLint m_textureCube[textureUnits] = {};
    GLint m_unpackAlignment = 4, m_unpackRowLength = 0, m_packAlignment = 4;
};

// Binds a framebuffer and viewport for a scope, putting the previous ones back.
class ScopedFramebuffer
{
public:
    ScopedFramebuffer(GLuint fbo, int width, int height);
    ~ScopedFramebuffer();
    ScopedFramebuffer(const ScopedFramebuffer&) = delete;
    ScopedFramebuffer& operator=(const ScopedFramebuffer&) = delete;

private:
    GLint m_fbo = 0;
    GLint m_viewport[4] = {};
};

} // namespace velmora::engine::gl

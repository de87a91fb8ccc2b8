/*
 * Saves GL state on construction and puts it back on destruction, so that drawing done in between
 * does not leak into other users of the context. The larger class covers bindings, switches,
 * blend, depth, clear and pixel store settings; the smaller one serves a single change of
 * framebuffer and viewport. Both must be destroyed with the same context current in which they
 * were made. They nest like a stack: an inner scope has to end before the outer one.
 */
#include "engine/gl/gl_state.h"

namespace velmora::engine::gl {

namespace {
void setEnabled(GLenum cap, GLboolean on)
{
    if (on)
        glEnable(cap);
    else
        glDisable(cap);
}
} // namespace

// epoxy_gl_version() gives 10 × major + minor, so OpenGL 3.1 is 31. Profiles came with 3.2 and the
// mask cannot be queried below it; such contexts count as compatibility ones here.
bool GlStateSnapshot::isCompatibilityProfile()
{
    if (epoxy_gl_version() < 32)
        return true;
    GLint mask = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    return (mask & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT) != 0;
}

GlStateSnapshot::GlStateSnapshot()
{
    // Core profiles have no GL_POINT_SPRITE switch, and asking for it there raises
    // GL_INVALID_ENUM, so the profile has to be known first.
    m_compatibility = isCompatibilityProfile();
    if (m_compatibility)
        m_pointSprite = glIsEnabled(GL_POINT_SPRITE);
    // The draw and read targets can hold different framebuffers, so each is saved on its own.
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_drawFbo);
    glGetIntegerv(GL_READ_FRAMEBUFFER_BINDING, &m_readFbo);
    glGetIntegerv(GL_RENDERBUFFER_BINDING, &m_renderbuffer);
    glGetIntegerv(GL_VIEWPORT, m_viewport);
    m_scissorTest = glIsEnabled(GL_SCISSOR_TEST);
    glGetIntegerv(GL_SCISSOR_BOX, m_scissorBox);
    m_blend = glIsEnabled(GL_BLEND);
    glGetIntegerv(GL_BLEND_SRC_RGB, &m_blendSrcRgb);
    glGetIntegerv(GL_BLEND_DST_RGB, &m_blendDstRgb);
    glGetIntegerv(GL_BLEND_SRC_ALPHA, &m_blendSrcAlpha);
    glGetIntegerv(GL_BLEND_DST_ALPHA, &m_blendDstAlpha);
    glGetIntegerv(GL_BLEND_EQUATION_RGB, &m_blendEqRgb);
    glGetIntegerv(GL_BLEND_EQUATION_ALPHA, &m_blendEqAlpha);
    m_depthTest = glIsEnabled(GL_DEPTH_TEST);
    glGetBooleanv(GL_DEPTH_WRITEMASK, &m_depthMask);
    glGetIntegerv(GL_DEPTH_FUNC, &m_depthFunc);
    m_cullFace = glIsEnabled(GL_CULL_FACE);
    glGetIntegerv(GL_CULL_FACE_MODE, &m_cullMode);
    glGetIntegerv(GL_FRONT_FACE, &m_frontFace);
    glGetBooleanv(GL_COLOR_WRITEMASK, m_colorMask);
    glGetFloatv(GL_COLOR_CLEAR_VALUE, m_clearColor);
    glGetFloatv(GL_DEPTH_CLEAR_VALUE, &m_clearDepth);
    m_stencilTest = glIsEnabled(GL_STENCIL_TEST);
    m_programPointSize = glIsEnabled(GL_PROGRAM_POINT_SIZE);
    m_framebufferSrgb = glIsEnabled(GL_FRAMEBUFFER_SRGB);
    m_multisample = glIsEnabled(GL_MULTISAMPLE);
    m_polygonOffsetFill = glIsEnabled(GL_POLYGON_OFFSET_FILL);
    glGetIntegerv(GL_CURRENT_PROGRAM, &m_program);
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &m_vao);
    glGetIntegerv(GL_ARRAY_BUFFER_BINDING, &m_arrayBuffer);
    // Has to be read before the loop, which moves the active unit to reach the bindings of each
    // one.
    glGetIntegerv(GL_ACTIVE_TEXTURE, &m_activeTexture);
    for (int i = 0; i < textureUnits; ++i) {
        glActiveTexture(GLenum(GL_TEXTURE0 + i));
        glGetIntegerv(GL_TEXTURE_BINDING_2D, &m_texture2d[i]);
        glGetIntegerv(GL_TEXTURE_BINDING_CUBE_MAP, &m_textureCube[i]);
        glGetIntegerv(GL_SAMPLER_BINDING, &m_sampler[i]);
        // A toolkit's sampler object would override our textures' own filtering.
        glBindSampler(GLuint(i), 0);
    }
    glActiveTexture(GLenum(m_activeTexture));
    // Attribute 0 has no current value in compatibility profiles; we never set it.
    for (GLuint a = 1; a < 4; ++a)
        glGetVertexAttribfv(a, GL_CURRENT_VERTEX_ATTRIB, m_currentAttrib[a]);
    glGetIntegerv(GL_UNPACK_ALIGNMENT, &m_unpackAlignment);
    glGetIntegerv(GL_UNPACK_ROW_LENGTH, &m_unpackRowLength);
    glGetIntegerv(GL_PACK_ALIGNMENT, &m_packAlignment);
}

GlStateSnapshot::~GlStateSnapshot()
{
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, GLuint(m_drawFbo));
    glBindFramebuffer(GL_READ_FRAMEBUFFER, GLuint(m_readFbo));
    glBindRenderbuffer(GL_RENDERBUFFER, GLuint(m_renderbuffer));
    glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
    setEnabled(GL_SCISSOR_TEST, m_scissorTest);
    // The box is restored even when the test is off, since its owner may enable the test later and
    // expect the old box.
    glScissor(m_scissorBox[0], m_scissorBox[1], m_scissorBox[2], m_scissorBox[3]);
    setEnabled(GL_BLEND, m_blend);
    glBlendFuncSeparate(GLenum(m_blendSrcRgb), GLenum(m_blendDstRgb), GLenum(m_blendSrcAlpha),
                        GLenum(m_blendDstAlpha));
    glBlendEquationSeparate(GLenum(m_blendEqRgb), GLenum(m_blendEqAlpha));
    setEnabled(GL_DEPTH_TEST, m_depthTest);
    glDepthMask(m_depthMask);
    glDepthFunc(GLenum(m_depthFunc));
    setEnabled(GL_CULL_FACE, m_cullFace);
    glCullFace(GLenum(m_cullMode));
    glFrontFace(GLenum(m_frontFace));
    glColorMask(m_colorMask[0], m_colorMask[1], m_colorMask[2], m_colorMask[3]);
    glClearColor(m_clearColor[0], m_clearColor[1], m_clearColor[2], m_clearColor[3]);
    glClearDepth(m_clearDepth);
    setEnabled(GL_STENCIL_TEST, m_stencilTest);
    setEnabled(GL_PROGRAM_POINT_SIZE, m_programPointSize);
    if (m_compatibility)
        setEnabled(GL_POINT_SPRITE, m_pointSprite);
    setEnabled(GL_FRAMEBUFFER_SRGB, m_framebufferSrgb);
    setEnabled(GL_MULTISAMPLE, m_multisample);
    setEnabled(GL_POLYGON_OFFSET_FILL, m_polygonOffsetFill);
    glUseProgram(GLuint(m_program));
    // The element buffer needs no field of its own, because its binding travels with the vertex
    // array. GL_ARRAY_BUFFER is context state and is restored separately.
    glBindVertexArray(GLuint(m_vao));
    glBindBuffer(GL_ARRAY_BUFFER, GLuint(m_arrayBuffer));
    for (int i = 0; i < textureUnits; ++i) {
        glActiveTexture(GLenum(GL_TEXTURE0 + i));
        glBindTexture(GL_TEXTURE_2D, GLuint(m_texture2d[i]));
        glBindTexture(GL_TEXTURE_CUBE_MAP, GLuint(m_textureCube[i]));
        glBindSampler(GLuint(i), GLuint(m_sampler[i]));
    }
    // Current attribute values are context state too, so rebinding m_vao does not bring them back.
    // Entry 0 of m_currentAttrib is left out, as in the constructor.
    for (GLuint a = 1; a < 4; ++a)
        glVertexAttrib4fv(a, m_currentAttrib[a]);
    // Comes after the loop, which leaves the last unit active.
    glActiveTexture(GLenum(m_activeTexture));
    glPixelStorei(GL_UNPACK_ALIGNMENT, m_unpackAlignment);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, m_unpackRowLength);
    glPixelStorei(GL_PACK_ALIGNMENT, m_packAlignment);
}

// The viewport is context state that binding a framebuffer leaves alone, so it is saved and set
// along with the binding. The new one covers width × height from the lower left corner.
ScopedFramebuffer::ScopedFramebuffer(GLuint fbo, int width, int height)
{
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &m_fbo);
    glGetIntegerv(GL_VIEWPORT, m_viewport);
    glBindFramebuffer(GL_FRAMEBUFFER, fbo);
    glViewport(0, 0, width, height);
}

ScopedFramebuffer::~ScopedFramebuffer()
{
    glBindFramebuffer(GL_FRAMEBUFFER, GLuint(m_fbo));
    glViewport(m_viewport[0], m_viewport[1], m_viewport[2], m_viewport[3]);
}

} // namespace velmora::engine::gl

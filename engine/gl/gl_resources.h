#pragma once

#include "engine/geometry.h"
#include "engine/texture.h"

#include <epoxy/gl.h>
#include <memory>
#include <unordered_set>
#include <vector>

namespace velmora::engine::gl {

class GlObject;

// Keeps track of the GL names owned by one renderer. Resources destroyed
// while no context is current queue their names here; the renderer deletes
// them at the start of its next frame. When the renderer goes first it
// deletes every live object and the stragglers become inert.
class GlRegistry
{
public:
    void retire(std::vector<GLuint> buffers, std::vector<GLuint> vertexArrays, std::vector<GLuint> textures);
    void flush();      // context must be current
    void releaseAll(); // context must be current; detaches every live object
    bool alive() const { return m_alive; }

    std::unordered_set<GlObject*> live;
    // Small textures (up to 512 texels a side) get their smaller levels
    // computed here instead of by glGenerateMipmap: on a software rasterizer
    // the driver renders them, compiling its copy shaders on first use
    // (about 0.1 s on llvmpipe), which the map's first frame would wait for.
    bool mipmapsOnCpu = false;

private:
    std::vector<GLuint> m_buffers, m_vertexArrays, m_textures;
    bool m_alive = true;
};

// Base of the backend data kept on engine objects.
class GlObject : public GpuResource
{
public:
    explicit GlObject(std::shared_ptr<GlRegistry> registry);
    ~GlObject() override;
    const GlRegistry* registry() const { return m_registry.get(); }
    // Hands the names over for deletion and forgets them.
    virtual void release() = 0;

protected:
    std::shared_ptr<GlRegistry> m_registry;
};

// Vertex array and buffers of one geometry.
class GlGeometry : public GlObject
{
public:
    using GlObject::GlObject;
    ~GlGeometry() override { release(); }
    void release() override;

    GLuint vao = 0;
    GLuint buffers[5] = {}; // positions, normals, uvs, colours, indices
    std::uint64_t version = 0;
    bool indexed = false;
    bool hasNormals = false, hasUvs = false, hasColors = false;
};

// One texture object.
class GlTexture : public GlObject
{
public:
    using GlObject::GlObject;
    ~GlTexture() override { release(); }
    void release() override;

    GLuint name = 0;
    std::uint64_t version = 0;
    bool hasImage = false;
};

// Vertex attribute locations shared by every program.
enum AttributeLocation : GLuint { PositionLoc = 0, NormalLoc = 1, UvLoc = 2, ColorLoc = 3 };

// Uploads (or re-uploads after markChanged) and returns the GL copy.
GlGeometry& uploadGeometry(const Geometry& geometry, const std::shared_ptr<GlRegistry>& registry);
// The next smaller mipmap level of an RGBA8 image (rows packed, width and
// height at least 1): half each side, rounded down, never below 1.
std::vector<std::uint8_t> halveImage(const std::uint8_t* rgba, int width, int height, bool srgb);

// Same as uploadGeometry for a texture; the result has hasImage false while the texture has no pixels yet.
GlTexture& uploadTexture(const Texture& texture, const std::shared_ptr<GlRegistry>& registry,
                         float maxAnisotropy);

} // namespace velmora::engine::gl

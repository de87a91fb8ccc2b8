/*
 * Turns engine geometries and textures into GL objects and deletes those objects again when a
 * context is current. An upload function looks at the backend object kept on the resource, makes a
 * new one if that belongs to another registry, and returns early if its stored version still
 * equals the resource's. Releasing an object only queues its GL names in the shared registry;
 * flush() deletes them later. Uploads and flush() need the renderer's context current, while
 * destroying a resource does not.
 */
#include "engine/gl/gl_resources.h"

#include "engine/color.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace velmora::engine::gl {

// Only queues the names and makes no GL call, so a destructor can get here with no context
// current. Once releaseAll() has run, names are dropped instead of queued.
void GlRegistry::retire(std::vector<GLuint> buffers, std::vector<GLuint> vertexArrays,
                        std::vector<GLuint> textures)
{
    if (!m_alive)
        return;
    m_buffers.insert(m_buffers.end(), buffers.begin(), buffers.end());
    m_vertexArrays.insert(m_vertexArrays.end(), vertexArrays.begin(), vertexArrays.end());
    m_textures.insert(m_textures.end(), textures.begin(), textures.end());
}

void GlRegistry::flush()
{
    if (!m_buffers.empty())
        glDeleteBuffers(GLsizei(m_buffers.size()), m_buffers.data());
    if (!m_vertexArrays.empty())
        glDeleteVertexArrays(GLsizei(m_vertexArrays.size()), m_vertexArrays.data());
    if (!m_textures.empty())
        glDeleteTextures(GLsizei(m_textures.size()), m_textures.data());
    // The lists must be emptied after the deletion: GL may hand the same names out again, and a
    // second flush() would then delete somebody else's objects.
    m_buffers.clear();
    m_vertexArrays.clear();
    m_textures.clear();
}

void GlRegistry::releaseAll()
{
    const std::vector<GlObject*> objects(live.begin(), live.end());
    for (GlObject* o : objects)
        o->release();
    flush();
    // The flag drops last, because release() queues its names through retire(), which ignores them
    // as soon as m_alive is false.
    m_alive = false;
}

// Registers the object so that releaseAll() can reach it. The shared pointer keeps the registry in
// memory until its last object is gone, so the destructor can still erase itself from live after
// releaseAll().
GlObject::GlObject(std::shared_ptr<GlRegistry> registry) : m_registry(std::move(registry))
{
    m_registry->live.insert(this);
}

GlObject::~GlObject()
{
    m_registry->live.erase(this);
}

// A second call finds only zeros and queues nothing, which matters because the destructor calls
// this again after releaseAll(). Zeroing vao also makes the next uploadGeometry() fill everything
// anew.
void GlGeometry::release()
{
    std::vector<GLuint> names;
    for (GLuint& b : buffers) {
        if (b)
            names.push_back(b);
        b = 0;
    }
    m_registry->retire(std::move(names), vao ? std::vector<GLuint>{vao} : std::vector<GLuint>{}, {});
    vao = 0;
    version = 0;
}

void GlTexture::release()
{
    if (name)
        m_registry->retire({}, {}, {name});
    name = 0;
    version = 0;
}

namespace {

// Creates the buffer on first use and replaces its whole store afterwards, so new data may have
// another size under the same name. The buffer stays bound to target, which the attribute setup
// after each call relies on.
template <typename T> void fillBuffer(GLuint& buffer, GLenum target, const std::vector<T>& data)
{
    if (!buffer)
        glGenBuffers(1, &buffer);
    glBindBuffer(target, buffer);
    glBufferData(target, GLsizeiptr(data.size() * sizeof(T)), data.data(), GL_STATIC_DRAW);
}

GLint wrapMode(Wrap w)
{
    switch (w) {
    case Wrap::Repeat:
        return GL_REPEAT;
    case Wrap::MirroredRepeat:
        return GL_MIRRORED_REPEAT;
    case Wrap::ClampToEdge:
        break;
    }
    return GL_CLAMP_TO_EDGE;
}

} // namespace

GlGeometry& uploadGeometry(const Geometry& geometry, const std::shared_ptr<GlRegistry>& registry)
{
    auto* gl = dynamic_cast<GlGeometry*>(geometry.gpu.get());
    // A null or foreign object is replaced. Comparing addresses is enough, because the object's
    // shared pointer keeps its registry alive and no newer registry can take that address.
    if (!gl || gl->registry() != registry.get()) {
        geometry.gpu = std::make_unique<GlGeometry>(registry);
        gl = static_cast<GlGeometry*>(geometry.gpu.get());
    }
    // The vao test catches an object emptied by release(): even if its version of 0 matched, there
    // would be nothing to draw.
    if (gl->version == geometry.version() && gl->vao)
        return *gl;
    if (!gl->vao)
        glGenVertexArrays(1, &gl->vao);
    glBindVertexArray(gl->vao);
    const std::size_t n = geometry.positions.size();
    fillBuffer(gl->buffers[0], GL_ARRAY_BUFFER, geometry.positions);
    glEnableVertexAttribArray(PositionLoc);
    // The call records the buffer bound to GL_ARRAY_BUFFER at this moment, so fillBuffer() has to
    // come before it for each attribute.
    glVertexAttribPointer(PositionLoc, 3, GL_FLOAT, GL_FALSE, 0, nullptr);

    // An array counts only if it has one entry per position: with 100 positions and 99 normals, a
    // draw would fetch past the buffer's end. The attribute is then switched off explicitly,
    // because this vertex array may still have it enabled from an earlier upload.
    gl->hasNormals = geometry.normals.size() == n;
    if (gl->hasNormals) {
        fillBuffer(gl->buffers[1], GL_ARRAY_BUFFER, geometry.normals);
        glEnableVertexAttribArray(NormalLoc);
        glVertexAttribPointer(NormalLoc, 3, GL_FLOAT, GL_FALSE, 0, nullptr);
    } else {
        glDisableVertexAttribArray(NormalLoc);
    }
    gl->hasUvs = geometry.uvs.size() == n;
    if (gl->hasUvs) {
        fillBuffer(gl->buffers[2], GL_ARRAY_BUFFER, geometry.uvs);
        glEnableVertexAttribArray(UvLoc);
        glVertexAttribPointer(UvLoc, 2, GL_FLOAT, GL_FALSE, 0, nullptr);
    } else {
        glDisableVertexAttribArray(UvLoc);
    }
    gl->hasColors = geometry.colors.size() == n;
    if (gl->hasColors) {
        fillBuffer(gl->buffers[3], GL_ARRAY_BUFFER, geometry.colors);
        glEnableVertexAttribArray(ColorLoc);
        glVertexAttribPointer(ColorLoc, 4, GL_FLOAT, GL_FALSE, 0, nullptr);
    } else {
        glDisableVertexAttribArray(ColorLoc);
    }
    gl->indexed = !geometry.indices.empty();
    // The element buffer binding is part of the vertex array's state, so it must be made before
    // the vertex array is unbound.
    if (gl->indexed)
        fillBuffer(gl->buffers[4], GL_ELEMENT_ARRAY_BUFFER, geometry.indices);
    glBindVertexArray(0);
    gl->version = geometry.version();
    return *gl;
}

// The next smaller level of an RGBA8 image (w × h, rows packed): each texel
// the mean of the 2 × 2 (at an odd edge, 2 × 3 or 3 × 3) texels it covers,
// colour averaged as light (decoded from sRGB first when the image is sRGB),
// alpha as is.
std::vector<std::uint8_t> halveImage(const std::uint8_t* src, int w, int h, bool srgb)
{
    // One entry per 8-bit value, built on the first call, so the inner loop looks values up
    // instead of converting each texel.
    static const std::array<float, 256> toLinear = [] {
        std::array<float, 256> t{};
        for (int i = 0; i < 256; ++i)
            t[std::size_t(i)] = srgbToLinear(float(i) / 255.0f);
        return t;
    }();
    // Linear to 8-bit sRGB through a fine table (12 bits of linear).
    static const std::array<std::uint8_t, 4096> toSrgb = [] {
        std::array<std::uint8_t, 4096> t{};
        for (int i = 0; i < 4096; ++i)
            t[std::size_t(i)] = std::uint8_t(std::lround(linearToSrgb(float(i) / 4095.0f) * 255.0f));
        return t;
    }();
    const int nw = std::max(1, w / 2), nh = std::max(1, h / 2);
    std::vector<std::uint8_t> out(std::size_t(nw) * std::size_t(nh) * 4);
    for (int y = 0; y < nh; ++y) {
        // An odd last row or column folds into the last texel of the level.
        const int y0 = std::min(2 * y, h - 1);
        const int y1 = (y + 1 == nh) ? h - 1 : std::min(2 * y + 1, h - 1);
        for (int x = 0; x < nw; ++x) {
            const int x0 = std::min(2 * x, w - 1);
            // With w = 5 the level is 2 wide: texel 0 covers source columns 0 and 1, texel 1
            // covers 2 to 4. With w = 1 both ends are column 0.
            const int x1 = (x + 1 == nw) ? w - 1 : std::min(2 * x + 1, w - 1);
            float sum[4] = {0.0f, 0.0f, 0.0f, 0.0f};
            int count = 0;
            for (int sy = y0; sy <= y1; ++sy) {
                for (int sx = x0; sx <= x1; ++sx) {
                    const std::uint8_t* p = src + (std::size_t(sy) * std::size_t(w) + std::size_t(sx)) * 4;
                    for (int c = 0; c < 3; ++c)
                        sum[c] += srgb ? toLinear[p[c]] : float(p[c]) / 255.0f;
                    sum[3] += float(p[3]) / 255.0f;
                    ++count;
                }
            }
            std::uint8_t* q = out.data() + (std::size_t(y) * std::size_t(nw) + std::size_t(x)) * 4;
            for (int c = 0; c < 4; ++c) {
                // Rounding in the sum could push the mean just above 1; the clamp keeps the table
                // index within 0 to 4095. Two black and two white texels give 0.5, stored as 128
                // in a linear image but as about 188 in an sRGB one.
                const float mean = std::clamp(sum[c] / float(count), 0.0f, 1.0f);
                q[c] = (srgb && c < 3) ? toSrgb[std::size_t(std::lround(mean * 4095.0f))]
                                       : std::uint8_t(std::lround(mean * 255.0f));
            }
        }
    }
    return out;
}

GlTexture& uploadTexture(const Texture& texture, const std::shared_ptr<GlRegistry>& registry,
                         float maxAnisotropy)
{
    auto* gl = dynamic_cast<GlTexture*>(texture.gpu.get());
    if (!gl || gl->registry() != registry.get()) {
        texture.gpu = std::make_unique<GlTexture>(registry);
        gl = static_cast<GlTexture*>(texture.gpu.get());
    }
    // A texture that has an image but no GL name goes on even at an equal version. One without an
    // image returns here until its version changes.
    if (gl->version == texture.version() && (gl->name || !texture.hasImage()))
        return *gl;
    gl->version = texture.version();
    gl->hasImage = texture.hasImage() && !texture.pixels().empty();
    if (!gl->hasImage) {
        // Pixels already dropped after an earlier upload: keep what the GPU has.
        gl->hasImage = gl->name != 0 && texture.hasImage();
        return *gl;
    }
    if (!gl->name)
        glGenTextures(1, &gl->name);
    glActiveTexture(GL_TEXTURE0);
    glBindTexture(GL_TEXTURE_2D, gl->name);
    const int w = texture.width(), h = texture.height();
    const std::uint8_t* data = texture.pixels().data();
    std::vector<std::uint8_t> flipped;
    if (texture.flipY) {
        // Image rows come top first; GL's first row is v = 0, the bottom.
        flipped.resize(texture.pixels().size());
        const std::size_t row = std::size_t(w) * 4;
        // Row y goes to row h - 1 - y: of three rows, row 0 lands in row 2 and row 1 stays.
        for (int y = 0; y < h; ++y)
            std::memcpy(flipped.data() + row * std::size_t(h - 1 - y), data + row * std::size_t(y), row);
        data = flipped.data();
    }
    // Pixel store settings belong to the context, so a row length left by other code would shear
    // the image. Zero means that rows are exactly w texels long.
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    const GLint internal = texture.colorSpace == ColorSpace::Srgb ? GL_SRGB8_ALPHA8 : GL_RGBA8;
    glTexImage2D(GL_TEXTURE_2D, 0, internal, w, h, 0, GL_RGBA, GL_UNSIGNED_BYTE, data);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, wrapMode(texture.wrapS));
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, wrapMode(texture.wrapT));
    const bool mips = texture.generateMipmaps;
    // Up to 512 texels a side the levels cost a few milliseconds here; a
    // larger image would hold the frame longer than the driver's pass.
    if (mips && registry->mipmapsOnCpu && std::max(w, h) <= 512) {
        std::vector<std::uint8_t> level;
        const std::uint8_t* above = data; // the level the next one is made from
        int lw = w, lh = h;
        for (GLint index = 1; lw > 1 || lh > 1; ++index) {
            level = halveImage(above, lw, lh, texture.colorSpace == ColorSpace::Srgb);
            // level now owns new storage, so above must be pointed at it again before the next
            // round. The sizes shrink by the same rule as in halveImage(): 5 × 3 gives 2 × 1, then
            // 1 × 1, where the chain is complete.
            above = level.data();
            lw = std::max(1, lw / 2);
            lh = std::max(1, lh / 2);
            glTexImage2D(GL_TEXTURE_2D, index, internal, lw, lh, 0, GL_RGBA, GL_UNSIGNED_BYTE, level.data());
        }
    } else if (mips) {
        glGenerateMipmap(GL_TEXTURE_2D);
    }
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, texture.linearFilter ? GL_LINEAR : GL_NEAREST);
    // GL's default minifying filter expects mipmaps, and a texture with level 0 alone would be
    // incomplete under it, so the filter has to follow mips.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER,
                    texture.linearFilter ? (mips ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR)
                                         : (mips ? GL_NEAREST_MIPMAP_NEAREST : GL_NEAREST));
    // The test also keeps the clamp's bounds in order. A texture asking for 8 under a maximum of 4
    // gets 4.
    if (maxAnisotropy > 1.0f)
        glTexParameterf(GL_TEXTURE_2D, GL_TEXTURE_MAX_ANISOTROPY_EXT,
                        std::clamp(texture.anisotropy, 1.0f, maxAnisotropy));
    // Must stay after the last use of data, which points into these pixels when no flip was made.
    // Later calls then find an image without pixels and keep the GL copy.
    if (!texture.keepPixelsAfterUpload)
        const_cast<Texture&>(texture).releasePixels();
    return *gl;
}

} // namespace velmora::engine::gl

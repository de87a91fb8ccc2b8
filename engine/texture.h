#pragma once

#include "engine/gpu_resource.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::engine {

// How the texel values are to be read: colour images are sRGB and decoded to
// linear when sampled; data images (normals, roughness) are linear.
enum class ColorSpace { Linear, Srgb };
enum class Wrap { Repeat, ClampToEdge, MirroredRepeat };

// Memory order of caller pixels handed to setPixels.
enum class PixelLayout {
    Rgba8,              // R, G, B, A bytes, straight alpha
    Bgra8Premultiplied, // B, G, R, A bytes with colour premultiplied by alpha (2D canvases)
};

// An image texture. Pixels are kept on the CPU as RGBA8 with straight alpha,
// rows from the top of the image; the backend uploads them when the version
// changes. With flipY the top row lands at v = 1 (the usual UV convention of
// built geometry); glTF textures use flipY = false.
class Texture
{
public:
    Texture();
    ~Texture();
    Texture(const Texture&) = delete;
    Texture& operator=(const Texture&) = delete;

    ColorSpace colorSpace = ColorSpace::Linear;
    float anisotropy = 1.0f; // clamped by the backend to what the GPU allows
    Wrap wrapS = Wrap::ClampToEdge;
    Wrap wrapT = Wrap::ClampToEdge;
    bool generateMipmaps = true;
    bool linearFilter = true; // false: nearest
    bool flipY = true;

    // Replaces the image; stride 0 means tightly packed rows.
    void setPixels(int width, int height, const std::uint8_t* data, PixelLayout layout = PixelLayout::Rgba8,
                   int strideBytes = 0);
    int width() const { return m_width; }
    int height() const { return m_height; }
    bool hasImage() const { return m_width > 0 && m_height > 0; }
    const std::vector<std::uint8_t>& pixels() const { return m_pixels; }
    // Lets a texture drop its CPU copy once uploaded (large planet images).
    bool keepPixelsAfterUpload = true;
    void releasePixels();

    std::uint64_t id() const { return m_id; }
    std::uint64_t version() const { return m_version; }
    // Marks sampling settings or pixels as changed so the backend re-applies them.
    void markChanged() { ++m_version; }

    mutable std::unique_ptr<GpuResource> gpu;

private:
    std::uint64_t m_id;
    std::uint64_t m_version = 0;
    int m_width = 0;
    int m_height = 0;
    std::vector<std::uint8_t> m_pixels;
};

using TexturePtr = std::shared_ptr<Texture>;

} // namespace velmora::engine

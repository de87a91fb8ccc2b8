/*
 * Stores an image on the CPU as tightly packed, straight-alpha RGBA8, converting whatever layout
 * and stride the caller has. Each setPixels call ends by raising the version, which tells a
 * backend to upload again.
 */
#include "engine/texture.h"

#include <atomic>
#include <cstring>

namespace velmora::engine {

namespace {
std::atomic<std::uint64_t> nextTextureId{1};
}

Texture::Texture() : m_id(nextTextureId++)
{}

Texture::~Texture() = default;

void Texture::setPixels(int width, int height, const std::uint8_t* data, PixelLayout layout, int strideBytes)
{
    // Unusable input empties the texture, and still counts as a change.
    if (width <= 0 || height <= 0 || !data) {
        m_width = m_height = 0;
        m_pixels.clear();
        markChanged();
        return;
    }
    const std::size_t rowBytes = std::size_t(width) * 4;
    const std::size_t stride = strideBytes > 0 ? std::size_t(strideBytes) : rowBytes;
    m_width = width;
    m_height = height;
    m_pixels.resize(rowBytes * std::size_t(height));
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* src = data + stride * std::size_t(y);
        std::uint8_t* dst = m_pixels.data() + rowBytes * std::size_t(y);
        if (layout == PixelLayout::Rgba8) {
            std::memcpy(dst, src, rowBytes);
            continue;
        }
        for (int x = 0; x < width; ++x) {
            const std::uint8_t b = src[4 * x], g = src[4 * x + 1], r = src[4 * x + 2], a = src[4 * x + 3];
            // Undo the premultiplication so blending and filtering see straight alpha.
            auto un = [a](std::uint8_t c) {
                // Rounds to nearest: colour 64 at alpha 128 gives (16320 + 64) / 128 = 128. The
                // cap handles colour above alpha, and zero alpha would divide by zero.
                return a == 0 ? std::uint8_t(0) : std::uint8_t(std::min(255, (c * 255 + a / 2) / a));
            };
            dst[4 * x] = un(r);
            dst[4 * x + 1] = un(g);
            dst[4 * x + 2] = un(b);
            dst[4 * x + 3] = a;
        }
    }
    markChanged();
}

void Texture::releasePixels()
{
    // Clearing alone would keep the capacity. Size and version stay, so hasImage() remains true.
    m_pixels.clear();
    m_pixels.shrink_to_fit();
}

} // namespace velmora::engine

#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::engine {

// An 8-bit RGBA image, rows from the top.
struct RgbaImage
{
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> pixels;

    bool isNull() const { return width <= 0 || height <= 0; }
};

// Decodes PNG or JPEG bytes; a null image when they cannot be read.
RgbaImage decodeImage(const std::uint8_t* data, std::size_t size);
// PNG bytes of an image; empty on failure.
std::vector<std::uint8_t> encodePng(const RgbaImage& image);
// Files, for tests and tools.
RgbaImage readPng(const std::string& path);
bool writePng(const std::string& path, const RgbaImage& image);

} // namespace velmora::engine

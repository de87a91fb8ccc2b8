/*
 * Converts between PNG or JPEG bytes and RGBA pixels in memory, with stb doing the codec work. The
 * file functions wrap the in-memory pair and so share its checks. Failure comes back as a null
 * image, an empty vector or false.
 */
#include "engine/image_io.h"

#include <fstream>
#include <iterator>

#if defined(__GNUC__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#endif
#define STB_IMAGE_IMPLEMENTATION
#define STB_IMAGE_WRITE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#include <stb_image.h>
#include <stb_image_write.h>
#if defined(__GNUC__)
#pragma GCC diagnostic pop
#endif

namespace velmora::engine {

RgbaImage decodeImage(const std::uint8_t* data, std::size_t size)
{
    RgbaImage image;
    // stb takes the length as an int, so a larger size would not survive the cast below.
    if (!data || size == 0 || size > std::size_t(INT32_MAX))
        return image;
    int w = 0, h = 0, comp = 0;
    // Requesting 4 channels makes stb expand grey or RGB input, so a 2x3 image yields 24 bytes
    // whatever comp reports.
    stbi_uc* pixels = stbi_load_from_memory(data, int(size), &w, &h, &comp, 4);
    if (!pixels)
        return image;
    image.width = w;
    image.height = h;
    image.pixels.assign(pixels, pixels + std::size_t(w) * std::size_t(h) * 4);
    stbi_image_free(pixels);
    return image;
}

std::vector<std::uint8_t> encodePng(const RgbaImage& image)
{
    std::vector<std::uint8_t> out;
    // The encoder reads width * height * 4 bytes, so a shorter buffer would be overrun.
    if (image.isNull() || image.pixels.size() < std::size_t(image.width) * std::size_t(image.height) * 4)
        return out;
    stbi_write_png_to_func(
        [](void* context, void* data, int size) {
            auto* bytes = static_cast<std::vector<std::uint8_t>*>(context);
            const auto* p = static_cast<const std::uint8_t*>(data);
            bytes->insert(bytes->end(), p, p + size);
        },
        &out, image.width, image.height, 4, image.pixels.data(), image.width * 4);
    return out;
}

RgbaImage readPng(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return {};
    // The extra parentheses stop this from parsing as a function declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    return decodeImage(bytes.data(), bytes.size());
}

bool writePng(const std::string& path, const RgbaImage& image)
{
    const std::vector<std::uint8_t> bytes = encodePng(image);
    // Checked before opening, so a failed encode leaves an existing file untouched.
    if (bytes.empty())
        return false;
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return bool(out);
}

} // namespace velmora::engine

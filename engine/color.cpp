/*
 * Converts colours between packed sRGB hex and linear floats: the hex readers end in fromSrgb, and
 * toHex goes back.
 */
#include "engine/color.h"

#include <algorithm>
#include <cmath>

namespace velmora::engine {

float srgbToLinear(float c)
{
    // The constants invert those of linearToSrgb: 1/12.92, 1/1.055 and 0.055/1.055.
    return c < 0.04045f ? c * 0.0773993808f : std::pow(c * 0.9478672986f + 0.0521327014f, 2.4f);
}

float linearToSrgb(float c)
{
    return c < 0.0031308f ? c * 12.92f : 1.055f * std::pow(c, 0.41666f) - 0.055f;
}

Color Color::fromHex(std::uint32_t rgb)
{
    return fromSrgb(float((rgb >> 16) & 0xff) / 255.0f, float((rgb >> 8) & 0xff) / 255.0f,
                    float(rgb & 0xff) / 255.0f);
}

Color Color::fromHexString(std::string_view text)
{
    if (!text.empty() && text.front() == '#')
        text.remove_prefix(1);
    if (text.size() != 6)
        return {0.0f, 0.0f, 0.0f};
    std::uint32_t value = 0;
    for (char ch : text) {
        int digit = -1;
        if (ch >= '0' && ch <= '9')
            digit = ch - '0';
        else if (ch >= 'a' && ch <= 'f')
            digit = ch - 'a' + 10;
        else if (ch >= 'A' && ch <= 'F')
            digit = ch - 'A' + 10;
        if (digit < 0)
            return {0.0f, 0.0f, 0.0f};
        // "FF8000" grows through 0xF, 0xFF and 0xFF8 to 0xFF8000; six digits cannot overflow the
        // 32 bits.
        value = value * 16 + std::uint32_t(digit);
    }
    return fromHex(value);
}

Color Color::fromSrgb(float red, float green, float blue)
{
    return {srgbToLinear(red), srgbToLinear(green), srgbToLinear(blue)};
}

std::uint32_t Color::toHex() const
{
    auto channel = [](float c) {
        // Without the clamp, linear values above 1 would exceed 255 and spill into the
        // neighbouring channel's bits.
        const float s = linearToSrgb(std::clamp(c, 0.0f, 1.0f));
        return std::uint32_t(std::lround(s * 255.0f));
    };
    return (channel(r) << 16) | (channel(g) << 8) | channel(b);
}

} // namespace velmora::engine

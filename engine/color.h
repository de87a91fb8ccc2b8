#pragma once

#include "engine/math.h"

#include <cstdint>
#include <string_view>

namespace velmora::engine {

// sRGB transfer function, per channel.
float srgbToLinear(float c);
float linearToSrgb(float c);

// A colour in linear light. Hex colours are sRGB and converted on the way in,
// so shading happens in linear space.
struct Color
{
    float r = 1.0f, g = 1.0f, b = 1.0f;

    constexpr Color() = default;
    constexpr Color(float red, float green, float blue) : r(red), g(green), b(blue) {}

    // 0xRRGGBB in sRGB.
    static Color fromHex(std::uint32_t rgb);
    // "#RRGGBB" or "RRGGBB" in sRGB; black when it does not parse.
    static Color fromHexString(std::string_view text);
    // sRGB channels in [0, 1].
    static Color fromSrgb(float red, float green, float blue);

    vec3 toVec3() const { return {r, g, b}; }
    std::uint32_t toHex() const;
    bool operator==(const Color&) const = default;
};

} // namespace velmora::engine

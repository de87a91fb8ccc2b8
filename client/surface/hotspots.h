#pragma once

#include "engine/math.h"
#include "engine/object3d.h"
#include "engine/texture.h"
#include "planet_looks.h"
#include "shared_state.h"
#include "surface_objects.h"

#include <QHash>
#include <QImage>
#include <QList>
#include <QString>
#include <QStringView>
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace velmora::surface {

// The one resource type that accepts a mining building.
inline constexpr QLatin1StringView metalOreType{"metal_ore"};

// Which of the two badge looks a planet gets: light badges (dark rings, normal
// blending) stand out on bright planets, dark ones (glowing, additive) on dark planets.
enum class HotspotVariant { Dark, Light };

// Light badges from a planet luminance of 0.58 up.
HotspotVariant hotspotVariant(double luminance);

// A hotspot colour of one resource type, 0xRRGGBB in sRGB.
struct HotspotColor
{
    std::string_view resourceType;
    std::uint32_t rgb;
};

// Resource types with their own hotspot colour; every other type is white.
inline constexpr std::array<HotspotColor, 2> HotspotColors{{
    {"ore", 0xFCD34D},
    {"metal", 0xE2E8F0},
}};

// The glyph drawn in the middle of a resource's badge.
struct ResourceGlyph
{
    std::string_view resourceType;
    std::u32string_view codePoints;
};

// Resource types with a glyph; every other type shows the first two letters of its name.
inline constexpr std::array<ResourceGlyph, 8> ResourceGlyphs{{
    {"grain", U"\U0001F33E"},
    {"water", U"\U0001F4A7"},
    {"ore", U"\u26CF\uFE0F"},
    {"metal", U"\u2699\uFE0F"},
    {"energy", U"\u26A1"},
    {"fuel", U"\U0001F6E2"},
    {"food", U"\U0001F33F"},
    {"components", U"\U0001F529"},
}};

// The hotspot colour of a resource type (white when it has none).
std::uint32_t hotspotColor(QStringView resourceType);

// The colour painted into light badges: each sRGB channel darkened to 34 % of
// its linear light, so a bright planet does not wash the badge out.
std::uint32_t lightVariantColor(std::uint32_t rgb);

// What a badge shows in its middle: the type's glyph, or its first two letters upper-cased.
QString hotspotGlyphText(QStringView resourceType);

// Cache key of a badge image: "<type>:<colour in lower-case hex, no leading zeros>:<light|dark>".
QString hotspotTextureKey(QStringView resourceType, std::uint32_t rgb, HotspotVariant variant);

// A badge image and the texture made from it.
struct HotspotImage
{
    QImage image;               // 128 × 128, premultiplied ARGB
    engine::TexturePtr texture; // sRGB, shared by every sprite that shows this badge
};

// Badge images, painted once per (type, colour, variant) and kept for the run:
// every planet and every rebuild shares them.
class HotspotTextures
{
public:
    // Side of a badge image in pixels.
    static constexpr int imageSize = 128;

    // The badge of `resourceType` in colour `rgb` (0xRRGGBB), painted on first use.
    HotspotImage makeHotspotTexture(const QString& resourceType, std::uint32_t rgb, HotspotVariant variant);

    // How many badge images have been painted so far (each key once).
    int paintedCount() const { return m_paintedCount; }
    // How many badges the cache holds.
    int size() const { return static_cast<int>(m_images.size()); }

private:
    QHash<QString, HotspotImage> m_images; // by hotspotTextureKey
    int m_paintedCount = 0;
};

// Adds one camera-facing badge per hotspot of `planet`'s resources to `scene`
// and appends them to `objects.resourceHotspots` and `objects.hotspotStates`
// (the caller clears both first). The layout depends only on the planet record,
// its centre and its radius, so every run and every rebuild puts the same keys
// in the same places.
void generateHotspots(engine::Object3D& scene, const world::PlanetObject& planet, HotspotVariant variant,
                      double luminance, SurfaceObjects& objects, HotspotTextures& textures);

// The key of the `metal_ore` hotspot nearest to a mining building, by surface
// angles with θ wrapping at 0/2π; the earlier hotspot wins a tie. None when the
// facility is not a mining building, has no position, or the planet has no
// keyed `metal_ore` hotspot.
std::optional<QString> nearestMetalOreHotspot(const engine::vec3& centre, const Facility& facility,
                                              const std::vector<HotspotState>& hotspotStates);

// Lets every mining building of `facilities` take its nearest `metal_ore`
// hotspot: records the key (and which building took it) in `surface` and hides
// the badge. Two buildings may take the same hotspot.
void consumeHotspots(const engine::vec3& centre, const QList<Facility>& facilities, SurfaceObjects& objects,
                     SurfaceState& surface);

// Per-frame look of the badges: hidden when taken, dimmed while the mining
// tool looks for another type, otherwise brighter, larger and additive on the
// night side and solid on the lit side of bright planets. Nothing happens
// without a planet or a star light. Returns how many materials changed image
// or blending (the only changes that reach beyond plain values).
int updateHotspotShading(const world::PlanetObject* planet, const std::optional<engine::vec3>& starPosition,
                         SurfaceObjects& objects, const SurfaceState& surface);

} // namespace velmora::surface

#pragma once

#include "engine/color.h"
#include "engine/math.h"
#include "engine/texture.h"

#include <cstdint>
#include <memory>
#include <string>

namespace velmora::engine {

enum class MaterialKind { Standard, Basic, Points, Line, Sprite };

// How a fragment combines with what is already drawn. Normal blending is
// applied only to transparent materials; additive always (src alpha, one).
enum class Blending { None, Normal, Additive };

// Fields every material shares. Colours are linear (Color::fromHex converts).
class Material
{
public:
    virtual ~Material() = default;
    MaterialKind kind() const { return m_kind; }
    // Unique per material; a clone gets a new one.
    std::uint64_t id() const { return m_id; }
    // A copy with its own id; textures stay shared.
    virtual std::shared_ptr<Material> clone() const = 0;

    std::string name;
    Color color{1.0f, 1.0f, 1.0f}; // base colour, multiplied with map and vertex colours
    TexturePtr map;                // colour texture
    float opacity = 1.0f;
    bool transparent = false; // drawn in the back-to-front pass
    bool depthTest = true;
    bool depthWrite = true;
    Side side = Side::Front;
    Blending blending = Blending::Normal;
    float alphaTest = 0.0f; // discard below this alpha (0: off)
    bool vertexColors = false;
    bool toneMapped = true; // exposure and ACES apply
    bool visible = true;

    // Whether the fixed-function blend is switched on for this material.
    bool blends() const
    {
        return blending == Blending::Additive || (blending == Blending::Normal && transparent);
    }

protected:
    explicit Material(MaterialKind kind);
    Material(const Material& other);
    Material& operator=(const Material&) = delete;

private:
    MaterialKind m_kind;
    std::uint64_t m_id;
};

using MaterialPtr = std::shared_ptr<Material>;

// Metal/rough physically based material.
class StandardMaterial : public Material
{
public:
    StandardMaterial() : Material(MaterialKind::Standard) {}
    MaterialPtr clone() const override { return std::make_shared<StandardMaterial>(*this); }

    float roughness = 1.0f;
    float metalness = 0.0f;
    TexturePtr metalRoughMap; // glTF layout: G roughness, B metalness
    Color emissive{0.0f, 0.0f, 0.0f};
    float emissiveIntensity = 1.0f;
    TexturePtr emissiveMap;
    bool flatShading = false;
};

// Unlit colour (and texture).
class BasicMaterial : public Material
{
public:
    BasicMaterial() : Material(MaterialKind::Basic) {}
    MaterialPtr clone() const override { return std::make_shared<BasicMaterial>(*this); }
};

// Square points; with size attenuation the size is in world units at the
// point's distance (gl_PointSize = size × viewportHeight/2 / −viewZ), else pixels.
class PointsMaterial : public Material
{
public:
    PointsMaterial() : Material(MaterialKind::Points) {}
    MaterialPtr clone() const override { return std::make_shared<PointsMaterial>(*this); }

    float size = 1.0f;
    bool sizeAttenuation = true;
};

// One-pixel lines (core profiles draw only width 1 reliably).
class LineMaterial : public Material
{
public:
    LineMaterial() : Material(MaterialKind::Line) {}
    MaterialPtr clone() const override { return std::make_shared<LineMaterial>(*this); }
};

// Camera-facing quad; the sprite's scale is its world size.
class SpriteMaterial : public Material
{
public:
    SpriteMaterial() : Material(MaterialKind::Sprite) { transparent = true; }
    MaterialPtr clone() const override { return std::make_shared<SpriteMaterial>(*this); }

    float rotation = 0.0f;       // radians in the screen plane
    bool sizeAttenuation = true; // false: scale is a fraction of the viewport height
};

} // namespace velmora::engine

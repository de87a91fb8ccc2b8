#pragma once

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

namespace velmora::assets {

// A point or direction read from a model file.
struct GlbVec3
{
    float x = 0;
    float y = 0;
    float z = 0;
};

// Axis-aligned box of a set of points.
struct GlbBox
{
    GlbVec3 min{1e30f, 1e30f, 1e30f};
    GlbVec3 max{-1e30f, -1e30f, -1e30f};

    // Grows the box to hold p.
    void include(GlbVec3 p);
    // Grows the box to hold another box.
    void include(const GlbBox& other);
    // Extent along each axis.
    GlbVec3 size() const { return {max.x - min.x, max.y - min.y, max.z - min.z}; }
    // Centre point.
    GlbVec3 centre() const { return {(min.x + max.x) / 2, (min.y + max.y) / 2, (min.z + max.z) / 2}; }
};

// The parts of a glTF material that the checks and previews look at (linear colours).
struct GlbMaterialInfo
{
    QString name;
    std::array<float, 4> baseColor{1, 1, 1, 1};
    float metallic = 1;
    float roughness = 1;
    std::array<float, 3> emissive{0, 0, 0};
    // Whether the file gives the material a metal/rough block.
    bool metalRough = false;
};

// One decoded triangle primitive, in the file's scene frame (node transforms applied).
struct GlbPrimitive
{
    QString nodeName;
    QString meshName;
    int material = -1;
    bool draco = false;
    std::vector<GlbVec3> positions;
    std::vector<GlbVec3> normals;
    std::vector<std::uint32_t> indices;
    // COLOR_0 as RGB, empty when the primitive has none.
    std::vector<GlbVec3> colors;

    // Number of triangles.
    std::size_t triangleCount() const { return indices.size() / 3; }
    // Box of the positions.
    GlbBox bounds() const;
};

// A decoded glTF 2.0 binary file.
struct GlbFile
{
    std::uint32_t version = 0;
    QJsonObject json;
    QStringList extensionsUsed;
    QStringList extensionsRequired;
    std::vector<GlbMaterialInfo> materials;
    std::vector<GlbPrimitive> primitives;

    // Box of every primitive.
    GlbBox bounds() const;
    // Total triangle count.
    std::size_t triangleCount() const;
};

// Parses a .glb, decoding Draco-compressed primitives with the Draco
// library; returns nothing and sets *error when the file is malformed.
std::optional<GlbFile> readGlb(const QByteArray& bytes, QString* error);

} // namespace velmora::assets

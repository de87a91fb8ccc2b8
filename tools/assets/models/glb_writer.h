#pragma once

#include "mesh_builder.h"

#include <QByteArray>
#include <QString>
#include <vector>

namespace velmora::assets {

// A metal/rough material; colours are given in sRGB and stored linear.
struct GlbMaterial
{
    QString name;
    unsigned baseColor = 0xFFFFFF;
    float metallic = 0.0f;
    float roughness = 0.6f;
    // Emissive colour (sRGB), 0 for none.
    unsigned emissive = 0;
};

// One mesh of the file: its geometry and material, shown by one node of the
// same name at the origin of the file's frame.
struct GlbPart
{
    QString name;
    MeshData mesh;
    int material = 0;
};

// Everything written into one .glb file.
struct GlbDocument
{
    std::vector<GlbMaterial> materials;
    std::vector<GlbPart> parts;
    // Store every mesh with KHR_draco_mesh_compression.
    bool draco = false;
};

// Encodes the document as glTF 2.0 binary; throws std::runtime_error when
// Draco cannot encode a mesh.
QByteArray encodeGlb(const GlbDocument& doc);

} // namespace velmora::assets

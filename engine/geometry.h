#pragma once

#include "engine/gpu_resource.h"
#include "engine/math.h"
#include "engine/triangle_bvh.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace velmora::engine {

// A range of the index (or vertex) list drawn with one of the mesh's materials.
struct GeometryGroup
{
    std::uint32_t start = 0;
    std::uint32_t count = 0;
    int materialIndex = 0;
};

// Vertex data shared by any number of nodes. Attributes are parallel arrays;
// normals, uvs and colours are optional (empty). Colours are linear RGBA.
// After editing the arrays call markChanged() so bounds and GPU copies follow.
class Geometry
{
public:
    Geometry();
    Geometry(const Geometry& other);
    Geometry& operator=(const Geometry&) = delete;
    ~Geometry();

    std::vector<vec3> positions;
    std::vector<vec3> normals;
    std::vector<vec2> uvs;
    std::vector<vec4> colors;
    std::vector<std::uint32_t> indices; // triangles (meshes) or empty for direct drawing
    std::vector<GeometryGroup> groups;  // empty: everything with material 0
    // The shape looks the same however it is turned about its origin (a
    // sphere, up to its facets): its shadow need not be drawn again when only
    // its rotation changes.
    bool rotationInvariant = false;

    std::uint64_t id() const { return m_id; }
    std::uint64_t version() const { return m_version; }
    void markChanged();

    // Bounds of the positions in the geometry's own frame, computed on demand.
    const Box3& boundingBox() const;
    // Sphere about the box centre that holds every vertex.
    const Sphere& boundingSphere() const;

    // Triangle hierarchy for ray casts, built on first use after a change.
    const TriangleBvh& triangleBvh() const;

    // Smooth normals from the triangles (area weighted).
    void computeVertexNormals();
    std::size_t vertexCount() const { return positions.size(); }
    // Number of elements a draw walks: indices when indexed, else vertices.
    std::size_t elementCount() const { return indices.empty() ? positions.size() : indices.size(); }

    // Backend copy; reset by the owner or replaced by the backend.
    mutable std::unique_ptr<GpuResource> gpu;

private:
    std::uint64_t m_id;
    std::uint64_t m_version = 1;
    mutable bool m_boundsValid = false;
    mutable Box3 m_box;
    mutable Sphere m_sphere;
    mutable std::unique_ptr<TriangleBvh> m_bvh;
};

using GeometryPtr = std::shared_ptr<Geometry>;

} // namespace velmora::engine

#pragma once

#include "engine/math.h"

#include <cstdint>
#include <functional>
#include <vector>

namespace velmora::engine {

class Geometry;

// Bounding-volume hierarchy over a geometry's triangles, so a ray visits only
// the triangles whose boxes it crosses (a 52 × 52 sphere has 5,000 of them).
class TriangleBvh
{
public:
    explicit TriangleBvh(const Geometry& geometry);

    // Calls visit(triangle) for each triangle whose leaf box the ray crosses.
    void forEachCandidate(const Ray& ray, const std::function<void(std::uint32_t)>& visit) const;
    std::size_t nodeCount() const { return m_nodes.size(); }

private:
    struct Node
    {
        Box3 box;
        std::uint32_t first = 0; // first triangle (leaf) or left child (inner)
        std::uint32_t count = 0; // triangles in a leaf; 0 for inner nodes
    };

    std::uint32_t build(std::uint32_t begin, std::uint32_t end, const std::vector<Box3>& boxes,
                        const std::vector<vec3>& centres);

    std::vector<Node> m_nodes;
    std::vector<std::uint32_t> m_triangles;
};

} // namespace velmora::engine

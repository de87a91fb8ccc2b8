/*
 * Builds a binary tree of boxes over a geometry's triangles and walks it with a ray to report
 * likely hits. The constructor computes a box and centre per triangle, and build reorders
 * m_triangles so that each leaf owns a contiguous range. The tree is a snapshot: if positions or
 * indices change, a new one must be built.
 */
#include "engine/triangle_bvh.h"

#include "engine/geometry.h"

#include <algorithm>

namespace velmora::engine {

namespace {

constexpr std::uint32_t leafSize = 8;

// Slab test: the ray is inside the box between the last entry and the first exit. A box spanning 2
// to 4 ahead passes; one from −4 to −2 exits below zero and fails. An origin inside the box
// passes.
bool rayHitsBox(const Ray& ray, const vec3& inverseDir, const Box3& box)
{
    const vec3 t0 = (box.min - ray.origin) * inverseDir;
    const vec3 t1 = (box.max - ray.origin) * inverseDir;
    const vec3 lo = glm::min(t0, t1);
    const vec3 hi = glm::max(t0, t1);
    const float enter = std::max(std::max(lo.x, lo.y), lo.z);
    const float exit = std::min(std::min(hi.x, hi.y), hi.z);
    return exit >= std::max(enter, 0.0f);
}

} // namespace

TriangleBvh::TriangleBvh(const Geometry& g)
{
    const std::size_t count = g.elementCount() / 3;
    std::vector<Box3> boxes(count);
    std::vector<vec3> centres(count);
    m_triangles.resize(count);
    for (std::size_t t = 0; t < count; ++t) {
        for (std::size_t k = 0; k < 3; ++k) {
            const std::uint32_t i = g.indices.empty() ? std::uint32_t(3 * t + k) : g.indices[3 * t + k];
            if (i < g.positions.size())
                boxes[t].expand(g.positions[i]);
        }
        centres[t] = boxes[t].isEmpty() ? vec3(0.0f) : boxes[t].center();
        m_triangles[t] = std::uint32_t(t);
    }
    m_nodes.reserve(2 * count / leafSize + 1);
    if (count > 0)
        build(0, std::uint32_t(count), boxes, centres);
}

std::uint32_t TriangleBvh::build(std::uint32_t begin, std::uint32_t end, const std::vector<Box3>& boxes,
                                 const std::vector<vec3>& centres)
{
    // Nodes are addressed by index because recursion can reallocate m_nodes: 100 triangles reserve
    // 26 slots but make 31 nodes.
    const auto index = std::uint32_t(m_nodes.size());
    m_nodes.emplace_back();
    Box3 box, centreBox;
    for (std::uint32_t i = begin; i < end; ++i) {
        box.expand(boxes[m_triangles[i]]);
        centreBox.expand(centres[m_triangles[i]]);
    }
    m_nodes[index].box = box;
    if (end - begin <= leafSize) {
        m_nodes[index].first = begin;
        m_nodes[index].count = end - begin;
        return index;
    }
    // Median split along the widest spread of triangle centres.
    const vec3 extent = centreBox.size();
    const int axis = extent.x >= extent.y && extent.x >= extent.z ? 0 : (extent.y >= extent.z ? 1 : 2);
    // Splitting by count, not position, keeps both halves non-empty even when all centres
    // coincide; 9 triangles become 4 and 5.
    const std::uint32_t mid = begin + (end - begin) / 2;
    std::nth_element(
        m_triangles.begin() + begin, m_triangles.begin() + mid, m_triangles.begin() + end,
        [&centres, axis](std::uint32_t a, std::uint32_t b) { return centres[a][axis] < centres[b][axis]; });
    build(begin, mid, boxes, centres); // the left child follows its parent directly
    const std::uint32_t right = build(mid, end, boxes, centres);
    // An inner node's first holds its right child, and count 0 marks it as inner.
    m_nodes[index].first = right;
    m_nodes[index].count = 0;
    return index;
}

// Candidates arrive in tree order, not by distance, and only their leaf box is known to be
// crossed, so the caller must test each triangle itself.
void TriangleBvh::forEachCandidate(const Ray& ray, const std::function<void(std::uint32_t)>& visit) const
{
    if (m_nodes.empty())
        return;
    const vec3 inverseDir = 1.0f / ray.direction; // infinities are fine for the slab test
    std::uint32_t stack[64];
    int top = 0;
    stack[top++] = 0;
    while (top > 0) {
        const Node& node = m_nodes[stack[--top]];
        if (!rayHitsBox(ray, inverseDir, node.box))
            continue;
        if (node.count > 0) {
            for (std::uint32_t i = node.first; i < node.first + node.count; ++i)
                visit(m_triangles[i]);
            continue;
        }
        const auto self = std::uint32_t(&node - m_nodes.data());
        // Each level adds at most one pending entry, and halving a 32-bit count down to 8 takes
        // about 29 levels, so 64 slots suffice.
        if (top + 2 <= 64) {
            stack[top++] = node.first; // right
            stack[top++] = self + 1;   // left
        }
    }
}

} // namespace velmora::engine

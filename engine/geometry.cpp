/*
 * Keeps what is derived from a geometry's vertex arrays: its bounds, its triangle hierarchy and
 * smooth normals. Bounds and hierarchy are built on first request and held until markChanged()
 * drops them, so edits to the arrays go unseen before that call. Ids come from one atomic counter,
 * so geometries made on different threads still differ.
 */
#include "engine/geometry.h"

#include <atomic>
#include <cmath>

namespace velmora::engine {

namespace {
std::atomic<std::uint64_t> nextGeometryId{1};
}

Geometry::Geometry() : m_id(nextGeometryId++)
{}

// The copy takes the arrays but gets its own id; its version starts at 1 and it has no bounds,
// hierarchy or GPU copy yet.
Geometry::Geometry(const Geometry& other)
    : positions(other.positions), normals(other.normals), uvs(other.uvs), colors(other.colors),
      indices(other.indices), groups(other.groups), m_id(nextGeometryId++)
{}

Geometry::~Geometry() = default;

void Geometry::markChanged()
{
    ++m_version;
    m_boundsValid = false;
    // References handed out by triangleBvh() end here.
    m_bvh.reset();
}

const TriangleBvh& Geometry::triangleBvh() const
{
    if (!m_bvh)
        m_bvh = std::make_unique<TriangleBvh>(*this);
    return *m_bvh;
}

const Box3& Geometry::boundingBox() const
{
    if (!m_boundsValid) {
        m_box = Box3{};
        for (const vec3& p : positions)
            m_box.expand(p);
        m_sphere = Sphere{};
        if (!m_box.isEmpty()) {
            const vec3 c = m_box.center();
            float r2 = 0.0f;
            for (const vec3& p : positions)
                r2 = std::max(r2, glm::dot(p - c, p - c));
            m_sphere = Sphere{c, std::sqrt(r2)};
        }
        m_boundsValid = true;
    }
    return m_box;
}

const Sphere& Geometry::boundingSphere() const
{
    boundingBox();
    return m_sphere;
}

void Geometry::computeVertexNormals()
{
    normals.assign(positions.size(), vec3(0.0f));
    auto addFace = [this](std::uint32_t a, std::uint32_t b, std::uint32_t c) {
        if (a >= positions.size() || b >= positions.size() || c >= positions.size())
            return;
        // The cross product is twice the triangle's area long, so adding it unnormalised gives
        // larger faces more weight.
        const vec3 n = glm::cross(positions[b] - positions[a], positions[c] - positions[a]);
        normals[a] += n;
        normals[b] += n;
        normals[c] += n;
    };
    if (indices.empty()) {
        for (std::uint32_t i = 0; i + 2 < positions.size(); i += 3)
            addFace(i, i + 1, i + 2);
    } else {
        for (std::size_t i = 0; i + 2 < indices.size(); i += 3)
            addFace(indices[i], indices[i + 1], indices[i + 2]);
    }
    for (vec3& n : normals) {
        const float len = glm::length(n);
        // Vertices without a triangle, or whose face normals cancel out, point up instead of
        // dividing by zero.
        n = len > 0.0f ? n / len : vec3(0.0f, 1.0f, 0.0f);
    }
    markChanged();
}

} // namespace velmora::engine

/*
 * Generates triangle geometry for simple solids and adds it to one indexed mesh. Boxes, lathes and
 * ellipsoids make their vertices through addVertex and their faces through addTriangle, which
 * settles the winding from the normals; cylinders and tori are lathes, rods are cylinders and
 * beams are boxes. An Xform places a shape in the frame of the mesh. Shading is baked last, from
 * the finished positions and normals.
 */
#include "mesh_builder.h"

#include <algorithm>
#include <cmath>

namespace velmora::assets {

namespace {
constexpr float pi = 3.14159265358979f;
}

// A zero vector becomes +Y instead of dividing by zero.
V3 normalize(V3 v)
{
    const float len = std::sqrt(dot(v, v));
    return len > 0 ? v * (1.0f / len) : V3{0, 1, 0};
}

Xform Xform::at(V3 p)
{
    Xform x;
    x.origin = p;
    return x;
}

// A positive angle turns +X toward -Z: at pi / 2, local +X points along -Z and local +Z along +X.
Xform Xform::yawAt(float angle, V3 p)
{
    Xform x;
    const float c = std::cos(angle);
    const float s = std::sin(angle);
    x.axes = {V3{c, 0, -s}, V3{0, 1, 0}, V3{s, 0, c}};
    x.origin = p;
    return x;
}

Xform Xform::alongY(V3 dir, V3 p)
{
    Xform x;
    const V3 y = normalize(dir);
    // The reference must not be nearly parallel to y, or the cross product would vanish; steep
    // directions therefore use X.
    const V3 ref = std::abs(y.y) < 0.9f ? V3{0, 1, 0} : V3{1, 0, 0};
    const V3 xa = normalize(cross(y, ref));
    const V3 za = cross(xa, y);
    x.axes = {xa, y, za};
    x.origin = p;
    return x;
}

// The result applies inner first, then this transform.
Xform Xform::operator*(const Xform& inner) const
{
    Xform out;
    for (int i = 0; i < 3; ++i) {
        out.axes[i] = vector(inner.axes[i]);
    }
    out.origin = point(inner.origin);
    return out;
}

// Call it once the geometry is complete: vertices added later get no colour, and encodeGlb rejects
// a mesh whose colour and position counts differ.
void MeshData::bakeShading(float floorY)
{
    const V3 light = normalize({-0.35f, 0.85f, 0.4f});
    colors.resize(positions.size());
    for (std::size_t i = 0; i < positions.size(); ++i) {
        const float halfLambert = 0.5f + 0.5f * dot(normals[i], light);
        // Darkens the lowest 1.5 units with a smooth ramp: the factor is 0.88 at floorY, 0.94 at
        // 0.75 above it and 1 from 1.5 up.
        const float t = std::clamp((positions[i].y - floorY) / 1.5f, 0.0f, 1.0f);
        const float occlusion = 0.88f + 0.12f * t * t * (3 - 2 * t);
        const float g = (0.58f + 0.42f * halfLambert) * occlusion;
        colors[i] = {g, g, g};
    }
}

void MeshData::append(const MeshData& other)
{
    // Taken before the insert, so that the other mesh's index 0 lands on its first copied vertex.
    // Colours are not carried over.
    const auto base = static_cast<std::uint32_t>(positions.size());
    positions.insert(positions.end(), other.positions.begin(), other.positions.end());
    normals.insert(normals.end(), other.normals.begin(), other.normals.end());
    for (std::uint32_t i : other.indices) {
        indices.push_back(base + i);
    }
}

std::uint32_t MeshData::addVertex(V3 p, V3 n)
{
    positions.push_back(p);
    normals.push_back(normalize(n));
    return static_cast<std::uint32_t>(positions.size() - 1);
}

// Callers may pass the corners in either order, but the vertex normals must already point outward.
void MeshData::addTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c)
{
    const V3 face = cross(positions[b] - positions[a], positions[c] - positions[a]);
    if (dot(face, face) < 1e-14f) {
        return; // degenerate (a pole or an axis point): nothing to draw
    }
    const V3 avg = normals[a] + normals[b] + normals[c];
    // The face normal opposes the vertex normals, so swapping two corners makes the front
    // counter-clockwise.
    if (dot(face, avg) < 0) {
        std::swap(b, c);
    }
    indices.insert(indices.end(), {a, b, c});
}

// Centred on the origin of at. Faces do not share vertices, which keeps the edges hard.
void MeshData::addBox(V3 size, const Xform& at)
{
    const V3 h = size * 0.5f;
    const V3 dirs[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    for (const V3& n : dirs) {
        // Two tangent axes of the face.
        const V3 u = std::abs(n.y) > 0.5f ? V3{1, 0, 0} : V3{0, 1, 0};
        const V3 v = cross(n, u);
        const auto corner = [&](float su, float sv) {
            // The bracketed terms are each 1 or -1. For n = +X, u is +Y and v is +Z, so su = 1, sv
            // = -1 gives (h.x, h.y, -h.z).
            const V3 local{(n.x + u.x * su + v.x * sv) * h.x, (n.y + u.y * su + v.y * sv) * h.y,
                           (n.z + u.z * su + v.z * sv) * h.z};
            return addVertex(at.point(local), at.vector(n));
        };
        const std::uint32_t a = corner(-1, -1);
        const std::uint32_t b = corner(1, -1);
        const std::uint32_t c = corner(1, 1);
        const std::uint32_t d = corner(-1, 1);
        addTriangle(a, b, c);
        addTriangle(a, c, d);
    }
}

// Revolves profiles around the local Y axis. Shading is smooth within a strip and creased between
// strips. Direction matters: an upward strip faces away from the axis, an outward one faces down
// and an inward one faces up.
void MeshData::addLathe(const std::vector<std::vector<ProfilePoint>>& strips, int segments, const Xform& at)
{
    for (const auto& strip : strips) {
        const int n = static_cast<int>(strip.size());
        if (n < 2) {
            continue;
        }
        // Profile normals: perpendicular to the profile, averaged at inner points.
        std::vector<std::pair<float, float>> pn(n);
        for (int i = 0; i < n; ++i) {
            // Clamping makes the end points use their single neighbouring segment.
            const ProfilePoint& a = strip[std::max(0, i - 1)];
            const ProfilePoint& b = strip[std::min(n - 1, i + 1)];
            const float dr = b.r - a.r;
            const float dy = b.y - a.y;
            const float len = std::sqrt(dr * dr + dy * dy);
            pn[i] = len > 0 ? std::pair{dy / len, -dr / len} : std::pair{0.0f, 1.0f};
        }
        const auto base = static_cast<std::uint32_t>(positions.size());
        // The last column repeats the first position, so the quads below need no wrap-around.
        for (int s = 0; s <= segments; ++s) {
            const float a = 2 * pi * s / segments;
            const float c = std::cos(a);
            const float sn = std::sin(a);
            for (int i = 0; i < n; ++i) {
                const V3 p{strip[i].r * c, strip[i].y, strip[i].r * sn};
                const V3 nn{pn[i].first * c, pn[i].second, pn[i].first * sn};
                addVertex(at.point(p), at.vector(nn));
            }
        }
        for (int s = 0; s < segments; ++s) {
            for (int i = 0; i + 1 < n; ++i) {
                const std::uint32_t a = base + s * n + i;
                const std::uint32_t b = base + (s + 1) * n + i;
                addTriangle(a, b, b + 1);
                addTriangle(a, b + 1, a + 1);
            }
        }
    }
}

void MeshData::addCylinder(float radiusBottom, float radiusTop, float height, int segments, const Xform& at)
{
    addLathe({{{0, 0}, {radiusBottom, 0}},
              {{radiusBottom, 0}, {radiusTop, height}},
              {{radiusTop, height}, {0, height}}},
             segments, at);
}

void MeshData::addRod(V3 from, V3 to, float radius, int segments)
{
    const V3 d = to - from;
    addCylinder(radius, radius, std::sqrt(dot(d, d)), segments, Xform::alongY(d, from));
}

// addBox is centred, hence the midpoint, whereas a rod starts at its from end.
void MeshData::addBeam(V3 from, V3 to, float thickness)
{
    const V3 d = to - from;
    const float len = std::sqrt(dot(d, d));
    addBox({thickness, len, thickness}, Xform::alongY(d, (from + to) * 0.5f));
}

void MeshData::addEllipsoid(V3 radii, int segments, int rings, const Xform& at)
{
    const auto base = static_cast<std::uint32_t>(positions.size());
    for (int r = 0; r <= rings; ++r) {
        const float phi = pi * r / rings;
        for (int s = 0; s <= segments; ++s) {
            const float theta = 2 * pi * s / segments;
            const V3 unit{std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
            const V3 p{unit.x * radii.x, unit.y * radii.y, unit.z * radii.z};
            // Dividing by the radii gives the true surface normal when they differ; none may be
            // zero.
            const V3 n{unit.x / radii.x, unit.y / radii.y, unit.z / radii.z};
            addVertex(at.point(p), at.vector(n));
        }
    }
    const int row = segments + 1;
    for (int r = 0; r < rings; ++r) {
        for (int s = 0; s < segments; ++s) {
            const std::uint32_t a = base + r * row + s;
            const std::uint32_t b = a + row;
            addTriangle(a, b, b + 1);
            addTriangle(a, b + 1, a + 1);
        }
    }
}

void MeshData::addTorus(float ringRadius, float tubeRadius, int segments, int sides, const Xform& at)
{
    std::vector<ProfilePoint> circle;
    for (int i = 0; i <= sides; ++i) {
        // Counter-clockwise around the tube so the profile normals face outward.
        const float a = -pi / 2 + 2 * pi * i / sides;
        // The last point repeats the first to close the tube.
        circle.push_back({ringRadius + tubeRadius * std::cos(a), tubeRadius * std::sin(a)});
    }
    addLathe({circle}, segments, at);
}

} // namespace velmora::assets

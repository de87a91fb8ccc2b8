#pragma once

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace velmora::assets {

// Single-precision 3-vector for model geometry.
struct V3
{
    float x = 0;
    float y = 0;
    float z = 0;
};

inline V3 operator+(V3 a, V3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline V3 operator-(V3 a, V3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline V3 operator*(V3 a, float s)
{
    return {a.x * s, a.y * s, a.z * s};
}
inline float dot(V3 a, V3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline V3 cross(V3 a, V3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
V3 normalize(V3 v);

// A rigid placement: rotation (columns are the local axes) then translation.
struct Xform
{
    std::array<V3, 3> axes{V3{1, 0, 0}, V3{0, 1, 0}, V3{0, 0, 1}};
    V3 origin;

    // Maps a local point into the parent frame.
    V3 point(V3 p) const { return origin + axes[0] * p.x + axes[1] * p.y + axes[2] * p.z; }
    // Maps a local direction into the parent frame.
    V3 vector(V3 v) const { return axes[0] * v.x + axes[1] * v.y + axes[2] * v.z; }

    // Placement at a position, unrotated.
    static Xform at(V3 p);
    // Rotation about the Y axis by an angle in radians, then moved to p.
    static Xform yawAt(float angle, V3 p);
    // Frame whose local +Y runs along `dir`, placed at p.
    static Xform alongY(V3 dir, V3 p);
    // This placement applied after `inner`.
    Xform operator*(const Xform& inner) const;
};

// One point of a lathe profile: distance from the axis and height.
struct ProfilePoint
{
    float r = 0;
    float y = 0;
};

// Triangle mesh with per-vertex normals, built from simple solids.
struct MeshData
{
    std::vector<V3> positions;
    std::vector<V3> normals;
    std::vector<std::uint32_t> indices;
    // Optional per-vertex colour (grey shading baked for unlit display); empty when unused.
    std::vector<V3> colors;

    // Number of triangles.
    std::size_t triangleCount() const { return indices.size() / 3; }
    // Appends another mesh.
    void append(const MeshData& other);

    // Axis-aligned box of the given size centred on the placement's origin, with flat faces.
    void addBox(V3 size, const Xform& at = {});
    // Solid of revolution about local +Y. Each inner list is one smooth
    // strip of the profile; strips meet at hard edges. Profiles run
    // outward along the bottom, up the side, inward along the top.
    void addLathe(const std::vector<std::vector<ProfilePoint>>& strips, int segments, const Xform& at = {});
    // Capped cylinder (or cone frustum) from y = 0 to y = height.
    void addCylinder(float radiusBottom, float radiusTop, float height, int segments, const Xform& at = {});
    // Capped rod between two points.
    void addRod(V3 from, V3 to, float radius, int segments);
    // Thin square beam between two points.
    void addBeam(V3 from, V3 to, float thickness);
    // Sphere (or ellipsoid with radii rx, ry, rz) centred on the placement's origin.
    void addEllipsoid(V3 radii, int segments, int rings, const Xform& at = {});
    // Ring around local +Y: ring radius and tube radius.
    void addTorus(float ringRadius, float tubeRadius, int segments, int sides, const Xform& at = {});
    // Fills `colors` with a soft light-from-above shading and a little
    // darkening close to floorY, so the mesh still reads as a solid when it
    // is drawn without lighting.
    void bakeShading(float floorY);

private:
    // Adds a triangle, turning it so its winding agrees with its normals.
    void addTriangle(std::uint32_t a, std::uint32_t b, std::uint32_t c);
    std::uint32_t addVertex(V3 p, V3 n);
};

} // namespace velmora::assets

#pragma once

// Shared math types of the engine. Scene transforms are float (they go to the
// GPU as is); callers that need double precision for game geometry use the
// glm::dvec3 helpers and convert at the scene boundary.
#define GLM_FORCE_RADIANS
#define GLM_ENABLE_EXPERIMENTAL
#include <glm/glm.hpp>
#include <glm/gtc/matrix_transform.hpp>
#include <glm/gtc/quaternion.hpp>
#include <glm/gtc/type_ptr.hpp>
#include <limits>
#include <optional>

namespace velmora::engine {

using glm::mat3;
using glm::mat4;
using glm::quat;
using glm::vec2;
using glm::vec3;
using glm::vec4;

// Axis-aligned box; empty while min > max.
struct Box3
{
    vec3 min{std::numeric_limits<float>::infinity()};
    vec3 max{-std::numeric_limits<float>::infinity()};

    bool isEmpty() const { return max.x < min.x || max.y < min.y || max.z < min.z; }
    void expand(const vec3& p)
    {
        min = glm::min(min, p);
        max = glm::max(max, p);
    }
    void expand(const Box3& b)
    {
        if (!b.isEmpty()) {
            expand(b.min);
            expand(b.max);
        }
    }
    vec3 center() const { return (min + max) * 0.5f; }
    vec3 size() const { return isEmpty() ? vec3(0.0f) : max - min; }
    // The box enclosing this box's eight corners after the transform m.
    Box3 transformed(const mat4& m) const;
};

// Sphere given by centre and radius; a negative radius is the empty sphere.
struct Sphere
{
    vec3 center{0.0f};
    float radius = -1.0f;

    bool isEmpty() const { return radius < 0.0f; }
    Sphere transformed(const mat4& m) const;
};

// Half-line from origin along a unit direction.
struct Ray
{
    vec3 origin{0.0f};
    vec3 direction{0.0f, 0.0f, -1.0f};

    vec3 at(float t) const { return origin + direction * t; }
    Ray transformed(const mat4& m) const;
};

// Distance along the ray to the first point of the sphere in front of the
// origin (the far side when the origin is inside), or none.
std::optional<float> intersectRaySphere(const Ray& ray, const Sphere& sphere);
// Double-precision variant for game geometry (planet picking, surface angles).
std::optional<double> intersectRaySphere(const glm::dvec3& origin, const glm::dvec3& dir,
                                         const glm::dvec3& center, double radius);

// Which side of a triangle a hit may come from.
enum class Side { Front, Back, Double };

// Möller–Trumbore with culling by side (counter-clockwise is the front).
std::optional<float> intersectRayTriangle(const Ray& ray, const vec3& a, const vec3& b, const vec3& c,
                                          Side side);

// Six planes of a view-projection matrix, for culling by bounding spheres.
struct Frustum
{
    vec4 planes[6];

    static Frustum fromMatrix(const mat4& viewProjection);
    bool intersects(const Sphere& s) const;
};

// Rotation taking the object's -Z (cameras) or +Z (everything else) toward a target.
quat lookAtRotation(const vec3& eye, const vec3& target, const vec3& up, bool isCamera);

} // namespace velmora::engine

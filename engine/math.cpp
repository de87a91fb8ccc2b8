/*
 * Supplies the geometry behind culling, picking and orientation: bounds and rays moved between
 * spaces, ray hits on spheres and triangles, frustum planes and look-at rotations. The float ray
 * tests take a unit direction, so the parameter they return is a distance in the ray's own space.
 * Empty bounds are passed through or rejected early, which keeps infinities and negative radii out
 * of the arithmetic.
 */
#include "engine/math.h"

#include <algorithm>
#include <cmath>

namespace velmora::engine {

Box3 Box3::transformed(const mat4& m) const
{
    Box3 out;
    // An empty box holds infinite corners, and multiplying those by a matrix would yield NaN.
    if (isEmpty())
        return out;
    for (int i = 0; i < 8; ++i) {
        // The bits of i pick min or max per axis: i = 5 (binary 101) gives max.x, min.y, max.z.
        const vec3 corner((i & 1) ? max.x : min.x, (i & 2) ? max.y : min.y, (i & 4) ? max.z : min.z);
        out.expand(vec3(m * vec4(corner, 1.0f)));
    }
    return out;
}

Sphere Sphere::transformed(const mat4& m) const
{
    if (isEmpty())
        return *this;
    // The column lengths are the axis scales. Taking the largest keeps the sphere enclosing under
    // uneven scale: radius 2 scaled by (1, 2, 3) becomes 6.
    const float sx = glm::length(vec3(m[0]));
    const float sy = glm::length(vec3(m[1]));
    const float sz = glm::length(vec3(m[2]));
    return {vec3(m * vec4(center, 1.0f)), radius * std::max(sx, std::max(sy, sz))};
}

Ray Ray::transformed(const mat4& m) const
{
    // w = 1 lets translation move the origin; w = 0 keeps it out of the direction.
    const vec3 o = vec3(m * vec4(origin, 1.0f));
    const vec3 d = vec3(m * vec4(direction, 0.0f));
    return {o, glm::normalize(d)};
}

std::optional<float> intersectRaySphere(const Ray& ray, const Sphere& sphere)
{
    if (sphere.isEmpty())
        return std::nullopt;
    const vec3 oc = sphere.center - ray.origin;
    const float tca = glm::dot(oc, ray.direction);
    // Squared distance from the centre to the ray's line. For a centre 5 ahead and radius 2, tca
    // is 5 and d2 is 0, so the hits lie at 3 and 7 and 3 is returned.
    const float d2 = glm::dot(oc, oc) - tca * tca;
    const float r2 = sphere.radius * sphere.radius;
    if (d2 > r2)
        return std::nullopt;
    const float thc = std::sqrt(r2 - d2);
    const float t0 = tca - thc;
    const float t1 = tca + thc;
    if (t1 < 0.0f)
        return std::nullopt;
    return t0 < 0.0f ? t1 : t0;
}

std::optional<double> intersectRaySphere(const glm::dvec3& origin, const glm::dvec3& dir,
                                         const glm::dvec3& center, double radius)
{
    // dir may have any non-zero length; normalizing makes the result a true distance.
    const glm::dvec3 d = glm::normalize(dir);
    const glm::dvec3 oc = center - origin;
    const double tca = glm::dot(oc, d);
    const double d2 = glm::dot(oc, oc) - tca * tca;
    const double r2 = radius * radius;
    // The sign of the radius is lost in r2, so an empty sphere must be caught here.
    if (radius < 0.0 || d2 > r2)
        return std::nullopt;
    const double thc = std::sqrt(r2 - d2);
    if (tca + thc < 0.0)
        return std::nullopt;
    return tca - thc < 0.0 ? tca + thc : tca - thc;
}

std::optional<float> intersectRayTriangle(const Ray& ray, const vec3& a, const vec3& b, const vec3& c,
                                          Side side)
{
    const vec3 e1 = b - a;
    const vec3 e2 = c - a;
    const vec3 n = glm::cross(e1, e2);
    const float facing = glm::dot(ray.direction, n);
    // facing < 0: the ray meets the counter-clockwise (front) face.
    if (side == Side::Front && facing >= 0.0f)
        return std::nullopt;
    if (side == Side::Back && facing <= 0.0f)
        return std::nullopt;
    const vec3 p = glm::cross(ray.direction, e2);
    const float det = glm::dot(e1, p);
    // A determinant near zero means the ray runs parallel to the triangle or the triangle has no
    // area; dividing by it would blow up.
    if (std::abs(det) < 1e-12f)
        return std::nullopt;
    const float inv = 1.0f / det;
    const vec3 s = ray.origin - a;
    // u and v are the weights of b and c; the hit is inside when both are non-negative and their
    // sum is at most 1.
    const float u = glm::dot(s, p) * inv;
    if (u < 0.0f || u > 1.0f)
        return std::nullopt;
    const vec3 q = glm::cross(s, e1);
    const float v = glm::dot(ray.direction, q) * inv;
    if (v < 0.0f || u + v > 1.0f)
        return std::nullopt;
    const float t = glm::dot(e2, q) * inv;
    if (t < 0.0f)
        return std::nullopt;
    return t;
}

Frustum Frustum::fromMatrix(const mat4& m)
{
    Frustum f;
    // GLM stores columns, so after transposing, t[i] is row i of m. Row 3 plus or minus another
    // row gives the clip limits -w <= x, y, z <= w as planes whose positive side is inside.
    const mat4 t = glm::transpose(m);
    f.planes[0] = t[3] + t[0];
    f.planes[1] = t[3] - t[0];
    f.planes[2] = t[3] + t[1];
    f.planes[3] = t[3] - t[1];
    f.planes[4] = t[3] + t[2];
    f.planes[5] = t[3] - t[2];
    // Unit normals make the plane equation a real distance, which intersects() compares with the
    // radius.
    for (vec4& p : f.planes)
        p /= glm::length(vec3(p));
    return f;
}

bool Frustum::intersects(const Sphere& s) const
{
    if (s.isEmpty())
        return false;
    for (const vec4& p : planes) {
        // Rejects only a sphere wholly behind one plane, so one just outside a frustum corner can
        // still pass.
        if (glm::dot(vec3(p), s.center) + p.w < -s.radius)
            return false;
    }
    return true;
}

quat lookAtRotation(const vec3& eye, const vec3& target, const vec3& up, bool isCamera)
{
    // Build the basis whose Z axis points away from the target for cameras
    // (they look down -Z) and toward it for other objects.
    vec3 z = isCamera ? eye - target : target - eye;
    // With eye and target at the same point there is no direction to normalize, so +Z stands in.
    if (glm::dot(z, z) < 1e-20f)
        z = vec3(0.0f, 0.0f, 1.0f);
    z = glm::normalize(z);
    vec3 x = glm::cross(up, z);
    if (glm::dot(x, x) < 1e-12f) {
        // Up parallel to the view direction: nudge z like a camera would.
        vec3 zz = z;
        // The nudge must go across up: when up is exactly along Z, changing z would leave the two
        // parallel.
        if (std::abs(up.z) == 1.0f)
            zz.x += 0.0001f;
        else
            zz.z += 0.0001f;
        zz = glm::normalize(zz);
        x = glm::cross(up, zz);
    }
    x = glm::normalize(x);
    const vec3 y = glm::cross(z, x);
    return glm::quat_cast(mat3(x, y, z));
}

} // namespace velmora::engine

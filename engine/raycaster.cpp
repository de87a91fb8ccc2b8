/*
 * Finds what a ray hits among meshes and sprites and returns the hits nearest first. The ray is
 * set first, from a camera or directly; intersectObjects then refreshes world matrices, walks each
 * object through collect and sorts the result. Meshes are tested in their local space and sprites
 * as flat quads in world space, but distances are measured in world units for both, so they can be
 * sorted together and checked against near and far.
 */
#include "engine/raycaster.h"

#include "engine/nodes.h"

#include <algorithm>
#include <cmath>

namespace velmora::engine {

void Raycaster::setFromCamera(const vec2& ndc, const PerspectiveCamera& camera)
{
    // Refreshes the cached world matrix of the camera and its ancestors before the ray is built
    // from it; the cast is needed because that update is not const.
    const_cast<PerspectiveCamera&>(camera).updateWorldMatrix(true, false);
    ray = camera.rayFromNdc(ndc);
    // Kept as a pointer for intersectSprite, so the camera must still exist when sprites are
    // tested.
    m_camera = &camera;
}

void Raycaster::set(const vec3& origin, const vec3& direction)
{
    // A unit direction makes the ray parameter a world distance.
    ray = Ray{origin, glm::normalize(direction)};
}

std::vector<Intersection> Raycaster::intersectObject(Object3D& object, bool recursive) const
{
    return intersectObjects({&object}, recursive);
}

std::vector<Intersection> Raycaster::intersectObjects(const std::vector<Object3D*>& objects,
                                                      bool recursive) const
{
    std::vector<Intersection> hits;
    intersectObjects(objects, recursive, hits);
    return hits;
}

void Raycaster::intersectObjects(const std::vector<Object3D*>& objects, bool recursive,
                                 std::vector<Intersection>& hits) const
{
    hits.clear();
    for (Object3D* o : objects) {
        if (!o)
            continue;
        // Ancestors are checked once here; below this point collect only needs each node's own
        // flag.
        if (!includeHidden && !o->isVisibleInTree())
            continue;
        // The tests read cached matrices, so ancestors are refreshed, and descendants too when
        // they will be visited.
        o->updateWorldMatrix(true, recursive);
        collect(*o, recursive, hits);
    }
    // Nearest first; equal distances keep the order of the objects given. A
    // stable sort asks for a buffer; the few hits of a usual pick are put in
    // order in place instead.
    const auto nearer = [](const Intersection& a, const Intersection& b) { return a.distance < b.distance; };
    if (hits.size() > 16) {
        std::stable_sort(hits.begin(), hits.end(), nearer);
        return;
    }
    for (std::size_t i = 1; i < hits.size(); ++i) {
        // Swaps only when strictly nearer, so ties keep their order: distances 5, 2, 5 become 2,
        // 5, 5 with the first 5 still ahead of the other.
        for (std::size_t j = i; j > 0 && nearer(hits[j], hits[j - 1]); --j)
            std::swap(hits[j], hits[j - 1]);
    }
}

void Raycaster::collect(Object3D& object, bool recursive, std::vector<Intersection>& hits) const
{
    // Returning here drops the whole subtree, matching how visibility hides descendants.
    if (!includeHidden && !object.visible)
        return;
    // Other kinds produce no hits, but their children are still searched.
    if (object.kind() == ObjectKind::Mesh)
        intersectMesh(object, hits);
    else if (object.kind() == ObjectKind::Sprite)
        intersectSprite(object, hits);
    if (!recursive)
        return;
    for (const ObjectPtr& child : object.children())
        collect(*child, true, hits);
}

void Raycaster::intersectMesh(Object3D& object, std::vector<Intersection>& hits) const
{
    auto& mesh = static_cast<Mesh&>(object);
    const Geometry* g = mesh.geometry.get();
    if (!g || g->positions.empty() || mesh.materials.empty())
        return;
    const mat4& world = object.worldMatrix();
    // Cheap rejection on the bounding sphere before any triangle.
    if (!intersectRaySphere(ray, g->boundingSphere().transformed(world)))
        return;
    // Moving one ray into local space is cheaper than moving each tested triangle into world
    // space.
    const mat4 inverse = glm::inverse(world);
    const vec3 localOrigin = vec3(inverse * vec4(ray.origin, 1.0f));
    const vec3 localDirRaw = vec3(inverse * vec4(ray.direction, 0.0f));
    // Normalizing loses the scale, so local.at(t) gives the right point but t is not a world
    // distance.
    const Ray local{localOrigin, glm::normalize(localDirRaw)};
    // The inverse transpose keeps normals perpendicular to their faces under uneven scale.
    const mat3 normalMatrix = glm::transpose(mat3(inverse));

    // Without an index list, the vertices are taken in order, three to a triangle.
    auto index = [g](std::size_t i) { return g->indices.empty() ? std::uint32_t(i) : g->indices[i]; };
    const std::size_t total = g->elementCount();
    auto testRange = [&](std::size_t start, std::size_t count, const Material* material) {
        if (!material)
            return;
        // Clamps a range that runs past the elements; the loop condition then drops an incomplete
        // last triangle.
        const std::size_t end = std::min(total, start + count);
        for (std::size_t i = start; i + 3 <= end; i += 3) {
            const std::uint32_t ia = index(i), ib = index(i + 1), ic = index(i + 2);
            // Skips a triangle whose index points beyond the positions instead of reading out of
            // bounds.
            if (ia >= g->positions.size() || ib >= g->positions.size() || ic >= g->positions.size())
                continue;
            const vec3& a = g->positions[ia];
            const vec3& b = g->positions[ib];
            const vec3& c = g->positions[ic];
            const auto t = intersectRayTriangle(local, a, b, c, material->side);
            if (!t)
                continue;
            const vec3 localPoint = local.at(*t);
            const vec3 worldPoint = vec3(world * vec4(localPoint, 1.0f));
            // Measured again in world space: on a mesh scaled by 2, a local t of 3 is a distance
            // of 6.
            const float distance = glm::length(worldPoint - ray.origin);
            if (distance < near || distance > far)
                continue;
            Intersection hit;
            hit.object = &object;
            hit.distance = distance;
            hit.point = worldPoint;
            // Follows the winding of a, b, c, so a hit on a back face still reports the
            // front-facing normal.
            hit.faceNormal = glm::normalize(normalMatrix * glm::cross(b - a, c - a));
            // Counts triangles from the start of the whole element list, not of the group: element
            // 12 gives face 4.
            hit.faceIndex = int(i / 3);
            // UVs are read only when there is one per vertex; otherwise hit.uv keeps its default.
            if (g->uvs.size() == g->positions.size()) {
                // Barycentric weights of the hit for the UV.
                const vec3 v0 = b - a, v1 = c - a, v2 = localPoint - a;
                const float d00 = glm::dot(v0, v0), d01 = glm::dot(v0, v1), d11 = glm::dot(v1, v1);
                const float d20 = glm::dot(v2, v0), d21 = glm::dot(v2, v1);
                const float den = d00 * d11 - d01 * d01;
                // The denominator is zero for a triangle without area, which has no usable
                // weights.
                if (den != 0.0f) {
                    const float v = (d11 * d20 - d01 * d21) / den;
                    const float w = (d00 * d21 - d01 * d20) / den;
                    // v and w weigh b and c, and a takes the rest: v = 0.25 and w = 0.25 leave 0.5
                    // for a.
                    hit.uv = g->uvs[ia] * (1.0f - v - w) + g->uvs[ib] * v + g->uvs[ic] * w;
                }
            }
            hits.push_back(hit);
        }
    };
    if (g->groups.empty()) {
        const Material* material = mesh.material();
        if (!material)
            return;
        // The tree only proposes triangles; testRange decides. Candidate 7 covers elements 21 to
        // 23.
        g->triangleBvh().forEachCandidate(
            local, [&](std::uint32_t t) { testRange(3 * std::size_t(t), 3, material); });
    } else {
        // Each group is scanned triangle by triangle with its own material, whose side setting
        // governs culling. A group whose index has no material slot is skipped.
        for (const GeometryGroup& grp : g->groups) {
            if (grp.materialIndex >= 0 && std::size_t(grp.materialIndex) < mesh.materials.size())
                testRange(grp.start, grp.count, mesh.materials[std::size_t(grp.materialIndex)].get());
        }
    }
}

void Raycaster::intersectSprite(Object3D& object, std::vector<Intersection>& hits) const
{
    auto& sprite = static_cast<Sprite&>(object);
    // The quad faces the camera the ray came from; without one it faces the ray.
    vec3 right, up, normal;
    if (m_camera) {
        const quat q = m_camera->worldQuaternion();
        right = q * vec3(1, 0, 0);
        up = q * vec3(0, 1, 0);
        normal = q * vec3(0, 0, 1);
    } else {
        normal = -ray.direction;
        // For a vertical ray the cross product is zero and normalizing it gives NaN, which the
        // check below replaces with the X axis.
        right = glm::normalize(glm::cross(vec3(0, 1, 0), normal));
        if (!std::isfinite(right.x))
            right = vec3(1, 0, 0);
        up = glm::cross(normal, right);
    }
    const vec3 centre = object.worldPosition();
    const float denom = glm::dot(ray.direction, normal);
    // The ray runs along the quad's plane, so there is no single crossing point to divide out.
    if (std::abs(denom) < 1e-8f)
        return;
    const float t = glm::dot(centre - ray.origin, normal) / denom;
    if (t < 0.0f)
        return;
    const vec3 p = ray.at(t);
    const vec3 scale = object.worldScale();
    float x = glm::dot(p - centre, right);
    float y = glm::dot(p - centre, up);
    if (const auto* m = dynamic_cast<const SpriteMaterial*>(sprite.material.get());
        m && m->rotation != 0.0f) {
        // Turns the hit point back by the sprite's rotation so the quad can be tested unrotated:
        // at 90°, the point (0, 1) becomes (1, 0).
        const float c = std::cos(-m->rotation), s = std::sin(-m->rotation);
        const float rx = c * x - s * y;
        y = s * x + c * y;
        x = rx;
    }
    // World scales are lengths, so this catches zero, which would otherwise divide by zero below.
    if (scale.x <= 0.0f || scale.y <= 0.0f)
        return;
    // Maps the offset from the node to 0..1 across the quad: x = 0.5 with scale 2 and center 0.5
    // gives u = 0.75. Values outside that range miss the quad.
    const float u = x / scale.x + sprite.center.x;
    const float v = y / scale.y + sprite.center.y;
    if (u < 0.0f || u > 1.0f || v < 0.0f || v > 1.0f)
        return;
    const float distance = glm::length(p - ray.origin);
    if (distance < near || distance > far)
        return;
    Intersection hit;
    hit.object = &object;
    hit.distance = distance;
    hit.point = p;
    hit.faceNormal = normal;
    hit.uv = vec2(u, v);
    hits.push_back(hit);
}

} // namespace velmora::engine

#pragma once

#include "engine/camera.h"
#include "engine/math.h"
#include "engine/object3d.h"

#include <limits>
#include <vector>

namespace velmora::engine {

// One hit of a ray: the object, the world point, its distance from the ray
// origin and the world normal of the face that was hit.
struct Intersection
{
    Object3D* object = nullptr;
    float distance = 0.0f;
    vec3 point{0.0f};
    vec3 faceNormal{0.0f};
    int faceIndex = -1; // triangle number within the geometry; −1 for sprites
    vec2 uv{0.0f};      // interpolated texture coordinate, when the geometry has them
};

// Casts rays on the CPU against meshes (per triangle, honouring the
// material's side) and sprites. World matrices are refreshed from the roots
// given, so results match what the next frame draws.
class Raycaster
{
public:
    Ray ray;
    float near = 0.0f;
    float far = std::numeric_limits<float>::infinity();
    // Whether hidden objects (own or inherited visible = false) can be hit.
    bool includeHidden = false;

    // Ray from the camera through normalised device coordinates; sprites then face this camera.
    void setFromCamera(const vec2& ndc, const PerspectiveCamera& camera);
    void set(const vec3& origin, const vec3& direction);

    // Hits on the object (and its descendants when recursive), nearest first.
    std::vector<Intersection> intersectObject(Object3D& object, bool recursive = true) const;
    std::vector<Intersection> intersectObjects(const std::vector<Object3D*>& objects,
                                               bool recursive = true) const;
    // The same into `hits` (emptied first): a caller that casts every frame
    // keeps one list and allocates nothing once it has grown.
    void intersectObjects(const std::vector<Object3D*>& objects, bool recursive,
                          std::vector<Intersection>& hits) const;

private:
    void collect(Object3D& object, bool recursive, std::vector<Intersection>& hits) const;
    void intersectMesh(Object3D& object, std::vector<Intersection>& hits) const;
    void intersectSprite(Object3D& object, std::vector<Intersection>& hits) const;

    const PerspectiveCamera* m_camera = nullptr;
};

} // namespace velmora::engine

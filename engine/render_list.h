#pragma once

#include "engine/camera.h"
#include "engine/color.h"
#include "engine/geometry.h"
#include "engine/material.h"
#include "engine/object3d.h"

#include <vector>

namespace velmora::engine {

class PointLight;

// One draw: a node, its geometry range and material, and its sort keys.
struct RenderItem
{
    Object3D* object = nullptr;
    Geometry* geometry = nullptr; // null for sprites
    Material* material = nullptr;
    std::uint32_t start = 0; // first index (or vertex) of the range
    std::uint32_t count = 0; // elements in the range
    float depth = 0.0f;      // distance in front of the camera (−view z)
    int renderOrder = 0;
    std::uint32_t sequence = 0; // traversal order, the last tie-breaker
};

// The lights of a scene reduced to what shaders need, in world space.
struct LightSet
{
    struct Directional
    {
        vec3 direction; // toward the light
        vec3 color;     // linear colour × intensity
    };
    struct Point
    {
        vec3 position;
        vec3 color;
        float range = 0.0f;
        float decay = 0.0f;
        const PointLight* light = nullptr;
    };
    vec3 ambient{0.0f};
    std::vector<Directional> directional;
    std::vector<Point> points;
};

// Everything a backend draws for one scene and camera, already sorted:
// opaque front to back, then transparent back to front, `renderOrder` first.
struct RenderList
{
    std::vector<RenderItem> opaque;
    std::vector<RenderItem> transparent;
    std::vector<RenderItem> shadowCasters; // meshes with castShadow, unsorted
    bool shadowReceivers = false;          // a drawn mesh samples shadow maps
    LightSet lights;
    mat4 view{1.0f};
    mat4 projection{1.0f};

    void clear();
};

// Brings the world matrices of the scene and camera up to date, collects
// visible drawables (culled by their bounding spheres) and lights, and sorts.
void buildRenderList(Object3D& scene, PerspectiveCamera& camera, RenderList& out, bool sortObjects = true);

} // namespace velmora::engine

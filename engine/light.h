#pragma once

#include "engine/color.h"
#include "engine/object3d.h"

namespace velmora::engine {

// Lights are nodes so they follow their parents. Intensities are on the
// artist scale: a directional light of intensity 1 on a white surface facing
// it gives colour 1 before tone mapping.
class AmbientLight : public Object3D
{
public:
    AmbientLight(Color c = {}, float i = 1.0f) : Object3D(ObjectKind::AmbientLight), color(c), intensity(i) {}
    Color color;
    float intensity;

protected:
    ObjectPtr cloneNode(const CloneOptions& options) const override;
};

// Parallel light shining from its world position toward `target` (world).
class DirectionalLight : public Object3D
{
public:
    DirectionalLight(Color c = {}, float i = 1.0f)
        : Object3D(ObjectKind::DirectionalLight), color(c), intensity(i)
    {}
    Color color;
    float intensity;
    vec3 target{0.0f};

protected:
    ObjectPtr cloneNode(const CloneOptions& options) const override;
};

// Light from a point. With range > 0 and decay > 0 the light fades as
// clamp(1 − d/range, 0, 1)^decay; otherwise it does not fade.
class PointLight : public Object3D
{
public:
    PointLight(Color c = {}, float i = 1.0f, float r = 0.0f, float k = 2.0f)
        : Object3D(ObjectKind::PointLight), color(c), intensity(i), range(r), decay(k)
    {}
    Color color;
    float intensity;
    float range;
    float decay;
    // Cube shadow map settings, used when castShadow is set.
    int shadowMapSize = 512;
    float shadowBias = 0.005f; // in units of the shadow far distance
    float shadowNear = 0.5f;
    float shadowFar = 0.0f; // 0: the range, or 500 without range

protected:
    ObjectPtr cloneNode(const CloneOptions& options) const override;
};

} // namespace velmora::engine

#pragma once

#include "engine/math.h"
#include "engine/object3d.h"

namespace velmora::engine {

// Perspective camera looking along its local −Z.
class PerspectiveCamera : public Object3D
{
public:
    PerspectiveCamera(float fovDegrees = 50.0f, float aspectRatio = 1.0f, float nearPlane = 0.1f,
                      float farPlane = 2000.0f);

    float fov;    // vertical field of view in degrees
    float aspect; // width / height
    float near;
    float far;

    mat4 projectionMatrix() const;
    // Inverse of the world matrix (as of the last updateWorldMatrix).
    mat4 viewMatrix() const { return glm::inverse(worldMatrix()); }
    // Ray from the camera through normalised device coordinates (x right, y up, in [−1, 1]).
    Ray rayFromNdc(const vec2& ndc) const;
    // Projects a world point to normalised device coordinates (z in [−1, 1] inside the frustum).
    vec3 project(const vec3& world) const;

protected:
    ObjectPtr cloneNode(const CloneOptions& options) const override;
};

} // namespace velmora::engine

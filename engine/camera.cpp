/*
 * Converts between screen and world through the projection and the world matrix, which callers
 * must have updated first.
 */
#include "engine/camera.h"

namespace velmora::engine {

PerspectiveCamera::PerspectiveCamera(float fovDegrees, float aspectRatio, float nearPlane, float farPlane)
    : Object3D(ObjectKind::Camera), fov(fovDegrees), aspect(aspectRatio), near(nearPlane), far(farPlane)
{}

mat4 PerspectiveCamera::projectionMatrix() const
{
    // A zero or negative aspect, as from an empty viewport, falls back to square.
    return glm::perspective(glm::radians(fov), aspect > 0.0f ? aspect : 1.0f, near, far);
}

Ray PerspectiveCamera::rayFromNdc(const vec2& ndc) const
{
    const mat4 inv = worldMatrix() * glm::inverse(projectionMatrix());
    // The depth 0.5 is arbitrary: points at other depths under the same pixel lie on the same ray.
    const vec4 p = inv * vec4(ndc, 0.5f, 1.0f);
    const vec3 origin = worldPosition();
    return {origin, glm::normalize(vec3(p) / p.w - origin)};
}

vec3 PerspectiveCamera::project(const vec3& world) const
{
    const vec4 clip = projectionMatrix() * viewMatrix() * vec4(world, 1.0f);
    return vec3(clip) / clip.w;
}

ObjectPtr PerspectiveCamera::cloneNode(const CloneOptions&) const
{
    auto copy = std::make_shared<PerspectiveCamera>(fov, aspect, near, far);
    copy->copyCommonFrom(*this);
    return copy;
}

} // namespace velmora::engine

/*
 * Collects pointer and wheel input as pending turn, zoom and pan amounts, which update() then
 * applies to the camera in one go. The pointer handlers leave the camera's position and rotation
 * alone, so several events between two frames simply add up. A press picks the drag state, moves
 * feed it and a release ends it, while the pending amounts stay for update().
 */
#include "engine/controls/orbit_controls.h"

#include <algorithm>
#include <cmath>

namespace velmora::engine {

namespace {
constexpr float twoPi = 6.28318530718f;
constexpr float epsilon = 1e-6f;
} // namespace

OrbitControls::OrbitControls(PerspectiveCamera& camera) : m_camera(camera)
{}

void OrbitControls::setViewportSize(int width, int height)
{
    // Both sizes are kept at least 1 because the height divides every drag distance.
    m_width = std::max(1, width);
    m_height = std::max(1, height);
}

bool OrbitControls::pointerDown(PointerButton button, float x, float y)
{
    if (!enabled)
        return false;
    m_state = button == PointerButton::Primary
                  ? State::Rotate
                  : (button == PointerButton::Middle ? State::Dolly : State::Pan);
    m_last = {x, y};
    return true;
}

bool OrbitControls::pointerMove(float x, float y)
{
    if (!enabled || m_state == State::None)
        return false;
    const vec2 delta = vec2(x, y) - m_last;
    m_last = {x, y};
    switch (m_state) {
    case State::Rotate:
        // A drag over the full viewport height turns the camera once around.
        m_deltaTheta -= twoPi * delta.x / float(m_height) * rotateSpeed;
        m_deltaPhi -= twoPi * delta.y / float(m_height) * rotateSpeed;
        break;
    case State::Dolly:
        // Only the direction of the move counts: at zoomSpeed 1 each event scales the distance by
        // 0.95 or about 1.053.
        if (delta.y > 0.0f)
            dolly(1.0f / std::pow(0.95f, zoomSpeed));
        else if (delta.y < 0.0f)
            dolly(std::pow(0.95f, zoomSpeed));
        break;
    case State::Pan:
        pan(delta.x * panSpeed, delta.y * panSpeed);
        break;
    case State::None:
        break;
    }
    return true;
}

bool OrbitControls::pointerUp(PointerButton, float, float)
{
    const bool was = m_state != State::None;
    m_state = State::None;
    return was && enabled;
}

bool OrbitControls::wheel(float deltaY)
{
    if (!enabled || deltaY == 0.0f)
        return false;
    const float step = std::pow(0.95f, zoomSpeed);
    dolly(deltaY < 0.0f ? step : 1.0f / step);
    return true;
}

void OrbitControls::pan(float dx, float dy)
{
    // Moving the pointer by the viewport height pans by the visible height at the target.
    m_camera.updateWorldMatrix(true, false);
    // This is half the visible height at the target: 10 units away with a 50 degree field of view
    // it is about 4.66, so a full-height drag pans 9.33.
    const float distance =
        glm::length(m_camera.position - target) * std::tan(glm::radians(m_camera.fov) / 2.0f);
    const mat4& m = m_camera.worldMatrix();
    const vec3 right = glm::normalize(vec3(m[0]));
    const vec3 up = glm::normalize(vec3(m[1]));
    // The target moves against the pointer, so the scene appears to follow the drag.
    m_panOffset += -right * (2.0f * dx * distance / float(m_height));
    m_panOffset += up * (2.0f * dy * distance / float(m_height));
}

bool OrbitControls::update()
{
    const vec3 before = m_camera.position;
    const quat beforeRot = m_camera.quaternion;
    vec3 offset = m_camera.position - target;
    float radius = glm::length(offset);
    float theta = std::atan2(offset.x, offset.z);
    // The angle is measured down from +Y; a camera sitting on the target has no direction and gets
    // 0.
    float phi = radius > 0.0f ? std::acos(std::clamp(offset.y / radius, -1.0f, 1.0f)) : 0.0f;
    const float k = enableDamping ? dampingFactor : 1.0f;
    theta += m_deltaTheta * k;
    phi += m_deltaPhi * k;
    // Staying just off the poles keeps x and z nonzero, so theta can be read back from the
    // position next frame.
    phi = std::clamp(phi, std::max(minPolarAngle, epsilon), std::min(maxPolarAngle, 3.14159265f - epsilon));
    radius = std::clamp(radius * m_scale, minDistance, maxDistance);
    target += m_panOffset * k;
    offset = vec3(radius * std::sin(phi) * std::sin(theta), radius * std::cos(phi),
                  radius * std::sin(phi) * std::cos(theta));
    m_camera.position = target + offset;
    m_camera.lookAt(target);
    if (enableDamping) {
        // With a factor of 0.05, frames apply 5%, 4.75% and so on of the original amount, which
        // adds up to the whole.
        m_deltaTheta *= 1.0f - dampingFactor;
        m_deltaPhi *= 1.0f - dampingFactor;
        m_panOffset *= 1.0f - dampingFactor;
    } else {
        m_deltaTheta = m_deltaPhi = 0.0f;
        m_panOffset = vec3(0.0f);
    }
    // Zoom is not damped, so its factor is used up at once.
    m_scale = 1.0f;
    // The absolute value is needed because a quaternion and its negative are the same rotation.
    const bool moved = glm::length(m_camera.position - before) > 1e-6f ||
                       1.0f - std::abs(glm::dot(m_camera.quaternion, beforeRot)) > 1e-8f;
    if (moved && onChange)
        onChange();
    return moved;
}

} // namespace velmora::engine

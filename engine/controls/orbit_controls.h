#pragma once

#include "engine/camera.h"
#include "engine/controls/pointer.h"

#include <functional>

namespace velmora::engine {

// Orbits a camera around a target: the primary button rotates, the wheel and
// the middle button dolly, the secondary button pans in screen space. Pointer
// positions are pixels from the top left of the viewport. Call update() once
// per frame; with damping the motion eases out over the following frames.
class OrbitControls
{
public:
    explicit OrbitControls(PerspectiveCamera& camera);

    vec3 target{0.0f};
    bool enabled = true;
    bool enableDamping = false;
    float dampingFactor = 0.05f;
    float minDistance = 0.0f;
    float maxDistance = 1e30f;
    float minPolarAngle = 0.0f;
    float maxPolarAngle = 3.14159265f;
    float rotateSpeed = 1.0f;
    float zoomSpeed = 1.0f;
    float panSpeed = 1.0f;

    // Called whenever update() moved the camera.
    std::function<void()> onChange;

    void setViewportSize(int width, int height);
    // Pointer events; return true when the controls used the event.
    bool pointerDown(PointerButton button, float x, float y);
    bool pointerMove(float x, float y);
    bool pointerUp(PointerButton button, float x, float y);
    // Wheel: negative deltaY (away from the user) zooms in.
    bool wheel(float deltaY);

    // Applies pending rotation, dolly and pan; returns true when the camera moved.
    bool update();
    bool isDragging() const { return m_state != State::None; }
    PerspectiveCamera& camera() { return m_camera; }

private:
    enum class State { None, Rotate, Dolly, Pan };

    void pan(float dx, float dy);
    void dolly(float factor) { m_scale *= factor; }

    PerspectiveCamera& m_camera;
    State m_state = State::None;
    vec2 m_last{0.0f};
    float m_deltaTheta = 0.0f;
    float m_deltaPhi = 0.0f;
    float m_scale = 1.0f;
    vec3 m_panOffset{0.0f};
    int m_width = 1;
    int m_height = 1;
};

} // namespace velmora::engine

#pragma once

#include "engine/camera.h"
#include "engine/nodes.h"

#include <functional>
#include <memory>

namespace velmora::engine {

// Drags an object along, around or in scale of one of its axes. The handles
// are ordinary scene nodes (helper()) that the owner adds to its scene; the
// gizmo keeps them on the object, facing the chosen space and at a constant
// size on screen. Pointer positions are pixels from the top left.
class TransformGizmo
{
public:
    enum class Mode { Translate, Rotate, Scale };
    enum class Space { Local, World };
    enum class Axis { None, X, Y, Z };

    explicit TransformGizmo(PerspectiveCamera& camera);

    void setViewportSize(int width, int height);
    void attach(Object3D* object);
    void detach();
    Object3D* object() const { return m_object; }

    void setMode(Mode mode);
    Mode mode() const { return m_mode; }
    Space space = Space::Local;
    float size = 1.0f; // handle size factor; 1 is the standard size
    bool enabled = true;

    // Called when a drag starts (true) or ends (false).
    std::function<void(bool dragging)> onDraggingChanged;
    // Called after each change the gizmo made to its object.
    std::function<void()> onObjectChange;

    // The axis whose handle lies under the pointer, or None.
    Axis axisAt(float x, float y);
    // Tracks the hovered axis (highlighted) and drives a drag in progress.
    bool pointerMove(float x, float y);
    // Starts a drag when the pointer is on a handle; returns true then.
    bool pointerDown(float x, float y);
    bool pointerUp(float x, float y);
    bool isDragging() const { return m_dragging; }
    Axis hoveredAxis() const { return m_hovered; }

    // Handles to add to the scene; hidden while detached.
    const std::shared_ptr<Group>& helper() const { return m_helper; }
    // Places the handles on the object for the current camera (call each frame).
    void updateHelper();

private:
    vec3 axisDirection(Axis axis) const; // world direction of an axis
    float handleLength() const;          // world length of a handle
    vec2 toScreen(const vec3& world) const;
    Ray rayAt(float x, float y) const;
    // Parameter along the axis line closest to the pointer ray.
    float axisParameter(const Ray& ray, const vec3& origin, const vec3& dir) const;
    void rebuildHandles();

    PerspectiveCamera& m_camera;
    Object3D* m_object = nullptr;
    Mode m_mode = Mode::Translate;
    Axis m_hovered = Axis::None;
    bool m_dragging = false;
    int m_width = 1;
    int m_height = 1;
    std::shared_ptr<Group> m_helper;
    std::shared_ptr<BasicMaterial> m_materials[3];

    // Drag start.
    Axis m_dragAxis = Axis::None;
    vec3 m_startWorldPos{0.0f};
    vec3 m_startPosition{0.0f};
    quat m_startQuaternion{1, 0, 0, 0};
    vec3 m_startScale{1.0f};
    vec3 m_dragDir{0.0f};
    float m_startParam = 0.0f;
    vec3 m_startVector{0.0f};
};

} // namespace velmora::engine

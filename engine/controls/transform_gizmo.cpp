/*
 * Draws three axis handles over an attached object and turns pointer drags on them into moves,
 * scalings or rotations of it. Picking works in pixels: axisAt projects the handles to the screen
 * and takes the nearest one within reach. pointerDown then records the object's pose and the
 * grabbed spot, and each pointerMove recomputes the pose from that record, so rounding errors do
 * not build up over a drag. updateHelper carries the result back to the handles' place, size and
 * colours.
 */
#include "engine/controls/transform_gizmo.h"

#include "engine/geometry_builders.h"

#include <algorithm>
#include <cmath>

namespace velmora::engine {

namespace {

constexpr float hoverPixels = 8.0f;
constexpr int circleSamples = 48;
const vec3 unitAxes[3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
const std::uint32_t axisColors[3] = {0xFF3352, 0x8BDC00, 0x2890FF};

int axisIndex(TransformGizmo::Axis a)
{
    // Maps the axis values 1 to 3 to array indexes, undoing the Axis(i + 1) of the loops below; it
    // must not be given None.
    return int(a) - 1;
}

float distanceToSegment(const vec2& p, const vec2& a, const vec2& b)
{
    const vec2 ab = b - a;
    const float len2 = glm::dot(ab, ab);
    // Clamping keeps the nearest point between the two ends, and a segment of zero length, such as
    // an axis seen end on, counts as its start point.
    const float t = len2 > 0.0f ? std::clamp(glm::dot(p - a, ab) / len2, 0.0f, 1.0f) : 0.0f;
    return glm::length(p - (a + ab * t));
}

// A point on the circle of radius 1 about `axis` in the gizmo frame.
vec3 circlePoint(int axis, float angle)
{
    // In each case the angle runs counter-clockwise seen from the axis tip, so angle 0 starts on
    // Y, Z and X respectively.
    const float c = std::cos(angle), s = std::sin(angle);
    if (axis == 0)
        return {0, c, s};
    if (axis == 1)
        return {s, 0, c};
    return {c, s, 0};
}

} // namespace

TransformGizmo::TransformGizmo(PerspectiveCamera& camera)
    : m_camera(camera), m_helper(std::make_shared<Group>())
{
    m_helper->visible = false;
    m_helper->name = "transform-gizmo";
    for (int i = 0; i < 3; ++i) {
        // All parts of one axis share this material, so updateHelper highlights a whole handle by
        // setting one colour.
        m_materials[i] = std::make_shared<BasicMaterial>();
        m_materials[i]->color = Color::fromHex(axisColors[i]);
        m_materials[i]->depthTest = false; // handles stay visible through the object
        m_materials[i]->depthWrite = false;
        m_materials[i]->transparent = true;
        m_materials[i]->toneMapped = false;
    }
    rebuildHandles();
}

void TransformGizmo::setViewportSize(int width, int height)
{
    m_width = std::max(1, width);
    m_height = std::max(1, height);
}

void TransformGizmo::attach(Object3D* object)
{
    m_object = object;
    m_helper->visible = object != nullptr;
    updateHelper();
}

void TransformGizmo::detach()
{
    // A drag cut short still reports its end, so a listener that paused other controls at the
    // start can resume them.
    if (m_dragging) {
        m_dragging = false;
        if (onDraggingChanged)
            onDraggingChanged(false);
    }
    m_object = nullptr;
    m_hovered = Axis::None;
    m_helper->visible = false;
}

void TransformGizmo::setMode(Mode mode)
{
    if (mode == m_mode)
        return;
    m_mode = mode;
    rebuildHandles();
    updateHelper();
}

void TransformGizmo::rebuildHandles()
{
    // Only the shapes depend on the mode; the materials are kept and reused. Handles are built at
    // unit length and sized later through the helper's scale.
    m_helper->clear();
    for (int i = 0; i < 3; ++i) {
        std::shared_ptr<Object3D> handle;
        if (m_mode == Mode::Rotate) {
            std::vector<vec3> pts;
            // The loop includes the last index, giving 49 points with the final one back on the
            // first, which closes the circle.
            for (int k = 0; k <= circleSamples; ++k)
                pts.push_back(circlePoint(i, float(k) / float(circleSamples) * 6.2831853f));
            handle = std::make_shared<Line>(makeLineStrip(pts), m_materials[i]);
        } else {
            auto group = std::make_shared<Group>();
            group->add(std::make_shared<Line>(makeLineStrip({vec3(0.0f), unitAxes[i]}), m_materials[i]));
            auto tip = std::make_shared<Mesh>(
                m_mode == Mode::Scale ? makeBox(0.12f, 0.12f, 0.12f) : makeOctahedron(0.08f), m_materials[i]);
            tip->position = unitAxes[i];
            group->add(tip);
            handle = group;
        }
        handle->renderOrder = 1000; // over everything else
        // The line and tip inside a group are drawn as objects of their own, so they need the
        // order too.
        for (const ObjectPtr& c : handle->children())
            c->renderOrder = 1000;
        m_helper->add(handle);
    }
}

vec3 TransformGizmo::axisDirection(Axis axis) const
{
    const vec3 local = unitAxes[axisIndex(axis)];
    // Without an object there is no local frame, so the world axis is used.
    if (space == Space::World || !m_object)
        return local;
    return glm::normalize(m_object->worldQuaternion() * local);
}

float TransformGizmo::handleLength() const
{
    if (!m_object)
        return 1.0f;
    // Growing with the distance cancels perspective, so the handles keep their size on screen. At
    // distance 10 and a 50 degree field of view the length is about 2.33.
    const float distance = glm::length(m_camera.worldPosition() - m_object->worldPosition());
    // A quarter of the viewport height at size 1.
    return distance * std::tan(glm::radians(m_camera.fov) / 2.0f) * 0.5f * size;
}

vec2 TransformGizmo::toScreen(const vec3& world) const
{
    const vec3 ndc = m_camera.project(world);
    // Pixel y runs down while device y runs up, hence the flip. In an 800 by 600 viewport the
    // device point (0, 0) lands on (400, 300); rayAt does the reverse.
    return {(ndc.x + 1.0f) * 0.5f * float(m_width), (1.0f - ndc.y) * 0.5f * float(m_height)};
}

Ray TransformGizmo::rayAt(float x, float y) const
{
    return m_camera.rayFromNdc({2.0f * x / float(m_width) - 1.0f, 1.0f - 2.0f * y / float(m_height)});
}

float TransformGizmo::axisParameter(const Ray& ray, const vec3& origin, const vec3& dir) const
{
    // Closest points of two lines: origin + t·dir and ray.origin + s·ray.direction.
    const vec3 w = origin - ray.origin;
    const float b = glm::dot(dir, ray.direction);
    const float d = glm::dot(dir, w);
    const float e = glm::dot(ray.direction, w);
    // Both directions have unit length, so this is the squared sine of the angle between them. It
    // nears zero when looking along the axis, where no single closest point exists.
    const float denom = 1.0f - b * b;
    if (std::abs(denom) < 1e-6f)
        return 0.0f;
    return (b * e - d) / denom;
}

TransformGizmo::Axis TransformGizmo::axisAt(float x, float y)
{
    if (!m_object || !enabled)
        return Axis::None;
    // The projections and world positions below read stored matrices, so both chains of parents
    // are brought up to date first.
    m_camera.updateWorldMatrix(true, false);
    m_object->updateWorldMatrix(true, false);
    const vec2 p(x, y);
    const vec3 origin = m_object->worldPosition();
    const float len = handleLength();
    Axis best = Axis::None;
    // Starting from the reach makes farther handles lose outright; on a tie the earlier axis
    // stays.
    float bestDistance = hoverPixels;
    for (int i = 0; i < 3; ++i) {
        const auto axis = Axis(i + 1);
        float d = 1e30f;
        if (m_mode == Mode::Rotate) {
            const quat frame = space == Space::Local ? m_object->worldQuaternion() : quat(1, 0, 0, 0);
            // The ring is tested as 48 projected segments, since a circle seen at an angle is no
            // longer round on screen.
            vec2 prev = toScreen(origin + frame * circlePoint(i, 0.0f) * len);
            for (int k = 1; k <= circleSamples; ++k) {
                const vec2 next = toScreen(
                    origin + frame * circlePoint(i, float(k) / float(circleSamples) * 6.2831853f) * len);
                d = std::min(d, distanceToSegment(p, prev, next));
                prev = next;
            }
        } else {
            d = distanceToSegment(p, toScreen(origin), toScreen(origin + axisDirection(axis) * len));
        }
        if (d < bestDistance) {
            bestDistance = d;
            best = axis;
        }
    }
    return best;
}

bool TransformGizmo::pointerMove(float x, float y)
{
    if (!m_dragging) {
        const Axis now = axisAt(x, y);
        if (now != m_hovered) {
            m_hovered = now;
            updateHelper();
        }
        // Hovering does not claim the event, so the caller can still pass it on.
        return false;
    }
    const Ray ray = rayAt(x, y);
    Object3D& o = *m_object;
    const int i = axisIndex(m_dragAxis);
    if (m_mode == Mode::Translate) {
        const float t = axisParameter(ray, m_startWorldPos, m_dragDir);
        // Only the change since the press counts: grabbed at 0.8 and now at 1.5, the object sits
        // 0.7 from its start, without jumping to the pointer.
        const vec3 world = m_startWorldPos + m_dragDir * (t - m_startParam);
        // The position is stored relative to the parent, so the world point goes through the
        // parent's inverse matrix.
        o.position = o.parent() ? vec3(glm::inverse(o.parent()->worldMatrix()) * vec4(world, 1.0f)) : world;
    } else if (m_mode == Mode::Scale) {
        const float t = axisParameter(ray, m_startWorldPos, m_dragDir);
        if (std::abs(m_startParam) > 1e-6f) {
            // Grabbed at 0.5 and pulled to 1.0 the scale doubles. The lower limit stops a drag
            // past the centre from flattening or mirroring the object.
            const float ratio = std::max(1e-3f, t / m_startParam);
            o.scale = m_startScale;
            o.scale[i] = m_startScale[i] * ratio;
        }
    } else {
        // Angle swept on the plane through the origin perpendicular to the axis.
        const float denom = glm::dot(ray.direction, m_dragDir);
        // A ray parallel to the plane never meets it, so the object keeps its last pose while the
        // drag goes on.
        if (std::abs(denom) < 1e-6f)
            return true;
        const float s = glm::dot(m_startWorldPos - ray.origin, m_dragDir) / denom;
        const vec3 v = ray.at(s) - m_startWorldPos;
        if (glm::length(v) < 1e-6f || glm::length(m_startVector) < 1e-6f)
            return true;
        const vec3 a = glm::normalize(m_startVector);
        const vec3 b = glm::normalize(v);
        // The cross product supplies the sign that the dot product lacks: a quarter turn gives
        // atan2(1, 0), about 1.571, and the opposite way gives the negative.
        const float angle = std::atan2(glm::dot(glm::cross(a, b), m_dragDir), glm::dot(a, b));
        if (space == Space::Local) {
            // Multiplying on the right turns the object about its own axis as it stood at the
            // press.
            o.quaternion = glm::normalize(m_startQuaternion * glm::angleAxis(angle, unitAxes[i]));
        } else {
            const quat parentWorld = o.parent() ? o.parent()->worldQuaternion() : quat(1, 0, 0, 0);
            // The rotation is stored in the parent's frame, so the world axis is taken there first
            // and then applied on the left.
            const vec3 parentAxis = glm::inverse(parentWorld) * m_dragDir;
            o.quaternion =
                glm::normalize(glm::angleAxis(angle, glm::normalize(parentAxis)) * m_startQuaternion);
        }
    }
    // Children are updated as well, so the whole subtree is current when onObjectChange runs.
    o.updateWorldMatrix(true, true);
    updateHelper();
    if (onObjectChange)
        onObjectChange();
    return true;
}

bool TransformGizmo::pointerDown(float x, float y)
{
    // A disabled or unattached gizmo gets None here, which also guards the dereference below. The
    // call refreshes the matrices that the start values are read from.
    const Axis axis = axisAt(x, y);
    if (axis == Axis::None)
        return false;
    Object3D& o = *m_object;
    m_dragAxis = axis;
    m_hovered = axis;
    m_startWorldPos = o.worldPosition();
    m_startPosition = o.position;
    m_startQuaternion = o.quaternion;
    m_startScale = o.scale;
    // The direction is fixed for the whole drag; otherwise a local rotation could shift its own
    // reference while turning.
    m_dragDir = axisDirection(axis);
    const Ray ray = rayAt(x, y);
    if (m_mode == Mode::Rotate) {
        const float denom = glm::dot(ray.direction, m_dragDir);
        const float s =
            std::abs(denom) > 1e-6f ? glm::dot(m_startWorldPos - ray.origin, m_dragDir) / denom : 0.0f;
        m_startVector = ray.at(s) - m_startWorldPos;
    } else {
        m_startParam = axisParameter(ray, m_startWorldPos, m_dragDir);
    }
    m_dragging = true;
    if (onDraggingChanged)
        onDraggingChanged(true);
    return true;
}

bool TransformGizmo::pointerUp(float, float)
{
    if (!m_dragging)
        return false;
    // The state is cleared before the callback, so a listener already sees the drag as over.
    m_dragging = false;
    m_dragAxis = Axis::None;
    if (onDraggingChanged)
        onDraggingChanged(false);
    return true;
}

void TransformGizmo::updateHelper()
{
    if (!m_object) {
        m_helper->visible = false;
        return;
    }
    m_object->updateWorldMatrix(true, false);
    m_camera.updateWorldMatrix(true, false);
    m_helper->position = m_object->worldPosition();
    m_helper->quaternion = space == Space::Local ? m_object->worldQuaternion() : quat(1, 0, 0, 0);
    // The size depends on the camera's distance, so this must run again after the camera moves for
    // the handles to look the same size.
    m_helper->scale = vec3(handleLength());
    for (int i = 0; i < 3; ++i) {
        const bool hot = m_hovered == Axis(i + 1);
        m_materials[i]->color = Color::fromHex(hot ? 0xFFFF40 : axisColors[i]);
    }
}

} // namespace velmora::engine

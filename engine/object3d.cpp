/*
 * Implements the scene graph: parents own their children through shared pointers, while each child
 * holds a raw back pointer that add, remove, clear and the destructor keep in step. World matrices
 * are cached, so a changed position, rotation or scale shows in world-space queries only after
 * updateWorldMatrix has run. Cloning copies one node through the virtual cloneNode, then recurses
 * over the children.
 */
#include "engine/object3d.h"

#include <algorithm>
#include <atomic>

namespace velmora::engine {

namespace {
std::atomic<std::uint64_t> nextObjectId{1};
// Raised by the constructor and lowered by the destructor; copying is deleted, so no node can slip
// past the count.
std::atomic<std::int64_t> liveObjects{0};
} // namespace

Object3D::Object3D(ObjectKind kind) : m_kind(kind), m_id(nextObjectId++)
{
    ++liveObjects;
}

std::int64_t Object3D::liveCount()
{
    return liveObjects.load();
}

Object3D::~Object3D()
{
    --liveObjects;
    // A child can outlive its parent through another shared pointer, and its raw back pointer must
    // not dangle.
    for (const ObjectPtr& child : m_children)
        child->m_parent = nullptr;
}

std::int64_t Object3D::tagInt(std::string_view key, std::int64_t fallback) const
{
    // The map's std::less<> comparator allows a lookup by string_view without building a
    // std::string.
    const auto it = tags.find(key);
    if (it == tags.end())
        return fallback;
    if (const auto* v = std::get_if<std::int64_t>(&it->second))
        return *v;
    // A stored double is cut toward zero: 2.9 reads as 2.
    if (const auto* d = std::get_if<double>(&it->second))
        return std::int64_t(*d);
    return fallback;
}

std::string Object3D::tagString(std::string_view key, const std::string& fallback) const
{
    const auto it = tags.find(key);
    if (it == tags.end())
        return fallback;
    if (const auto* v = std::get_if<std::string>(&it->second))
        return *v;
    return fallback;
}

bool Object3D::tagBool(std::string_view key, bool fallback) const
{
    const auto it = tags.find(key);
    if (it == tags.end())
        return fallback;
    // Only a stored bool counts; an integer 1 gives the fallback.
    if (const auto* v = std::get_if<bool>(&it->second))
        return *v;
    return fallback;
}

double Object3D::tagNumber(std::string_view key, double fallback) const
{
    const auto it = tags.find(key);
    if (it == tags.end())
        return fallback;
    if (const auto* d = std::get_if<double>(&it->second))
        return *d;
    // Integers widen to double, so a number tag can be read whichever of the two types was stored.
    if (const auto* v = std::get_if<std::int64_t>(&it->second))
        return double(*v);
    return fallback;
}

vec3 Object3D::tagVec3(std::string_view key, const vec3& fallback) const
{
    const auto it = tags.find(key);
    if (it == tags.end())
        return fallback;
    if (const auto* v = std::get_if<vec3>(&it->second))
        return *v;
    return fallback;
}

void Object3D::add(ObjectPtr child)
{
    if (!child || child.get() == this)
        return;
    // The by-value pointer keeps the child alive while its old parent lets go. Adding a child
    // again to the same parent moves it to the end.
    child->removeFromParent();
    child->m_parent = this;
    m_children.push_back(std::move(child));
}

void Object3D::remove(const Object3D* child)
{
    // Looks at direct children only; a deeper descendant or a stranger is left alone.
    const auto it = std::find_if(m_children.begin(), m_children.end(),
                                 [child](const ObjectPtr& c) { return c.get() == child; });
    if (it == m_children.end())
        return;
    (*it)->m_parent = nullptr;
    m_children.erase(it);
}

void Object3D::removeFromParent()
{
    if (m_parent)
        m_parent->remove(this); // may drop the last owner: touch nothing after
}

void Object3D::clear()
{
    for (const ObjectPtr& child : m_children)
        child->m_parent = nullptr;
    m_children.clear();
}

mat4 Object3D::localMatrix() const
{
    // Builds translation * rotation * scale directly: scaling a rotation column equals multiplying
    // by the scale matrix on the right, so children are scaled before they are rotated.
    mat4 m = glm::mat4_cast(quaternion);
    m[0] *= scale.x;
    m[1] *= scale.y;
    m[2] *= scale.z;
    m[3] = vec4(position, 1.0f);
    return m;
}

void Object3D::updateWorldMatrix(bool updateParents, bool updateChildren)
{
    // Climbs to the root first, without descending into the siblings along the way.
    if (updateParents && m_parent)
        m_parent->updateWorldMatrix(true, false);
    // Uses the parent's cached matrix, so a call with updateParents off needs the parent to be
    // current already.
    m_world = m_parent ? m_parent->m_world * localMatrix() : localMatrix();
    if (updateChildren) {
        // This node was just refreshed, so the children need not look upward again.
        for (const ObjectPtr& child : m_children)
            child->updateWorldMatrix(false, true);
    }
}

quat Object3D::worldQuaternion() const
{
    // Scale sits in the column lengths; it must be divided out before the matrix can be read as a
    // rotation.
    mat3 r(m_world);
    r[0] = glm::normalize(r[0]);
    r[1] = glm::normalize(r[1]);
    r[2] = glm::normalize(r[2]);
    return glm::normalize(glm::quat_cast(r));
}

vec3 Object3D::worldScale() const
{
    // Lengths carry no sign: a scale of -2 on an unrotated root reports as 2.
    return {glm::length(vec3(m_world[0])), glm::length(vec3(m_world[1])), glm::length(vec3(m_world[2]))};
}

void Object3D::lookAt(const vec3& target, const vec3& up)
{
    // Refreshes this node and its ancestors so the eye point and the parent's rotation are
    // current. The new rotation reaches m_world only at the next update.
    updateWorldMatrix(true, false);
    const quat world = lookAtRotation(worldPosition(), target, up, m_kind == ObjectKind::Camera);
    // World rotation is parent * local, so the parent's part is undone from the left.
    if (m_parent)
        quaternion = glm::normalize(glm::inverse(m_parent->worldQuaternion()) * world);
    else
        quaternion = world;
}

void Object3D::setRotationFromEuler(const vec3& xyz)
{
    quaternion = glm::angleAxis(xyz.x, vec3(1, 0, 0)) * glm::angleAxis(xyz.y, vec3(0, 1, 0)) *
                 glm::angleAxis(xyz.z, vec3(0, 0, 1));
}

vec3 Object3D::rotationEuler() const
{
    // Decomposition of R = Rx·Ry·Rz.
    const mat3 m = glm::mat3_cast(quaternion);
    // GLM indexes column first, so m13 (row 1, column 3) is m[2][0].
    const float m13 = m[2][0], m23 = m[2][1], m33 = m[2][2];
    const float m11 = m[0][0], m12 = m[1][0], m32 = m[1][2], m22 = m[1][1];
    vec3 e;
    // Rounding can push m13 slightly beyond 1, where asin would return NaN.
    e.y = std::asin(std::clamp(m13, -1.0f, 1.0f));
    if (std::abs(m13) < 0.9999999f) {
        e.x = std::atan2(-m23, m33);
        e.z = std::atan2(-m12, m11);
    } else {
        // At y = ±90° the X and Z turns share one axis and cannot be told apart, so all of it goes
        // to x. For x = 20°, y = 90°, z = 10° the result is x = 30°, z = 0: the same rotation,
        // other angles.
        e.x = std::atan2(m32, m22);
        e.z = 0.0f;
    }
    return e;
}

void Object3D::rotateOnAxis(const vec3& axis, float angle)
{
    // Multiplying on the right turns about the node's own axis, on the left (below) about the
    // parent's. Normalizing stops rounding errors from building up over many small turns.
    quaternion = glm::normalize(quaternion * glm::angleAxis(angle, glm::normalize(axis)));
}

void Object3D::rotateOnWorldAxis(const vec3& axis, float angle)
{
    quaternion = glm::normalize(glm::angleAxis(angle, glm::normalize(axis)) * quaternion);
}

void Object3D::traverse(const std::function<void(Object3D&)>& visit)
{
    // The visitor may change the children of the node it is given, as their loop has not begun,
    // but changing the parent's list would invalidate the loop running over it.
    visit(*this);
    for (const ObjectPtr& child : m_children)
        child->traverse(visit);
}

void Object3D::traverseVisible(const std::function<void(Object3D&)>& visit)
{
    // Checks flags from this node downward only; hidden ancestors are the business of
    // isVisibleInTree.
    if (!visible)
        return;
    visit(*this);
    for (const ObjectPtr& child : m_children)
        child->traverseVisible(visit);
}

Object3D* Object3D::findByName(std::string_view wanted)
{
    // Depth first with the node itself before its children, so the first match in that order wins.
    if (name == wanted)
        return this;
    for (const ObjectPtr& child : m_children) {
        if (Object3D* found = child->findByName(wanted))
            return found;
    }
    return nullptr;
}

bool Object3D::isVisibleInTree() const
{
    for (const Object3D* o = this; o; o = o->m_parent) {
        if (!o->visible)
            return false;
    }
    return true;
}

ObjectPtr Object3D::clone(const CloneOptions& options) const
{
    ObjectPtr copy = cloneNode(options);
    // The copied root has no parent; its children are added in the original order.
    for (const ObjectPtr& child : m_children)
        copy->add(child->clone(options));
    return copy;
}

ObjectPtr Object3D::cloneNode(const CloneOptions&) const
{
    // Makes a plain Object3D of the same kind. Code that casts by kind, as the raycaster does for
    // meshes, relies on such types overriding this.
    auto copy = std::make_shared<Object3D>(m_kind);
    copy->copyCommonFrom(*this);
    return copy;
}

void Object3D::copyCommonFrom(const Object3D& other)
{
    name = other.name;
    position = other.position;
    quaternion = other.quaternion;
    scale = other.scale;
    visible = other.visible;
    renderOrder = other.renderOrder;
    castShadow = other.castShadow;
    receiveShadow = other.receiveShadow;
    frustumCulled = other.frustumCulled;
    tags = other.tags;
    userData = other.userData;
    // Gives the copy the source's cached placement, which holds until the copy is next updated
    // under its own parent.
    m_world = other.m_world;
}

ObjectPtr Group::cloneNode(const CloneOptions&) const
{
    auto copy = std::make_shared<Group>();
    copy->copyCommonFrom(*this);
    return copy;
}

ObjectPtr Scene::cloneNode(const CloneOptions&) const
{
    auto copy = std::make_shared<Scene>();
    copy->copyCommonFrom(*this);
    return copy;
}

} // namespace velmora::engine

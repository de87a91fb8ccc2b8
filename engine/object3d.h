#pragma once

#include "engine/math.h"

#include <any>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace velmora::engine {

// What a node is; the renderer and the raycaster switch on it instead of RTTI.
enum class ObjectKind {
    Group,
    Scene,
    Mesh,
    Points,
    Line,
    Sprite,
    Camera,
    AmbientLight,
    DirectionalLight,
    PointLight
};

// A small tag value: flags, ids, keys and directions the game attaches to scene objects.
using TagValue = std::variant<bool, std::int64_t, double, std::string, vec3>;

// How a deep copy treats shared resources.
struct CloneOptions
{
    bool cloneMaterials = false; // give the copy its own materials (textures stay shared)
    bool cloneGeometry = false;  // give the copy its own geometry
};

class Object3D;
using ObjectPtr = std::shared_ptr<Object3D>;

// A scene-graph node: local transform (position, rotation, scale), children,
// visibility, draw order and tags. World matrices are cached and brought up
// to date by updateWorldMatrix (the renderer does it once per frame).
class Object3D : public std::enable_shared_from_this<Object3D>
{
public:
    explicit Object3D(ObjectKind kind = ObjectKind::Group);
    Object3D(const Object3D&) = delete;
    Object3D& operator=(const Object3D&) = delete;
    virtual ~Object3D();

    ObjectKind kind() const { return m_kind; }
    // How many nodes exist right now, in every scene (a leak check for tests).
    static std::int64_t liveCount();
    // Unique per node for the run; ties in draw order follow it.
    std::uint64_t id() const { return m_id; }

    std::string name;    // free label, searched by findByName
    vec3 position{0.0f}; // relative to the parent
    quat quaternion{1.0f, 0.0f, 0.0f, 0.0f};
    vec3 scale{1.0f};
    bool visible = true;                               // hides the node and its whole subtree
    int renderOrder = 0;                               // sorts before depth in both draw lists
    bool castShadow = false;                           // drawn into shadow maps
    bool receiveShadow = false;                        // samples shadow maps
    bool frustumCulled = true;                         // skipped when its bounding sphere is off screen
    std::map<std::string, TagValue, std::less<>> tags; // game tags (facilityId, hotspotKey…)
    std::any userData;                                 // anything else the owner wants to keep on the node

    // Tag helpers; the getters return the fallback when absent or of another type.
    void setTag(const std::string& key, TagValue value) { tags[key] = std::move(value); }
    bool hasTag(std::string_view key) const { return tags.find(key) != tags.end(); }
    std::int64_t tagInt(std::string_view key, std::int64_t fallback = 0) const;
    std::string tagString(std::string_view key, const std::string& fallback = {}) const;
    bool tagBool(std::string_view key, bool fallback = false) const;
    double tagNumber(std::string_view key, double fallback = 0.0) const;
    vec3 tagVec3(std::string_view key, const vec3& fallback = vec3(0.0f)) const;

    // Hierarchy. add() takes the child away from its previous parent first.
    Object3D* parent() const { return m_parent; }
    const std::vector<ObjectPtr>& children() const { return m_children; }
    void add(ObjectPtr child);
    void remove(const Object3D* child);
    void removeFromParent();
    void clear();

    // Transforms.
    mat4 localMatrix() const;
    const mat4& worldMatrix() const { return m_world; }
    // Recomputes this node's world matrix, optionally its ancestors' first and
    // its descendants' after.
    void updateWorldMatrix(bool updateParents = false, bool updateChildren = true);
    vec3 worldPosition() const { return vec3(m_world[3]); }
    quat worldQuaternion() const;
    vec3 worldScale() const;
    vec3 localToWorld(const vec3& p) const { return vec3(m_world * vec4(p, 1.0f)); }
    vec3 worldToLocal(const vec3& p) const { return vec3(glm::inverse(m_world) * vec4(p, 1.0f)); }
    // Turns the node so that its +Z (−Z for cameras) faces a world point.
    void lookAt(const vec3& target, const vec3& up = vec3(0.0f, 1.0f, 0.0f));
    // Euler angles in radians applied X, then Y, then Z (intrinsic XYZ).
    void setRotationFromEuler(const vec3& xyz);
    vec3 rotationEuler() const;
    void rotateOnAxis(const vec3& axis, float angle);      // local axis
    void rotateOnWorldAxis(const vec3& axis, float angle); // parent-space axis

    // Visits this node and all descendants, parents first.
    void traverse(const std::function<void(Object3D&)>& visit);
    // Same, skipping hidden subtrees.
    void traverseVisible(const std::function<void(Object3D&)>& visit);
    Object3D* findByName(std::string_view wanted);
    // True when this node and all its ancestors are visible.
    bool isVisibleInTree() const;

    // Deep copy of the node and its subtree. Geometry and materials are shared
    // unless the options ask for copies; tags and user data are copied.
    ObjectPtr clone(const CloneOptions& options = {}) const;

protected:
    // The node itself without children, for clone().
    virtual ObjectPtr cloneNode(const CloneOptions& options) const;
    // Copies the fields every node has (not id, parent or children).
    void copyCommonFrom(const Object3D& other);

private:
    ObjectKind m_kind;
    std::uint64_t m_id;
    Object3D* m_parent = nullptr;
    std::vector<ObjectPtr> m_children;
    mat4 m_world{1.0f};
};

// A node that only groups others.
class Group : public Object3D
{
public:
    Group() : Object3D(ObjectKind::Group) {}

protected:
    ObjectPtr cloneNode(const CloneOptions& options) const override;
};

// The root of a drawn scene.
class Scene : public Object3D
{
public:
    Scene() : Object3D(ObjectKind::Scene) {}

protected:
    ObjectPtr cloneNode(const CloneOptions& options) const override;
};

} // namespace velmora::engine

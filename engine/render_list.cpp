/*
 * Turns a scene graph into the flat draw lists and light set for one frame. buildRenderList
 * refreshes the matrices, derives the frustum from the camera, then sends a Collector down the
 * tree; push files each accepted draw as opaque or transparent, and lights are gathered on the
 * same walk. Sorting comes last, on keys stored during the walk. Items hold raw pointers, so a
 * list is usable only while the scene keeps its nodes, geometries and materials alive.
 */
#include "engine/render_list.h"

#include "engine/light.h"
#include "engine/nodes.h"

#include <algorithm>

namespace velmora::engine {

void RenderList::clear()
{
    opaque.clear();
    transparent.clear();
    shadowCasters.clear();
    shadowReceivers = false;
    // Emptied in place: the lists keep their room from one frame to the next.
    lights.ambient = vec3(0.0f);
    lights.directional.clear();
    lights.points.clear();
}

namespace {

struct Collector
{
    RenderList& out;
    Frustum frustum;
    mat4 view;
    std::uint32_t sequence = 0;

    // View space looks down negative z, so the sign is flipped: a centre at view z = −5 gives
    // depth 5, and one behind the camera a negative depth. Without a usable bounding sphere the
    // object's origin stands in.
    float depthOf(const Object3D& o, const Geometry* g) const
    {
        vec3 centre = g ? g->boundingSphere().center : vec3(0.0f);
        if (g && g->boundingSphere().isEmpty())
            centre = vec3(0.0f);
        const vec3 world = vec3(o.worldMatrix() * vec4(centre, 1.0f));
        return -(view * vec4(world, 1.0f)).z;
    }

    // Opting out through frustumCulled wins even over an empty sphere. The sphere is moved to
    // world space to match a frustum taken from projection * view.
    bool culled(const Object3D& o, const Geometry* g) const
    {
        if (!o.frustumCulled || !g)
            return false;
        const Sphere& s = g->boundingSphere();
        if (s.isEmpty())
            return true;
        return !frustum.intersects(s.transformed(o.worldMatrix()));
    }

    void push(Object3D& o, Geometry* g, Material* m, std::uint32_t start, std::uint32_t count, float depth)
    {
        if (!m || !m->visible || count == 0)
            return;
        RenderItem item{&o, g, m, start, count, depth, o.renderOrder, sequence++};
        (m->transparent ? out.transparent : out.opaque).push_back(item);
    }

    // An invisible node ends the walk for its whole subtree, lights included. The breaks below
    // only leave the switch, so a culled or empty node still has its children visited.
    void visit(Object3D& o)
    {
        if (!o.visible)
            return;
        switch (o.kind()) {
        case ObjectKind::Mesh: {
            auto& mesh = static_cast<Mesh&>(o);
            Geometry* g = mesh.geometry.get();
            if (!g || g->positions.empty())
                break;
            const auto total = std::uint32_t(g->elementCount());
            // Casters are taken before culling because a mesh outside the view can still throw a
            // shadow into it. One entry covers the whole geometry, whatever its groups, with the
            // first visible material.
            if (o.castShadow) {
                for (const MaterialPtr& m : mesh.materials) {
                    if (m && m->visible) {
                        out.shadowCasters.push_back({&o, g, m.get(), 0, total, 0.0f, 0, 0});
                        break;
                    }
                }
            }
            if (culled(o, g))
                break;
            out.shadowReceivers = out.shadowReceivers || o.receiveShadow;
            const float depth = depthOf(o, g);
            if (g->groups.empty()) {
                push(o, g, mesh.material(), 0, total, depth);
            } else {
                for (const GeometryGroup& grp : g->groups) {
                    if (grp.materialIndex < 0 || std::size_t(grp.materialIndex) >= mesh.materials.size())
                        continue;
                    // Clamping start first keeps the subtraction from wrapping. With total 36, a
                    // group at 30 asking for 12 gets 6, and one at 40 becomes start 36 with count
                    // 0, which push drops.
                    const std::uint32_t start = std::min(grp.start, total);
                    const std::uint32_t count = std::min(grp.count, total - start);
                    push(o, g, mesh.materials[std::size_t(grp.materialIndex)].get(), start, count, depth);
                }
            }
            break;
        }
        case ObjectKind::Points: {
            auto& pts = static_cast<Points&>(o);
            Geometry* g = pts.geometry.get();
            if (g && !culled(o, g))
                push(o, g, pts.material.get(), 0, std::uint32_t(g->vertexCount()), depthOf(o, g));
            break;
        }
        case ObjectKind::Line: {
            auto& line = static_cast<Line&>(o);
            Geometry* g = line.geometry.get();
            if (g && !culled(o, g))
                push(o, g, line.material.get(), 0, std::uint32_t(g->elementCount()), depthOf(o, g));
            break;
        }
        case ObjectKind::Sprite: {
            auto& sprite = static_cast<Sprite&>(o);
            const vec3 scale = o.worldScale();
            // A centred quad's half-diagonal is at most about 0.707 times its longer side, so 0.75
            // encloses it at any rotation.
            const Sphere bound{o.worldPosition(), 0.75f * std::max(scale.x, scale.y)};
            if (o.frustumCulled && !frustum.intersects(bound))
                break;
            push(o, nullptr, sprite.material.get(), 0, 6, depthOf(o, nullptr));
            break;
        }
        case ObjectKind::AmbientLight: {
            const auto& l = static_cast<const AmbientLight&>(o);
            out.lights.ambient += l.color.toVec3() * l.intensity;
            break;
        }
        case ObjectKind::DirectionalLight: {
            const auto& l = static_cast<const DirectionalLight&>(o);
            vec3 dir = o.worldPosition() - l.target;
            // Normalising a zero vector would give NaN, so a light placed exactly on its target
            // gets the up direction instead.
            dir = glm::dot(dir, dir) > 0.0f ? glm::normalize(dir) : vec3(0.0f, 1.0f, 0.0f);
            out.lights.directional.push_back({dir, l.color.toVec3() * l.intensity});
            break;
        }
        case ObjectKind::PointLight: {
            const auto& l = static_cast<const PointLight&>(o);
            out.lights.points.push_back(
                {o.worldPosition(), l.color.toVec3() * l.intensity, l.range, l.decay, &l});
            break;
        }
        default:
            break;
        }
        for (const ObjectPtr& child : o.children())
            visit(*child);
    }
};

} // namespace

void buildRenderList(Object3D& scene, PerspectiveCamera& camera, RenderList& out, bool sortObjects)
{
    out.clear();
    // Matrices must be current before the view matrix, frustum, bounds and depths are derived from
    // them.
    scene.updateWorldMatrix(false, true);
    camera.updateWorldMatrix(true, false);
    out.view = camera.viewMatrix();
    out.projection = camera.projectionMatrix();
    Collector collector{out, Frustum::fromMatrix(out.projection * out.view), out.view};
    collector.visit(scene);
    if (!sortObjects)
        return;
    std::sort(out.opaque.begin(), out.opaque.end(), [](const RenderItem& a, const RenderItem& b) {
        if (a.renderOrder != b.renderOrder)
            return a.renderOrder < b.renderOrder;
        if (a.depth != b.depth)
            return a.depth < b.depth;
        return a.sequence < b.sequence;
    });
    // Blending needs what lies behind drawn first, so depth runs the other way here. The sequence
    // tie-breaker still ascends: std::sort isn't stable, and equal depths could otherwise change
    // order between frames.
    std::sort(out.transparent.begin(), out.transparent.end(), [](const RenderItem& a, const RenderItem& b) {
        if (a.renderOrder != b.renderOrder)
            return a.renderOrder < b.renderOrder;
        if (a.depth != b.depth)
            return a.depth > b.depth;
        return a.sequence < b.sequence;
    });
}

} // namespace velmora::engine

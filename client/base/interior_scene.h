#pragma once

#include "base_build_state.h"
#include "engine/geometry.h"
#include "engine/material.h"
#include "interior_geometry.h"
#include "module_catalog.h"
#include "production_chain.h"

#include <QHash>
#include <array>

// The interior's engine objects: floor, grid lines, border, module bodies,
// status spheres and the two previews, all under BaseBuildState::root.
namespace velmora::base {

// Shapes and materials every body of one kind shares, and those of the
// status spheres: an interior of a thousand modules then holds a handful of
// each instead of thousands.
class InteriorLooks
{
public:
    InteriorLooks();

    // Shape and material of a module body drawn as `kind` (not a conveyor).
    const engine::GeometryPtr& bodyShape(const ModuleKind& kind) const;
    const engine::MaterialPtr& bodyMaterial(const ModuleKind& kind) const;
    // A conveyor's bar is a unit-long box stretched along its X axis.
    const engine::GeometryPtr& barShape() const { return m_bar; }
    const engine::MaterialPtr& barMaterial() const { return m_barMaterial; }
    // A malformed conveyor: a small cube whose material draws nothing, so the
    // ray caster still finds it (it skips hidden nodes, not hidden materials).
    const engine::GeometryPtr& malformedShape() const { return m_malformed; }
    const engine::MaterialPtr& malformedMaterial() const { return m_malformedMaterial; }
    const engine::GeometryPtr& sphereShape() const { return m_sphere; }
    const engine::MaterialPtr& sphereMaterial(ModuleStatus status) const;

private:
    QHash<QString, engine::GeometryPtr> m_shapes;
    QHash<QString, engine::MaterialPtr> m_materials;
    engine::GeometryPtr m_bar;
    engine::MaterialPtr m_barMaterial;
    engine::GeometryPtr m_malformed;
    engine::MaterialPtr m_malformedMaterial;
    engine::GeometryPtr m_sphere;
    std::array<engine::MaterialPtr, 4> m_sphereMaterials;
};

// A body's own shape for a kind (the preview makes its own each time).
engine::GeometryPtr makeBodyShape(const ModuleKind& kind);

// Tags every module body carries: the record's stored coordinates, by which a
// click finds its record.
inline constexpr const char* storedXTag = "storedX";
inline constexpr const char* storedZTag = "storedZ";
Cell storedCell(const engine::Object3D& body);

// Builds the root at `origin` with floor, grid lines and border for
// `state.halfExtent`, and adds it to `scene`.
void buildInteriorFrame(BaseBuildState& state, engine::Object3D& scene, const Vec3& origin);

// Rebuilds every module body and status sphere from `modules`.
void drawModules(BaseBuildState& state, const QList<InteriorModule>& modules, const InteriorLooks& looks);

// Removes the bodies and spheres (their shared looks stay with InteriorLooks).
void removeModuleBodies(BaseBuildState& state);

// Removes the placement preview body and hides the line (kept for reuse).
void hidePreviews(BaseBuildState& state);

// Removes every interior object and the root from the scene; the root is
// then none and halfExtent 0. Nothing happens without a root.
void clearInteriorObjects(BaseBuildState& state);

} // namespace velmora::base

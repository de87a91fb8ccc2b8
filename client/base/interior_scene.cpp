/*
 * Turns an interior's module records into engine nodes under a single root, and takes them down
 * again. buildInteriorFrame makes the root with floor, grid and border, drawModules fills it from
 * a record list as often as that list changes, and clearInteriorObjects dismantles everything. The
 * root pointer in the shared state doubles as the sign that an interior exists: drawing, hiding
 * previews and clearing all stop early without it. Module bodies and status spheres borrow their
 * shapes and materials from an InteriorLooks, so a redraw creates nodes only, while the frame's
 * objects have their own.
 */
#include "interior_scene.h"

#include "engine/geometry_builders.h"
#include "module_catalog.h"

#include <cmath>
#include <numbers>

namespace velmora::base {

using engine::Color;
using engine::vec3;

namespace {

vec3 toVec(const Vec3& v)
{
    return vec3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

// Emission uses the same colour as the surface, so a body keeps its hue in poor light; the
// intensity is 0.06 for module kinds and 0.08 for bars.
std::shared_ptr<engine::StandardMaterial> bodyLook(quint32 colour, float emissiveIntensity)
{
    auto material = std::make_shared<engine::StandardMaterial>();
    material->color = Color::fromHex(colour);
    material->roughness = 0.55f;
    material->metalness = 0.15f;
    material->emissive = Color::fromHex(colour);
    material->emissiveIntensity = emissiveIntensity;
    return material;
}

constexpr quint32 barColour = 0x64748B;

// Takes a node out of its parent and drops what it alone owns.
void release(engine::Mesh& mesh)
{
    mesh.removeFromParent();
    mesh.geometry.reset();
    mesh.materials.clear();
}

void release(engine::Line& line)
{
    line.removeFromParent();
    line.geometry.reset();
    line.material.reset();
}

} // namespace

// Anything that is not a Box becomes a cylinder, so a Bar kind, whose radii and height are all 0
// in the catalog, must not be passed here.
engine::GeometryPtr makeBodyShape(const ModuleKind& kind)
{
    if (kind.shape == BodyShape::Box) {
        return engine::makeBox(static_cast<float>(kind.sizeX), static_cast<float>(kind.height),
                               static_cast<float>(kind.sizeZ));
    }
    return engine::makeCylinder(static_cast<float>(kind.radiusTop), static_cast<float>(kind.radiusBottom),
                                static_cast<float>(kind.height), kind.sides);
}

InteriorLooks::InteriorLooks()
{
    for (const ModuleKind& kind : moduleCatalog()) {
        // Bars get no entry in either map, which makes bodyShape and bodyMaterial fall back to the
        // first catalog kind if asked for one.
        if (kind.shape == BodyShape::Bar) {
            continue;
        }
        m_shapes.insert(kind.type, makeBodyShape(kind));
        m_materials.insert(kind.type, bodyLook(kind.colour, 0.06f));
    }
    m_bar = engine::makeBox(1.0f, 0.08f, 0.22f);
    m_barMaterial = bodyLook(barColour, 0.08f);
    const auto side = static_cast<float>(malformedConveyorSide);
    m_malformed = engine::makeBox(side, side, side);
    // A separate material is needed although the look equals the bar's: hiding the shared one
    // would make every well-formed conveyor vanish too.
    m_malformedMaterial = bodyLook(barColour, 0.08f);
    m_malformedMaterial->visible = false;
    m_sphere = engine::makeSphere(static_cast<float>(statusSphereRadius), 8, 8);
    const ModuleStatus statuses[] = {ModuleStatus::ChainComplete, ModuleStatus::Wired,
                                     ModuleStatus::TypeUnwired, ModuleStatus::OtherOfTypeWired};
    for (ModuleStatus status : statuses) {
        auto material = std::make_shared<engine::StandardMaterial>();
        material->color = Color::fromHex(statusColour(status));
        material->emissive = material->color;
        material->emissiveIntensity = 0.9f;
        material->transparent = true;
        material->opacity = 0.95f;
        // A translucent sphere that wrote depth could hide things drawn after it, so it only tests
        // against what is there.
        material->depthWrite = false;
        // The status value itself is the index, so the enum values must stay within 0 to 3; a
        // further status needs a larger array and an entry in the list above.
        m_sphereMaterials[static_cast<std::size_t>(status)] = material;
    }
}

const engine::GeometryPtr& InteriorLooks::bodyShape(const ModuleKind& kind) const
{
    const auto found = m_shapes.constFind(kind.type);
    // The fallback is dereferenced without a check, which holds only while the first catalog entry
    // is not a bar and so was inserted by the constructor.
    return found != m_shapes.cend() ? *found : *m_shapes.constFind(moduleCatalog().front().type);
}

const engine::MaterialPtr& InteriorLooks::bodyMaterial(const ModuleKind& kind) const
{
    const auto found = m_materials.constFind(kind.type);
    return found != m_materials.cend() ? *found : *m_materials.constFind(moduleCatalog().front().type);
}

const engine::MaterialPtr& InteriorLooks::sphereMaterial(ModuleStatus status) const
{
    return m_sphereMaterials[static_cast<std::size_t>(status)];
}

Cell storedCell(const engine::Object3D& body)
{
    return Cell{body.tagInt(storedXTag), body.tagInt(storedZTag)};
}

// Expects halfExtent to be set already, and overwrites the root pointer without detaching a former
// root, so an earlier frame has to be cleared first. With a half extent of 5 the floor is 10 by 10
// and the border runs from -5 to 5 on both axes, relative to the origin.
void buildInteriorFrame(BaseBuildState& state, engine::Object3D& scene, const Vec3& origin)
{
    const int h = state.halfExtent;
    const auto side = static_cast<float>(2 * h);
    state.root = std::make_shared<engine::Group>();
    state.root->name = "baseBuildRoot";
    state.root->position = toVec(origin);
    scene.add(state.root);

    auto floorLook = std::make_shared<engine::StandardMaterial>();
    floorLook->color = Color::fromHex(0x112033);
    floorLook->roughness = 0.95f;
    floorLook->metalness = 0.01f;
    state.floorMesh = std::make_shared<engine::Mesh>(engine::makePlane(side, side), floorLook);
    state.floorMesh->rotateOnAxis(vec3(1.0f, 0.0f, 0.0f), -std::numbers::pi_v<float> / 2.0f);
    state.floorMesh->receiveShadow = true;
    state.root->add(state.floorMesh);

    auto gridLook = std::make_shared<engine::LineMaterial>();
    state.gridHelper = std::make_shared<engine::Line>(
        engine::makeGridLines(side, gridDivisions(h), Color::fromHex(0x4B6EA8), Color::fromHex(0x30486E)),
        gridLook, engine::Line::Mode::Segments);
    // The two grid colours were handed to the line geometry, not to this material, so it has to
    // take its colour from the vertices.
    gridLook->vertexColors = true;
    // Floor, grid and border sit at heights 0, 0.02 and 0.04, which keeps them from flickering
    // through each other as coplanar surfaces would.
    state.gridHelper->position.y = 0.02f;
    state.root->add(state.gridHelper);

    const auto e = static_cast<float>(h);
    auto borderLook = std::make_shared<engine::LineMaterial>();
    borderLook->color = Color::fromHex(0x60A5FA);
    borderLook->transparent = true;
    borderLook->opacity = 0.95f;
    auto border =
        std::make_shared<engine::Line>(engine::makeLineStrip({vec3(-e, 0.04f, -e), vec3(e, 0.04f, -e),
                                                              vec3(e, 0.04f, e), vec3(-e, 0.04f, e)}),
                                       borderLook, engine::Line::Mode::Loop);
    border->name = "baseBuildBorder";
    state.root->add(border);
}

void removeModuleBodies(BaseBuildState& state)
{
    // The shapes and materials are shared: only the nodes go.
    for (const auto& body : state.activeMeshes) {
        body->removeFromParent();
    }
    state.activeMeshes.clear();
    for (const auto& sphere : state.statusIndicators) {
        sphere->removeFromParent();
    }
    state.statusIndicators.clear();
}

void drawModules(BaseBuildState& state, const QList<InteriorModule>& modules, const InteriorLooks& looks)
{
    // Old nodes go before the root is checked, so the two lists end up empty even when there is
    // nothing to draw under.
    removeModuleBodies(state);
    if (!state.root) {
        return;
    }
    state.activeMeshes.reserve(static_cast<std::size_t>(modules.size()));
    for (const InteriorModule& module : modules) {
        std::shared_ptr<engine::Mesh> body;
        if (isConveyor(module.moduleType)) {
            // A conveyor without a computable bar still gets a body, which keeps activeMeshes at
            // one entry per record, in record order.
            if (const std::optional<ConveyorBar> bar = conveyorBar(module)) {
                body = std::make_shared<engine::Mesh>(looks.barShape(), looks.barMaterial());
                body->position = toVec(bar->centre);
                // Only X is stretched: a bar of length 3 measures 3 by 0.08 by 0.22, and the yaw
                // then turns it about the vertical axis.
                body->scale = vec3(static_cast<float>(bar->length), 1.0f, 1.0f);
                body->rotateOnAxis(vec3(0.0f, 1.0f, 0.0f), static_cast<float>(bar->yaw));
            } else {
                body = std::make_shared<engine::Mesh>(looks.malformedShape(), looks.malformedMaterial());
                body->position = toVec(malformedConveyorCentre(module));
            }
        } else {
            // A type missing from the catalog is drawn as the first kind; the record itself keeps
            // its own type text.
            const ModuleKind& kind = drawnKind(module.moduleType);
            body = std::make_shared<engine::Mesh>(looks.bodyShape(kind), looks.bodyMaterial(kind));
            body->position = toVec(moduleBodyCentre(module));
        }
        // The tags take the record's coordinates, not the drawn position. A conveyor leaving cell
        // (3, 4) is stored as (53, 54), so it stays distinct from a module standing on (3, 4).
        body->setTag(storedXTag, static_cast<std::int64_t>(module.x));
        body->setTag(storedZTag, static_cast<std::int64_t>(module.z));
        state.root->add(body);
        // The move empties the local pointer, so it must come after the root has been given the
        // body.
        state.activeMeshes.push_back(std::move(body));
    }
    const QList<StatusSphere> spheres = statusSpheres(modules);
    state.statusIndicators.reserve(static_cast<std::size_t>(spheres.size()));
    for (const StatusSphere& sphere : spheres) {
        auto mesh = std::make_shared<engine::Mesh>(looks.sphereShape(), looks.sphereMaterial(sphere.status));
        // The index refers to the list passed to statusSpheres, so both calls must use the same
        // one. Spheres carry no coordinate tags, unlike bodies.
        mesh->position = toVec(statusSphereCentre(modules[sphere.index]));
        mesh->renderOrder = 5;
        state.root->add(mesh);
        state.statusIndicators.push_back(std::move(mesh));
    }
}

namespace {

// Lets go of the preview body; the next preview makes a new one.
void releaseGhost(BaseBuildState& state)
{
    if (state.bbGhostMesh) {
        release(*state.bbGhostMesh);
        state.bbGhostMesh.reset();
        // The tool text describes the body just dropped and must not outlive it.
        state.bbGhostTool.clear();
    }
}

} // namespace

void hidePreviews(BaseBuildState& state)
{
    if (!state.root) {
        return;
    }
    releaseGhost(state);
    if (state.conveyorPreviewLine) {
        // The line stays attached to the root, so whoever shows the next conveyor preview has to
        // make it visible again.
        state.conveyorPreviewLine->visible = false;
    }
}

void clearInteriorObjects(BaseBuildState& state)
{
    if (!state.root) {
        return;
    }
    releaseGhost(state);
    if (state.conveyorPreviewLine) {
        release(*state.conveyorPreviewLine);
        state.conveyorPreviewLine.reset();
    }
    // Emptying the body and sphere lists here matters because their pointers would otherwise keep
    // the nodes alive after the root is gone.
    removeModuleBodies(state);
    if (state.floorMesh) {
        release(*state.floorMesh);
        state.floorMesh.reset();
    }
    if (state.gridHelper) {
        release(*state.gridHelper);
        state.gridHelper.reset();
    }
    // What is left under the root (the border) goes with it.
    state.root->traverse([](engine::Object3D& node) {
        if (node.kind() == engine::ObjectKind::Line) {
            auto& line = static_cast<engine::Line&>(node);
            // The walk only drops references; detaching nodes here would change the child lists
            // being walked, so that waits for the clear below.
            line.geometry.reset();
            line.material.reset();
        } else if (node.kind() == engine::ObjectKind::Mesh) {
            auto& mesh = static_cast<engine::Mesh&>(node);
            mesh.geometry.reset();
            mesh.materials.clear();
        }
    });
    state.root->clear();
    state.root->removeFromParent();
    // Reset last, since the steps above still need the root; from here on a repeated clear returns
    // at once.
    state.root.reset();
    state.halfExtent = 0;
}

} // namespace velmora::base

/*
 * Runs the inside of a mining building: entering builds the floor and flies the camera there, and
 * the store then supplies the module list that is drawn as bodies. Clicks turn that list into a
 * new one with the chosen tool, and commit redraws if the store takes it. Between clicks,
 * frameStep shows what the tool would do under the pointer. Leaving and scene teardown both go
 * through dropInterior. The shared BaseBuildState holds the facility, tool, link source and scene
 * objects, while the pick targets here are plain pointers to its bodies and must be cleared or
 * rebuilt with them.
 */
#include "base_build_mode.h"

#include "engine/geometry_builders.h"
#include "interior_edit.h"
#include "module_catalog.h"
#include "system_view.h"

#include <QDateTime>
#include <cmath>

namespace velmora::base {

using engine::vec3;

namespace {

const QString toolDelete = QStringLiteral("delete");
const QString toolConveyor = QStringLiteral("conveyor");
const QString defaultTool = QStringLiteral("extractor");
const QString miningBuilding = QStringLiteral("mining_building");

constexpr quint32 occupiedColour = 0xFF3333;
constexpr quint32 previewLineColour = 0x64748B;
// Raises both ends of the preview line off the floor, which lies at height 0 under the root.
constexpr float previewLineLift = 0.1f;

vec3 toVec(const Vec3& v)
{
    return vec3(static_cast<float>(v.x), static_cast<float>(v.y), static_cast<float>(v.z));
}

// The zoom-out limit while an interior is open: its framing distance
// (about 2.5 h) and some room to look around. Below it the orbit control
// would hold the camera short of the goal, and the flight would never end.
float interiorZoomLimit(int halfExtent)
{
    // With h = 10 the limit is 40, well beyond a framing distance of about 25.
    return static_cast<float>(4.0 * halfExtent);
}

} // namespace

BaseBuildMode::BaseBuildMode(ApiClient& api, SurfaceState& surface, world::SystemView& view, HudPort& hud,
                             BaseBuildState& state, QObject* parent)
    : QObject(parent), m_api(api), m_surface(surface), m_view(view), m_hud(hud), m_state(state),
      m_store(api, state), m_clock([] { return QDateTime::currentMSecsSinceEpoch(); }),
      m_pointer([this] { return m_view.mouseMoveNDC(); })
{
    // The HUD entry is looked up when a notice is raised, so it may still be empty at
    // construction.
    m_store.showGameNotice = [this](const QString& text, const QString& kind) {
        callIfSet(m_hud.showGameNotice, text, kind);
    };
    connect(&m_store, &InteriorStore::shownListChanged, this, [this] {
        m_bodiesShown = true;
        redrawModules();
        drawPanel();
    });
}

BaseBuildMode::~BaseBuildMode() = default;

// The reference points into modulesByFac when the facility has an entry, so use it before that
// container changes. The static empty list gives the other cases something lasting to refer to.
const QList<InteriorModule>& BaseBuildMode::shownList() const
{
    static const QList<InteriorModule> none;
    if (!m_state.facilityId) {
        return none;
    }
    const auto found = m_state.modulesByFac.constFind(*m_state.facilityId);
    return found != m_state.modulesByFac.cend() ? *found : none;
}

void BaseBuildMode::drawPanel()
{
    callIfSet(hooks.drawPanel);
}

// Rebuilds the bodies from shownList, then the pick targets from the new bodies; old pointers
// would dangle, since activeMeshes owns the objects. The looks are made at the first draw and
// reused afterwards.
void BaseBuildMode::redrawModules()
{
    if (!m_state.root || !m_state.facilityId) {
        return;
    }
    if (!m_looks) {
        m_looks = std::make_unique<InteriorLooks>();
    }
    drawModules(m_state, shownList(), *m_looks);
    m_pickTargets.clear();
    m_pickTargets.reserve(m_state.activeMeshes.size());
    for (const auto& body : m_state.activeMeshes) {
        m_pickTargets.push_back(body.get());
    }
    emit modulesDrawn();
}

// Changes nothing unless the scene, camera and control exist and the id belongs to a mining
// building among the surface's facilities. All state is set before the visit starts, because the
// store's answer is drawn from it.
void BaseBuildMode::enterInterior(const json::JsonId& facilityId)
{
    world::RenderContext& ctx = m_view.context();
    if (!ctx.scene || !ctx.camera || !ctx.controls) {
        return;
    }
    const auto facility = std::find_if(
        m_surface.facilities.cbegin(), m_surface.facilities.cend(), [&facilityId](const Facility& f) {
            return f.id && *f.id == facilityId && f.facilityType == miningBuilding;
        });
    if (facility == m_surface.facilities.cend()) {
        return;
    }
    const int level =
        interiorLevel(facility->level ? std::optional(static_cast<double>(*facility->level)) : std::nullopt);
    const int h = halfExtent(level);
    // Stays empty when no planet is active or the view has no object for it; interiorOrigin then
    // has to place the interior without one.
    std::optional<PlanetPlace> planet;
    if (m_surface.activePlanetId) {
        if (const world::PlanetObject* object = m_view.planetObject(*m_surface.activePlanetId)) {
            planet =
                PlanetPlace{{object->worldPos.x, object->worldPos.y, object->worldPos.z}, object->radius};
        }
    }
    const Vec3 origin = interiorOrigin(planet, h);
    // Must be taken before the flight is set up, as leaveInterior flies back to this pose.
    m_view.tween().baseBuildReturnPose = world::CameraPose{ctx.camera->position, ctx.controls->target};

    m_state.active = true;
    m_state.facilityId = facilityId;
    m_state.facilityLevel = level;
    m_state.selectedTool = defaultTool;
    m_state.conveyorFrom.reset();
    // Drops the surface's own tool and half-made route, so neither is still pending while the
    // interior takes the clicks.
    m_surface.selectedTool.reset();
    m_surface.routePending.reset();
    // The HUD leaves surface mode (the planet panel goes, the planet bar stays).
    if (m_surface.selectedPlanet) {
        callIfSet(m_hud.syncSurfaceHud, *m_surface.selectedPlanet);
    }

    // An interior may already be open, so its objects go before the new frame is built, and the
    // pointers to its bodies go with them.
    clearInteriorObjects(m_state);
    m_pickTargets.clear();
    m_bodiesShown = false;
    m_state.halfExtent = h;
    buildInteriorFrame(m_state, *ctx.scene, origin);

    // Fly to the framing goal; the zoom-out limit makes room for it.
    const Vec3 goal = framingGoal(origin, h);
    const vec3 goalPoint = toVec(goal);
    // The floor of 1 keeps a camera already at the goal from passing a distance of zero on.
    const double distance = std::max(1.0, static_cast<double>(glm::length(ctx.camera->position - goalPoint)));
    // Remembered once per stay: entering a second interior without leaving must not take the
    // raised limit for the original. With a limit of 30 and h = 10 it rises to 40 and later
    // returns to 30; a limit of 100 stays as it is.
    if (!m_zoomMaxBefore) {
        m_zoomMaxBefore = ctx.controls->maxDistance;
    }
    ctx.controls->maxDistance = std::max(*m_zoomMaxBefore, interiorZoomLimit(h));
    // Switched off so that the orbit control does not work against the tween.
    ctx.controls->enabled = false;
    world::CameraTween& tween = m_view.tween();
    tween.lerpFactor = static_cast<float>(framingLerpFactor(distance));
    tween.lerpToTarget = toVec(origin);
    tween.lerpToPos = goalPoint;

    drawPanel();
    // Comes after the frame is built: a list arriving through shownListChanged is drawn by
    // redrawModules, which needs both the root and the facility id.
    m_store.beginVisit(facilityId);
    emit m_view.redrawNeeded();
}

// Forgets the remembered limit even when there is no control to give it back to, so the next entry
// reads a fresh one.
void BaseBuildMode::restoreZoomLimit()
{
    if (m_zoomMaxBefore && m_view.context().controls) {
        m_view.context().controls->maxDistance = *m_zoomMaxBefore;
    }
    m_zoomMaxBefore.reset();
}

// The facility id is cleared before the visit ends, so a redraw set off from then on finds no
// interior and returns early. Camera and zoom limit are left to the callers.
void BaseBuildMode::dropInterior()
{
    m_state.active = false;
    m_state.facilityId.reset();
    m_state.selectedTool.reset();
    m_state.conveyorFrom.reset();
    m_store.endVisit();
    clearInteriorObjects(m_state);
    m_pickTargets.clear();
    m_bodiesShown = false;
}

// Closes the interior, then optionally flies back and reloads the surface. The planet's record and
// centre are copied first, so the later steps don't depend on the view's object.
void BaseBuildMode::leaveInterior(bool restoreCamera, bool refreshSurface)
{
    const world::PlanetObject* planet = m_view.activePlanetObject();
    const std::optional<PlanetRecord> planetRecord =
        planet ? std::optional(planet->planet) : std::optional<PlanetRecord>();
    const std::optional<vec3> planetCentre = planet ? std::optional(planet->worldPos) : std::nullopt;

    dropInterior();
    restoreZoomLimit();
    drawPanel();

    world::CameraTween& tween = m_view.tween();
    world::RenderContext& ctx = m_view.context();
    // Returns to the saved position but looks at the active planet's centre, falling back to the
    // saved target without one.
    if (restoreCamera && tween.baseBuildReturnPose) {
        if (ctx.controls) {
            ctx.controls->enabled = false;
        }
        tween.lerpFactor = static_cast<float>(leavingLerpFactor);
        tween.lerpToPos = tween.baseBuildReturnPose->position;
        tween.lerpToTarget = planetCentre.value_or(tween.baseBuildReturnPose->target);
    }
    // Cleared even when the camera was not sent back, so a later exit cannot use an outdated pose.
    tween.baseBuildReturnPose.reset();
    if (refreshSurface && planetRecord) {
        callIfSet(hooks.refreshSurface, *planetRecord);
    }
}

// Unlike leaveInterior, this starts no flight and no surface reload, since the scene is going
// away. The hit list is emptied too, because it refers to scene objects.
void BaseBuildMode::resetOnTeardown()
{
    m_view.tween().baseBuildReturnPose.reset();
    dropInterior();
    m_hits.clear();
    m_zoomMaxBefore.reset(); // the control goes with the scene
    drawPanel();
}

// Changing tool abandons a link whose source was already picked. The name is not checked here;
// interiorClick and frameStep do nothing with one they don't know.
void BaseBuildMode::selectTool(const QString& tool)
{
    if (!m_state.active) {
        return;
    }
    m_state.selectedTool = tool;
    m_state.conveyorFrom.reset();
    drawPanel();
}

// If the store turns the edit down, the drawn bodies and the panel stay as they were.
void BaseBuildMode::commit(QList<InteriorModule> modules)
{
    if (!m_store.commitEdit(std::move(modules))) {
        return;
    }
    redrawModules();
    drawPanel();
}

// The result points into m_hits, which the next call overwrites, whether from a click or from the
// conveyor preview. Taking the front relies on the hits being sorted by distance.
const engine::Intersection* BaseBuildMode::nearestBody(const engine::Raycaster& ray)
{
    ray.intersectObjects(m_pickTargets, false, m_hits);
    return m_hits.empty() ? nullptr : &m_hits.front();
}

std::optional<vec3> BaseBuildMode::floorHit(const engine::Ray& ray) const
{
    // The floor is a horizontal square facing up under an unturned root: the
    // ray against its plane, kept inside its edges, is what its triangles
    // would give, without walking them.
    if (!m_state.root || !m_state.floorMesh || !(ray.direction.y < 0.0f)) {
        return std::nullopt;
    }
    const float floorY = m_state.root->position.y;
    // From height 12 with the floor at 2 and a downward slope of -0.5, t is -10 / -0.5 = 20. From
    // height 0 it would be 2 / -0.5 = -4, a floor behind the ray, which is refused.
    const float t = (floorY - ray.origin.y) / ray.direction.y;
    if (!(t >= 0.0f) || !std::isfinite(t)) {
        return std::nullopt;
    }
    // Made relative to the root, because module cells and previews use the root's coordinates.
    const vec3 local = ray.at(t) - m_state.root->position;
    const auto h = static_cast<float>(m_state.halfExtent);
    if (std::abs(local.x) > h || std::abs(local.z) > h) {
        return std::nullopt;
    }
    return vec3(local.x, 0.0f, local.z);
}

// False means no interior is open and the click is free for others. While one is open the answer
// is true even if nothing happens, so the click does not also act on the scene outside.
bool BaseBuildMode::interiorClick(const engine::Raycaster& ray)
{
    if (!m_state.active) {
        return false;
    }
    if (!m_state.facilityId || !m_state.root || !m_state.floorMesh || !m_state.selectedTool) {
        return true;
    }
    // Until this visit holds the server's list no edit may go out: it could
    // wipe what the server stores.
    if (!m_store.editable()) {
        return true;
    }
    const QList<InteriorModule>& modules = shownList();
    const QString tool = *m_state.selectedTool;
    if (tool == toolDelete) {
        if (const engine::Intersection* hit = nearestBody(ray)) {
            commit(removeAt(modules, storedCell(*hit->object)));
        }
        return true;
    }
    if (tool == toolConveyor) {
        const engine::Intersection* hit = nearestBody(ray);
        if (!hit) {
            // Clicking past all bodies cancels a link that was waiting for its second end.
            if (m_state.conveyorFrom) {
                m_state.conveyorFrom.reset();
                drawPanel();
            }
            return true;
        }
        // linkClick judges the clicked cell against the pending source, and the switch applies its
        // verdict. The new module list is read in the Linked case alone.
        LinkResult result = linkClick(modules, storedCell(*hit->object), m_state.conveyorFrom, m_clock());
        switch (result.outcome) {
        case LinkOutcome::Ignored:
            break;
        case LinkOutcome::SourceSet:
        case LinkOutcome::SourceCleared:
            m_state.conveyorFrom = result.source;
            drawPanel();
            break;
        case LinkOutcome::Refused:
            callIfSet(m_hud.showGameNotice, alreadyLinkedNotice, QStringLiteral("info"));
            m_state.conveyorFrom.reset();
            drawPanel();
            break;
        case LinkOutcome::Linked:
            // Reset before commit, which draws the panel and should no longer show a pending
            // source.
            m_state.conveyorFrom.reset();
            commit(std::move(*result.modules));
            break;
        }
        return true;
    }
    if (!isChainType(tool)) {
        return true;
    }
    const std::optional<vec3> point = floorHit(ray.ray);
    if (!point) {
        return true;
    }
    const std::optional<Cell> cell = cellAt(point->x, point->z);
    if (!cell) {
        return true;
    }
    // An empty result means the module cannot go there, and nothing is sent to the store.
    if (std::optional<QList<InteriorModule>> placed =
            placeModule(modules, tool, *cell, m_state.halfExtent, m_clock())) {
        commit(std::move(*placed));
    }
    return true;
}

// Picks the preview for the current tool. Without a usable interior it calls hidePreviews just
// when something is left to hide, which keeps idle frames cheap.
void BaseBuildMode::frameStep()
{
    const world::RenderContext& ctx = m_view.context();
    if (!m_state.active || !m_state.root || !m_state.floorMesh || !ctx.camera) {
        if (m_state.bbGhostMesh || (m_state.conveyorPreviewLine && m_state.conveyorPreviewLine->visible)) {
            hidePreviews(m_state);
        }
        return;
    }
    const QString tool = m_state.selectedTool.value_or(QString());
    if (tool == toolConveyor) {
        previewConveyor();
    } else if (isChainType(tool)) {
        previewPlacement(tool);
    } else {
        hidePreviews(m_state);
    }
}

// Draws a line from the picked source to the pointer, trying module bodies first and the bare
// floor second. With no source or no hit, the previews are hidden.
void BaseBuildMode::previewConveyor()
{
    if (!m_state.conveyorFrom) {
        hidePreviews(m_state);
        return;
    }
    m_previewRay.setFromCamera(m_pointer(), *m_view.context().camera);
    vec3 end;
    if (const engine::Intersection* hit = nearestBody(m_previewRay)) {
        const Cell cell = linkPreviewEnd(shownList(), storedCell(*hit->object));
        end = vec3(static_cast<float>(cell.x), 0.0f, static_cast<float>(cell.z));
    } else if (const std::optional<vec3> point = floorHit(m_previewRay.ray)) {
        end = *point;
    } else {
        hidePreviews(m_state);
        return;
    }
    const Cell source = *m_state.conveyorFrom;
    showPreviewLine(vec3(static_cast<float>(source.x), previewLineLift, static_cast<float>(source.z)),
                    vec3(end.x, previewLineLift, end.z));
    // A ghost left from a placement tool has no place beside the line; clearing its tool name as
    // well keeps the pair in step.
    if (m_state.bbGhostMesh) {
        m_state.bbGhostMesh->removeFromParent();
        m_state.bbGhostMesh.reset();
        m_state.bbGhostTool.clear();
    }
}

// Makes the line at first use and afterwards moves its two points. Both ends are in root
// coordinates, as the line hangs under the root.
void BaseBuildMode::showPreviewLine(const vec3& from, const vec3& to)
{
    if (!m_state.conveyorPreviewLine) {
        auto material = std::make_shared<engine::LineMaterial>();
        material->color = engine::Color::fromHex(previewLineColour);
        material->transparent = true;
        material->opacity = 0.85f;
        m_state.conveyorPreviewLine =
            std::make_shared<engine::Line>(engine::makeLineStrip({from, to}), material);
        m_state.conveyorPreviewLine->name = "conveyorPreviewLine";
        m_state.root->add(m_state.conveyorPreviewLine);
    }
    engine::Line& line = *m_state.conveyorPreviewLine;
    // Marks the geometry as changed only when an end has moved, so a resting pointer costs no
    // update.
    if (line.geometry->positions[0] != from || line.geometry->positions[1] != to) {
        line.geometry->positions[0] = from;
        line.geometry->positions[1] = to;
        line.geometry->markChanged();
    }
    line.visible = true;
}

// Shows a translucent body on the cell under the pointer, and hides it off the floor or on a cell
// that isValidCell rejects.
void BaseBuildMode::previewPlacement(const QString& tool)
{
    if (m_state.conveyorPreviewLine) {
        m_state.conveyorPreviewLine->visible = false;
    }
    m_previewRay.setFromCamera(m_pointer(), *m_view.context().camera);
    const std::optional<vec3> point = floorHit(m_previewRay.ray);
    const std::optional<Cell> cell = point ? cellAt(point->x, point->z) : std::nullopt;
    if (!cell || !isValidCell(*cell, m_state.halfExtent)) {
        hidePreviews(m_state);
        return;
    }
    const ModuleKind& kind = drawnKind(tool);
    // The ghost is rebuilt when the tool changes, since shape and colour depend on the module
    // kind; otherwise it is just moved.
    if (!m_state.bbGhostMesh || m_state.bbGhostTool != tool) {
        hidePreviews(m_state);
        auto material = std::make_shared<engine::StandardMaterial>();
        material->color = engine::Color::fromHex(kind.colour);
        material->transparent = true;
        material->opacity = 0.45f;
        // Without depth writes the translucent ghost does not block objects drawn after it.
        material->depthWrite = false;
        m_state.bbGhostMesh = std::make_shared<engine::Mesh>(makeBodyShape(kind), material);
        m_state.bbGhostMesh->name = "baseBuildGhost";
        m_state.bbGhostTool = tool;
        m_state.root->add(m_state.bbGhostMesh);
    }
    engine::Mesh& ghost = *m_state.bbGhostMesh;
    ghost.position =
        vec3(static_cast<float>(cell->x), static_cast<float>(kind.lift), static_cast<float>(cell->z));
    ghost.visible = true;
    // Set again each time, because the ghost may have moved between a free and a taken cell. A
    // taken cell still shows the ghost, in the warning colour.
    ghost.material()->color =
        engine::Color::fromHex(isOccupied(shownList(), *cell) ? occupiedColour : kind.colour);
}

} // namespace velmora::base

/*
 * Lets an administrator drag a drone, an antenna lightning group or an extractor marker on the
 * active planet's surface and turns the movement into a changed calibration record. attach() picks
 * the object from the admin state and puts the gizmo on it, once setUp() has made one. From there
 * the gizmo's callbacks lead back: dragChanged() brackets a drag, writeBack() updates the record
 * in memory while it runs, and storePending() hands it to the store when it ends. The gizmo, its
 * helper, the deposit marker and the building held last live in the view's render context, which
 * the methods read afresh instead of keeping pointers of their own.
 */
#include "admin_gizmo.h"

#include "engine/controls/transform_gizmo.h"
#include "engine/geometry_builders.h"
#include "engine/material.h"
#include "engine/raycaster.h"
#include "facility_markers.h"
#include "surface_mode.h"
#include "system_view.h"

#include <algorithm>
#include <utility>

namespace velmora::admin {

namespace {

constexpr float handleSize = 0.55f;

// Text other than "rotate" and "scale" means Translate, so an unknown mode still gives a usable
// gizmo.
engine::TransformGizmo::Mode engineMode(const QString& mode)
{
    if (mode == u"rotate") {
        return engine::TransformGizmo::Mode::Rotate;
    }
    if (mode == u"scale") {
        return engine::TransformGizmo::Mode::Scale;
    }
    return engine::TransformGizmo::Mode::Translate;
}

// The entry `index` of a list of `count`, the last one past the end.
int clampedIndex(int index, qsizetype count)
{
    // The list must not be empty: a count of 0 would put the upper bound at -1, below the lower
    // one, which std::clamp does not allow. With 3 entries, index 7 gives 2 and index -1 gives 0.
    return std::clamp(index, 0, static_cast<int>(count) - 1);
}

} // namespace

AdminGizmo::AdminGizmo(world::SystemView& view, surface::SurfaceMode& mode, SurfaceState& surface,
                       AdminState& admin, const SessionState& session, surface::CalibrationRecords& records,
                       surface::CalibrationStore& store)
    : m_view(view), m_mode(mode), m_surface(surface), m_admin(admin), m_session(session), m_records(records),
      m_store(store)
{}

// The hooks hold a bare this, so the object has to live for as long as they can be called.
void AdminGizmo::install()
{
    m_view.reattachGizmo = [this] { attach(); };
    m_mode.hooks.reattachGizmo = [this] { attach(); };
    m_mode.hooks.releaseGizmo = [this] { release(); };
    m_mode.hooks.adminFacilityPick = [this](const engine::Intersection& hit) { return clickSelection(hit); };
}

// The position in this list is what gizmoTargetIdx counts for the extractor and lampes targets.
// Entries without an id are left out because markers and their parts are looked up by id.
QList<JsonId> AdminGizmo::miningBuildings() const
{
    QList<JsonId> buildings;
    for (const Facility& facility : m_surface.facilities) {
        if (facility.id && facility.facilityType == u"mining_building") {
            buildings.append(*facility.id);
        }
    }
    return buildings;
}

// Asks the gizmo instead of the admin state, because the two can differ: attach() forces Translate
// on a lightning group whatever mode the state names. Without a gizmo the answer is Translate.
GizmoMode AdminGizmo::mode() const
{
    const engine::TransformGizmo* gizmo = m_view.context().transformControls.get();
    switch (gizmo ? gizmo->mode() : engine::TransformGizmo::Mode::Translate) {
    case engine::TransformGizmo::Mode::Rotate:
        return GizmoMode::Rotate;
    case engine::TransformGizmo::Mode::Scale:
        return GizmoMode::Scale;
    case engine::TransformGizmo::Mode::Translate:
        break;
    }
    return GizmoMode::Translate;
}

void AdminGizmo::setUp()
{
    world::RenderContext& ctx = m_view.context();
    // Calling this again is harmless: an existing gizmo is kept, and before the scene and camera
    // exist nothing happens, so a later call can still make it.
    if (!ctx.scene || !ctx.camera || ctx.transformControls) {
        return;
    }
    auto gizmo = std::make_unique<engine::TransformGizmo>(*ctx.camera);
    gizmo->space = engine::TransformGizmo::Space::Local;
    gizmo->size = handleSize;
    gizmo->setMode(engineMode(m_admin.extractorGizmoMode));
    // The callbacks are set before the gizmo is moved into the view, since the local pointer is
    // empty afterwards.
    gizmo->onDraggingChanged = [this](bool dragging) { dragChanged(dragging); };
    gizmo->onObjectChange = [this] { writeBack(); };
    m_view.installGizmo(std::move(gizmo));
}

// The handles belong to a helper object with its own visible flag, so each detach() in this class
// is followed by this call.
void AdminGizmo::hideHandles()
{
    if (const auto& helper = m_view.context().transformGizmoHelper) {
        helper->visible = false;
    }
}

// gizmoTargetFacilityId is left alone, so a later attach() for a drone target without drones can
// return to the same building.
void AdminGizmo::release()
{
    if (engine::TransformGizmo* gizmo = m_view.context().transformControls.get()) {
        gizmo->detach();
        hideHandles();
    }
}

void AdminGizmo::attach()
{
    world::RenderContext& ctx = m_view.context();
    engine::TransformGizmo* gizmo = ctx.transformControls.get();
    // 1. Nothing to attach without a gizmo.
    if (!gizmo) {
        return;
    }
    // The three steps belong together: a deposit marker left visible would point at a building
    // that is no longer held.
    const auto off = [&] {
        gizmo->detach();
        hideHandles();
        hideResourceNodeMarker();
    };
    // 2. Off, or no surface shown.
    if (!m_admin.extractorGizmoEnabled || !m_surface.buildMode || !m_surface.activePlanetId) {
        off();
        return;
    }
    // attach() runs again after clicks, redraws and mode changes, often with the same target. The
    // comparison keeps the gizmo from being attached anew to an object it already holds, while the
    // mode is set each time.
    const auto hold = [&](engine::Object3D& object, engine::TransformGizmo::Mode mode) {
        gizmo->setMode(mode);
        if (gizmo->object() != &object) {
            gizmo->attach(&object);
        }
        ctx.transformGizmoHelper->visible = true;
    };
    // 3. A drone.
    std::vector<surface::DroneEntry>& drones = m_mode.objects().droneMeshes;
    // With no drones on the surface, a drone target is not switched off but falls through to the
    // building cases below.
    if (m_admin.gizmoTargetType == u"drone" && !drones.empty()) {
        const surface::DroneEntry& drone =
            drones[static_cast<std::size_t>(clampedIndex(m_admin.gizmoTargetIdx, std::ssize(drones)))];
        // The gizmo holds the drone's line, the same pointer by which writeBack() finds the drone
        // entry again.
        hold(*drone.line, engineMode(m_admin.extractorGizmoMode));
        hideResourceNodeMarker();
        return;
    }
    // 4. No building to hold.
    const QList<JsonId> buildings = miningBuildings();
    if (buildings.isEmpty()) {
        off();
        return;
    }
    const JsonId chosen = buildings.at(clampedIndex(m_admin.gizmoTargetIdx, buildings.size()));
    // 5. The lightning group of a building's antennas: moved only.
    if (m_admin.gizmoTargetType == u"lampes") {
        // value() gives empty parts for a building that has none recorded, so the test below
        // covers both a missing entry and a building without a lightning group.
        const surface::MarkerParts parts = m_mode.objects().markerParts.value(chosen);
        if (parts.lightningGroup) {
            hold(*parts.lightningGroup, engine::TransformGizmo::Mode::Translate);
            showResourceNodeMarker(chosen);
        } else {
            off(); // the deposit marker would point at a building not held
        }
        return;
    }
    // 6. A building's extractor; a drone target without drones keeps the
    // building held last while it still stands.
    if (m_admin.gizmoTargetType == u"extractor") {
        // Remembering the choice lets a drone target without drones stay on this building. If that
        // building's marker has since gone, the first building in the list takes its place.
        ctx.gizmoTargetFacilityId = chosen;
    } else if (!ctx.gizmoTargetFacilityId ||
               !m_mode.objects().facilityMarkers.contains(*ctx.gizmoTargetFacilityId)) {
        ctx.gizmoTargetFacilityId = buildings.constFirst();
    }
    // 7. Its marker.
    const engine::ObjectPtr marker = m_mode.objects().facilityMarkers.value(*ctx.gizmoTargetFacilityId);
    if (!marker) {
        off();
        return;
    }
    hold(*marker, engineMode(m_admin.extractorGizmoMode));
    showResourceNodeMarker(*ctx.gizmoTargetFacilityId);
}

// True means the click is used up, even where the target does not change. It needs an admin
// session, the gizmo switched on, build mode and a hit on a tagged mining building.
bool AdminGizmo::clickSelection(const engine::Intersection& hit)
{
    if (!m_session.isAdminSession || !m_admin.extractorGizmoEnabled || !m_surface.buildMode || !hit.object) {
        return false;
    }
    const std::optional<JsonId> facilityId = surface::taggedFacilityId(*hit.object);
    if (!facilityId || hit.object->tagString("facilityType") != "mining_building") {
        return false;
    }
    const QList<JsonId> buildings = miningBuildings();
    const qsizetype index = buildings.indexOf(*facilityId);
    // The marker's building is no longer among the surface's facilities, so no index could name
    // it.
    if (index < 0) {
        return false;
    }
    const bool drones = !m_mode.objects().droneMeshes.empty();
    if (m_admin.gizmoTargetType == u"extractor") {
        // The index is set before attach(), which reads it, and the listener is told last so that
        // it sees the finished choice. With buildings A, B, C, a click on C stores 2 and attach()
        // takes entry 2.
        m_admin.gizmoTargetIdx = static_cast<int>(index);
        attach();
        if (targetChosen) {
            targetChosen();
        }
    } else if (m_admin.gizmoTargetType == u"drone" && !drones) {
        // The target type stays "drone", so the index would not be used; attach() keeps the
        // building named here because its marker still stands.
        m_view.context().gizmoTargetFacilityId = *facilityId;
        attach();
    } else {
        // For a lampes target, or a drone target with drones, the click leaves the target as it is
        // and only makes sure the gizmo is on it.
        attach();
    }
    return true;
}

void AdminGizmo::showResourceNodeMarker(const JsonId& facilityId)
{
    // 1. The building's deposit.
    const QString key = m_surface.facilityToHotspotKey.value(facilityId);
    const auto& hotspots = m_mode.objects().hotspotStates;
    const auto found = std::find_if(hotspots.cbegin(), hotspots.cend(), [&](const surface::HotspotState& h) {
        return !key.isEmpty() && h.sprite && h.sprite->tagString("hotspotKey") == key.toStdString();
    });
    if (found == hotspots.cend()) {
        hideResourceNodeMarker();
        return;
    }
    // 2. Made once, drawn over everything.
    world::RenderContext& ctx = m_view.context();
    if (!ctx.gizmoResourceNodeMarker) {
        auto material = std::make_shared<engine::BasicMaterial>();
        material->color = engine::Color::fromHex(0xFFDD00);
        material->transparent = true;
        material->opacity = 0.85f;
        material->depthTest = false;
        // The sphere has radius 1, so the scale set below is directly its radius: a deposit with
        // baseScale 10 gets a marker of radius 2.8.
        ctx.gizmoResourceNodeMarker = std::make_shared<engine::Mesh>(engine::makeSphere(1.0f, 12, 12), material);
        ctx.gizmoResourceNodeMarker->renderOrder = 999;
        ctx.scene->add(ctx.gizmoResourceNodeMarker);
    }
    // 3. Over the deposit.
    ctx.gizmoResourceNodeMarker->scale = engine::vec3(found->baseScale * 0.28f);
    ctx.gizmoResourceNodeMarker->position = found->sprite->position;
    ctx.gizmoResourceNodeMarker->visible = true;
}

void AdminGizmo::hideResourceNodeMarker()
{
    if (const auto& marker = m_view.context().gizmoResourceNodeMarker) {
        marker->visible = false;
    }
}

// The camera controls are off during a drag, otherwise the same pointer movement would turn the
// camera as well as move the object.
void AdminGizmo::dragChanged(bool dragging)
{
    world::RenderContext& ctx = m_view.context();
    if (ctx.controls) {
        ctx.controls->enabled = !dragging;
    }
    // writeBack() reads this flag to choose between storing at once and waiting for the end of the
    // drag.
    m_dragging = dragging;
    if (!dragging) {
        storePending();
        return;
    }
    // The release that ends the drag could otherwise count as a click and choose another target.
    ctx.suppressNextClick = true;
    if (const engine::TransformGizmo* gizmo = ctx.transformControls.get(); gizmo && gizmo->object()) {
        // Keeps the orientation and the drone record as they were when the drag began, so
        // droneWriteBack() receives the starting point along with the current object.
        m_droneStart = DroneDragStart{glm::dquat(gizmo->object()->quaternion), m_records.drone};
    }
}

void AdminGizmo::storePending()
{
    // The exchange clears the mark before saving, so a second call without a new change stores
    // nothing.
    switch (std::exchange(m_pending, Pending::None)) {
    case Pending::Drone:
        surface::saveDroneCalibration(m_store, m_records.drone);
        break;
    case Pending::Antenna:
        surface::saveAntennaOffset(m_store, m_records.antenna);
        break;
    case Pending::Extractor:
        surface::saveExtractorTuning(m_store, m_records.extractor);
        break;
    case Pending::None:
        break;
    }
}

// The object actually held decides which record changes; the target type alone is not enough,
// because attach() may have fallen back to a building.
void AdminGizmo::writeBack()
{
    const engine::TransformGizmo* gizmo = m_view.context().transformControls.get();
    const engine::Object3D* object = gizmo ? gizmo->object() : nullptr;
    if (!object) {
        return;
    }
    surface::SurfaceObjects& objects = m_mode.objects();
    // A drone.
    if (m_admin.gizmoTargetType == u"drone") {
        const auto drone = std::find_if(objects.droneMeshes.cbegin(), objects.droneMeshes.cend(),
                                        [&](const surface::DroneEntry& d) { return d.line.get() == object; });
        // No match under a drone target means the gizmo holds a building's marker, which the loop
        // at the end handles.
        if (drone != objects.droneMeshes.cend()) {
            m_records.drone = droneWriteBack(m_records.drone, mode(), *object, drone->flight.baseScale, m_droneStart);
            m_pending = Pending::Drone;
            // A change outside a drag has no end of drag to wait for, so it is stored straight
            // away.
            if (!m_dragging) {
                storePending();
            }
            return;
        }
    }
    // The lightning group of a building's antennas.
    if (m_admin.gizmoTargetType == u"lampes" && object->tagBool("isLightningGroup")) {
        const QList<JsonId> buildings = miningBuildings();
        if (buildings.isEmpty()) {
            return;
        }
        const JsonId chosen = buildings.at(clampedIndex(m_admin.gizmoTargetIdx, buildings.size()));
        const engine::ObjectPtr lampes = objects.markerParts.value(chosen).lampesGroup;
        m_records.antenna = antennaWriteBack(m_records.antenna, *object, lampes.get());
        m_pending = Pending::Antenna;
        if (!m_dragging) {
            storePending();
        }
        // Called for each change, also in the middle of a drag, so listeners follow the movement
        // although the store is written only at its end.
        if (antennaWritten) {
            antennaWritten();
        }
        return;
    }
    // An extractor marker.
    for (auto it = objects.facilityMarkers.cbegin(); it != objects.facilityMarkers.cend(); ++it) {
        // A marker without recorded parts is passed over, because the write-back needs the
        // gizmoContext kept with them.
        if (it.value().get() != object || !objects.markerParts.contains(it.key())) {
            continue;
        }
        // There is one extractor record, not one per building, so dragging one building's marker
        // changes the shared tuning.
        m_records.extractor =
            extractorWriteBack(m_records.extractor, mode(), *object, objects.markerParts.value(it.key()).gizmoContext);
        m_pending = Pending::Extractor;
        if (!m_dragging) {
            storePending();
        }
        if (tuningWritten) {
            tuningWritten();
        }
        return;
    }
}

} // namespace velmora::admin

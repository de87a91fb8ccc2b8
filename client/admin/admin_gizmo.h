#pragma once

#include "calibration.h"
#include "gizmo_writeback.h"
#include "shared_state.h"

#include <functional>

namespace velmora {
namespace world {
class SystemView;
}
namespace surface {
class SurfaceMode;
}
namespace engine {
struct Intersection;
}
} // namespace velmora

namespace velmora::admin {

// The administrators' transform gizmo on a planet's surface: it holds the
// extractor model of a mining building, the lightning group of its antennas
// or a drone, as the admin state chooses, and writes every drag back into the
// calibration record that object is built from.
class AdminGizmo
{
public:
    AdminGizmo(world::SystemView& view, surface::SurfaceMode& mode, SurfaceState& surface, AdminState& admin,
               const SessionState& session, surface::CalibrationRecords& records,
               surface::CalibrationStore& store);

    // Told after a write of the extractor tuning and of the antenna tip (the
    // overlay's fields and presets follow), and after a click chose another
    // target (the overlay's target list follows).
    std::function<void()> tuningWritten;
    std::function<void()> antennaWritten;
    std::function<void()> targetChosen;

    // Takes the map's and surface mode's gizmo hooks.
    void install();

    // Makes the gizmo when the scene exists and none does.
    void setUp();
    // Puts the gizmo on the chosen target, or takes it off.
    void attach();
    // Lets go of the object held (before the surface's objects go).
    void release();
    // A click on a mining building's marker while the gizmo is on: chooses it
    // as the target; false when the click is not the gizmo's.
    bool clickSelection(const engine::Intersection& hit);

    // The mining buildings that can be targets, in the surface's order.
    QList<JsonId> miningBuildings() const;

private:
    void hideHandles();
    void showResourceNodeMarker(const JsonId& facilityId);
    void hideResourceNodeMarker();
    void dragChanged(bool dragging);
    void writeBack();
    // Stores the record a drag changed (once, when the drag ends).
    void storePending();
    GizmoMode mode() const;

    world::SystemView& m_view;
    surface::SurfaceMode& m_mode;
    SurfaceState& m_surface;
    AdminState& m_admin;
    const SessionState& m_session;
    surface::CalibrationRecords& m_records;
    surface::CalibrationStore& m_store;
    DroneDragStart m_droneStart;
    // The record changed by the drag under way, stored when it ends: the
    // settings file is written once per drag, not at every pointer move.
    enum class Pending { None, Drone, Antenna, Extractor };
    Pending m_pending = Pending::None;
    bool m_dragging = false;
};

} // namespace velmora::admin

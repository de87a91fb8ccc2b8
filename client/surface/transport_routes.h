#pragma once

#include "calibration.h"
#include "ports.h"
#include "shared_state.h"
#include "surface_objects.h"

#include <QList>
#include <QObject>
#include <glm/gtc/quaternion.hpp>
#include <vector>

namespace velmora {
class ApiClient;
namespace world {
class SystemView;
struct PlanetObject;
} // namespace world
namespace engine {
class Scene;
} // namespace engine
} // namespace velmora

namespace velmora::surface {

class ModelTemplates;
class SurfaceMode;

// Where a route ends over facility `facility`: its surface point raised along
// the outward direction by R · surfaceOffset for a mining building, by the
// sphere marker's radius for any other type.
engine::vec3 routeEndPoint(const engine::vec3& centre, float radius, const Facility& facility,
                           const ExtractorModelTuning& tuning);

// Phases of the drawn `routes`: grouped by destination, the i-th route of a
// group of n (in list order) gets i / n, so that drones flying to one facility
// are spread evenly over the cycle; a route without destination gets 0.
std::vector<double> routePhases(const QList<SurfaceRoute>& routes);

// The route lines and drones of `routes` over a planet at `centre` with
// `radius`, added to `scene` and recorded in `objects`. Routes without id or
// ends, naming a facility not in `facilities`, or repeating an earlier route's
// id are skipped. `droneTemplate` (may be null: spheres stand in) is copied,
// never waited for. Drones start at their route's start, unturned.
void buildRouteObjects(engine::Scene& scene, const engine::vec3& centre, float radius,
                       const QList<Facility>& facilities, const QList<SurfaceRoute>& routes,
                       const CalibrationRecords& calibration, const engine::ObjectPtr& droneTemplate,
                       SurfaceObjects& objects);

// The calibration's turn on top of a drone's path frame: the roll of the
// frame's up toward its side (a turn of −rotZDeg about local Z), then rotXDeg
// about local X, then rotYDeg about local Y.
glm::dquat droneCalibrationTurn(const DroneCalibration& calibration);

// Moves every drone to its place at time `t` (seconds of the frame clock):
// eased back and forth along its arc, nose (local −Z) along the travel,
// rolled, turned and offset by `calibration`. Allocates nothing.
void flyDrones(double t, std::vector<DroneEntry>& drones, const DroneCalibration& calibration);

// The calibration with every non-finite value replaced by its default.
DroneCalibration usableDroneCalibration(const DroneCalibration& calibration);

// Transport routes on the surface shown: the route tool's two clicks, and the
// lines and drones of every rebuild, flown every frame.
class TransportRoutes : public QObject
{
    Q_OBJECT

public:
    TransportRoutes(ApiClient& api, SurfaceMode& mode, world::SystemView& view, SurfaceState& surface,
                    HudPort& hud, const CalibrationRecords& calibration, ModelTemplates& models,
                    const AdminState& admin, QObject* parent = nullptr);

    // Takes surface mode's route hooks: the rebuild's lines and drones, and the route tool's click.
    void install();

    // The route tool's click on facility `facilityId` (the nearest hit).
    void routeClick(const JsonId& facilityId);
    // The lines and drones of the rebuild of `planet`.
    void buildRoutes(const world::PlanetObject& planet);
    // The frame's drone step; nothing while the drones are frozen.
    void updateDrones(double t);

private:
    ApiClient& m_api;
    SurfaceMode& m_mode;
    world::SystemView& m_view;
    SurfaceState& m_surface;
    HudPort& m_hud;
    const CalibrationRecords& m_calibration;
    ModelTemplates& m_models;
    const AdminState& m_admin;
};

} // namespace velmora::surface

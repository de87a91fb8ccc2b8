/*
 * Turns a planet's transport routes into scene lines and shuttling drones, and handles the two
 * clicks that create a route. On a rebuild the usable routes are filtered, given a phase each, and
 * turned into a line plus a drone whose flight data is stored beside it. Every frame the drone's
 * pose is computed afresh from the clock and that stored flight, so positions carry no error from
 * frame to frame. The hooks have to be installed before surface mode can reach the rebuild and
 * click handlers.
 */
#include "transport_routes.h"

#include "api_client.h"
#include "engine/geometry_builders.h"
#include "engine/material.h"
#include "engine/nodes.h"
#include "facility_markers.h"
#include "model_templates.h"
#include "surface_coords.h"
#include "surface_mode.h"
#include "system_view.h"

#include <QHash>
#include <QSet>
#include <cmath>
#include <numbers>

namespace velmora::surface {

using engine::vec3;

namespace {

const QString miningBuilding = QStringLiteral("mining_building");
const QString firstPickedNotice = QStringLiteral("1ère installation sélectionnée — clique sur la 2ème.");
const QString createdNotice = QStringLiteral("Route créée !");
const QString refusedNotice = QStringLiteral("Impossible de créer la route.");

constexpr double cyclesPerSecond = 0.09; // one round trip in about 11.1 s
constexpr double degree = std::numbers::pi / 180.0;

// NaN and both infinities take the fallback; zero and negative values count as usable and pass
// through.
double finiteOr(double value, double fallback)
{
    return std::isfinite(value) ? value : fallback;
}

// The fractional part of `x`, in [0, 1) also where rounding would give 1.
double cyclePosition(double x)
{
    const double q = x - std::floor(x);
    // For x = −1e-20 the floor is −1 and the difference rounds to exactly 1.0, which is the same
    // point of the cycle as 0.
    return q < 1.0 ? q : 0.0;
}

} // namespace

// Each field is checked on its own, so one bad number does not discard the other eight.
DroneCalibration usableDroneCalibration(const DroneCalibration& c)
{
    const DroneCalibration d;
    return DroneCalibration{
        finiteOr(c.scaleX, d.scaleX),   finiteOr(c.scaleY, d.scaleY),   finiteOr(c.scaleZ, d.scaleZ),
        finiteOr(c.rotXDeg, d.rotXDeg), finiteOr(c.rotYDeg, d.rotYDeg), finiteOr(c.rotZDeg, d.rotZDeg),
        finiteOr(c.offsetX, d.offsetX), finiteOr(c.offsetY, d.offsetY), finiteOr(c.offsetZ, d.offsetZ)};
}

vec3 routeEndPoint(const vec3& centre, float radius, const Facility& facility,
                   const ExtractorModelTuning& tuning)
{
    // A facility without phi or theta is treated as lying at angle 0.
    const vec3 base = surfacePoint(centre, radius, facility.phi.value_or(0.0), facility.theta.value_or(0.0));
    const vec3 outward = glm::normalize(base - centre);
    // The tuning moves route ends of mining buildings only. With R = 2 and a surfaceOffset of 0.05
    // the end is raised by 0.1; a non-finite offset uses the default tuning's value.
    const float raise = facility.facilityType == miningBuilding
                            ? radius * static_cast<float>(finiteOr(tuning.surfaceOffset,
                                                                   ExtractorModelTuning().surfaceOffset))
                            : markerBaseRadius(radius);
    return base + outward * raise;
}

// Needs two passes, because a group's size must be known before its first phase can be divided.
// Destinations A, B, A give phases 0, 0 and 0.5. The result has one entry per input route, in the
// same order, and buildRouteObjects relies on that when it indexes it.
std::vector<double> routePhases(const QList<SurfaceRoute>& routes)
{
    QHash<JsonId, int> groupSize;
    for (const SurfaceRoute& route : routes) {
        if (route.toFacilityId) {
            ++groupSize[*route.toFacilityId];
        }
    }
    QHash<JsonId, int> seen;
    std::vector<double> phases;
    phases.reserve(static_cast<std::size_t>(routes.size()));
    for (const SurfaceRoute& route : routes) {
        if (!route.toFacilityId) {
            phases.push_back(0.0);
            continue;
        }
        // operator[] creates a missing count as 0, so the first route of a group gets index 0.
        const int index = seen[*route.toFacilityId]++;
        phases.push_back(static_cast<double>(index) / groupSize.value(*route.toFacilityId));
    }
    return phases;
}

void buildRouteObjects(engine::Scene& scene, const vec3& centre, float radius,
                       const QList<Facility>& facilities, const QList<SurfaceRoute>& routes,
                       const CalibrationRecords& calibration, const engine::ObjectPtr& droneTemplate,
                       SurfaceObjects& objects)
{
    // Written as a negated comparison so that a NaN radius is rejected along with zero and
    // negative ones.
    if (!(radius > 0.0f) || !std::isfinite(radius)) {
        return;
    }
    // Holds pointers into `facilities`, so it must not outlive that list. Where two facilities
    // share an id, the first placeable one wins.
    QHash<JsonId, const Facility*> byId;
    for (const Facility& facility : facilities) {
        if (placeable(facility) && !byId.contains(*facility.id)) {
            byId.insert(*facility.id, &facility);
        }
    }
    // The routes that can be drawn: an id not seen before, and both ends loaded.
    QList<SurfaceRoute> drawn;
    // An id is recorded only once its route is accepted, so a route with a missing end does not
    // block a later one with the same id.
    QSet<JsonId> ids;
    for (const SurfaceRoute& route : routes) {
        if (route.id && route.fromFacilityId && route.toFacilityId && !ids.contains(*route.id) &&
            byId.contains(*route.fromFacilityId) && byId.contains(*route.toFacilityId)) {
            ids.insert(*route.id);
            drawn.append(route);
        }
    }
    // Computed from the accepted routes rather than from the input, so that skipped routes leave
    // no gaps in the spacing and index i fits both lists.
    const std::vector<double> phases = routePhases(drawn);
    const DroneCalibration drone = usableDroneCalibration(calibration.drone);
    const double R = radius;
    const double elevation = 0.12 * R;
    const glm::dvec3 C(centre);

    // One material for every line, one shape and colour for every stand-in
    // sphere: the clear lets go of them with the last object using them.
    auto lineMaterial = std::make_shared<engine::LineMaterial>();
    lineMaterial->color = engine::Color::fromHex(0xFFD060);
    lineMaterial->transparent = true;
    lineMaterial->opacity = 0.75f;
    engine::GeometryPtr sphereGeometry;
    std::shared_ptr<engine::BasicMaterial> sphereMaterial;

    for (qsizetype i = 0; i < drawn.size(); ++i) {
        const SurfaceRoute& route = drawn.at(i);
        if (objects.routeLines.contains(*route.id)) {
            continue; // a line under this id would never be cleared
        }
        const Facility* from = byId.value(*route.fromFacilityId);
        const Facility* to = byId.value(*route.toFacilityId);
        const vec3 a = routeEndPoint(centre, radius, *from, calibration.extractor);
        const vec3 b = routeEndPoint(centre, radius, *to, calibration.extractor);
        DroneFlight flight;
        // Both ends are taken relative to the planet centre, since the arc is described by
        // directions from there.
        flight.arc = makeRouteArc(glm::dvec3(a) - C, glm::dvec3(b) - C);
        flight.centre = C;
        flight.radius = R;
        flight.elevation = elevation;
        flight.phase = phases[static_cast<std::size_t>(i)];

        // The line lies at R + elevation, or 1.12 · R, the same height flyDrones uses; changing
        // one without the other takes the drones off their line.
        auto line = std::make_shared<engine::Line>(
            engine::makeLineStrip(routeLine(flight.arc, C, R + elevation)), lineMaterial);
        scene.add(line);
        objects.routeLines.insert(*route.id, line);

        engine::ObjectPtr body;
        const bool shared = droneTemplate != nullptr;
        if (shared) {
            // The floor of 0.03 applies below R = 0.75; at R = 1 the scale is 0.04. The
            // calibration's scale is applied here and not in flyDrones, which writes only position
            // and rotation.
            flight.baseScale = std::max(0.03, 0.04 * R);
            body = droneTemplate->clone();
            body->scale = vec3(static_cast<float>(flight.baseScale * drone.scaleX),
                               static_cast<float>(flight.baseScale * drone.scaleY),
                               static_cast<float>(flight.baseScale * drone.scaleZ));
        } else {
            // Made at the first route that needs it and shared by the rest. The size is built into
            // the geometry, hence the base scale of 1 below, and the calibration's scale does not
            // apply to spheres.
            if (!sphereGeometry) {
                sphereGeometry = engine::makeSphere(static_cast<float>(std::max(0.035, 0.045 * R)), 6, 6);
                sphereMaterial = std::make_shared<engine::BasicMaterial>();
                sphereMaterial->color = engine::Color::fromHex(0xFFE080);
            }
            flight.baseScale = 1.0;
            body = std::make_shared<engine::Mesh>(sphereGeometry, sphereMaterial);
        }
        // This is the raised end point, not a point at flight height. It holds until the first
        // flyDrones call, so drones built while frozen stay here.
        body->position = a;
        // The tags repeat the flight's values on the object itself; flyDrones reads the
        // DroneEntry, so changing a tag does not change the flight.
        body->setTag("nA", vec3(flight.arc.nA));
        body->setTag("nB", vec3(flight.arc.nB));
        body->setTag("arcAngle", flight.arc.omega);
        body->setTag("arcElev", flight.elevation);
        body->setTag("planetRadius", flight.radius);
        body->setTag("planetCenter", centre);
        body->setTag("phase", flight.phase);
        body->setTag("routeId", jsonIdTag(*route.id));
        body->setTag("droneBaseScale", flight.baseScale);
        body->setTag("sharedModel", shared);
        scene.add(body);
        objects.droneMeshes.push_back(DroneEntry{body, *route.id, flight, shared});
    }
}

// The rightmost factor acts on the model first: Y, then X, then Z. With rotZDeg = 90 alone, the
// model's +Y ends up along +X.
glm::dquat droneCalibrationTurn(const DroneCalibration& c)
{
    // Rolling the frame's up toward its side (+X) is a turn of −roll about Z.
    return glm::angleAxis(-c.rotZDeg * degree, glm::dvec3(0.0, 0.0, 1.0)) *
           glm::angleAxis(c.rotXDeg * degree, glm::dvec3(1.0, 0.0, 0.0)) *
           glm::angleAxis(c.rotYDeg * degree, glm::dvec3(0.0, 1.0, 0.0));
}

void flyDrones(double t, std::vector<DroneEntry>& drones, const DroneCalibration& calibration)
{
    // A non-finite time would turn every position into NaN; returning leaves the drones in their
    // last pose.
    if (!std::isfinite(t)) {
        return;
    }
    const DroneCalibration c = usableDroneCalibration(calibration);
    const glm::dquat turn = droneCalibrationTurn(c);
    const glm::dvec3 offset(c.offsetX, c.offsetY, c.offsetZ);
    for (DroneEntry& drone : drones) {
        if (!drone.line) {
            continue;
        }
        const DroneFlight& f = drone.flight;
        const double q = cyclePosition(cyclesPerSecond * t + f.phase);
        const bool returning = q >= 0.5;
        // The first half of the cycle runs g from 0 to 1, the second half back to 0.
        const double g = returning ? 2.0 * (1.0 - q) : 2.0 * q;
        // Speed and acceleration are zero at g = 0 and g = 1, so the turn-round at each end is
        // smooth. At q = 0.75 the drone is returning with g = 0.5 and e = 0.125 · (0.5 · (3 − 15)
        // + 10) = 0.5, halfway.
        const double e = g * g * g * (g * (6.0 * g - 15.0) + 10.0);

        glm::dvec3 r;
        glm::dvec3 n;
        arcDirectionAndHeading(f.arc, e, r, n);
        glm::dvec3 position = f.centre + r * (f.radius + f.elevation);
        if (returning) {
            n = -n;
        }
        const double headingLength = glm::length(n);
        glm::dquat orientation(drone.line->quaternion);
        // Both ends at the same place: no direction of travel, the last heading stays.
        if (headingLength > 1e-9) {
            n /= headingLength;
            // The path frame: −Z along the travel, Y away from the planet.
            const glm::dvec3 z = -n;
            // For r = +Y and travel along −Z this gives z = +Z, x = +X and y = +Y, the identity
            // rotation. The order of the cross products keeps the frame right-handed, which
            // quat_cast needs.
            const glm::dvec3 x = glm::normalize(glm::cross(r, z));
            const glm::dvec3 y = glm::cross(z, x);
            orientation = glm::quat_cast(glm::dmat3(x, y, z)) * turn;
        }
        // The offset follows the drone's own turned axes and is in world units, not multiplied by
        // the drone's scale.
        position += orientation * offset;
        drone.line->position = vec3(position);
        drone.line->quaternion = engine::quat(orientation);
    }
}

TransportRoutes::TransportRoutes(ApiClient& api, SurfaceMode& mode, world::SystemView& view,
                                 SurfaceState& surface, HudPort& hud, const CalibrationRecords& calibration,
                                 ModelTemplates& models, const AdminState& admin, QObject* parent)
    : QObject(parent), m_api(api), m_mode(mode), m_view(view), m_surface(surface), m_hud(hud),
      m_calibration(calibration), m_models(models), m_admin(admin)
{}

void TransportRoutes::install()
{
    m_mode.hooks.buildRoutes = [this](const world::PlanetObject& planet) { buildRoutes(planet); };
    // A hit on an object without a facility id is ignored and leaves the pending pick as it is.
    m_mode.hooks.routeClick = [this](const engine::Intersection& hit) {
        if (const std::optional<JsonId> facilityId = taggedFacilityId(*hit.object)) {
            routeClick(*facilityId);
        }
    };
}

void TransportRoutes::routeClick(const JsonId& facilityId)
{
    if (!m_surface.selectedPlanet) {
        return;
    }
    if (!m_surface.routePending) {
        m_surface.routePending = facilityId;
        callIfSet(m_hud.showGameNotice, firstPickedNotice, QStringLiteral("info"));
        return;
    }
    if (*m_surface.routePending == facilityId) {
        return; // the same facility again: it stays picked
    }
    // Copied before the reset destroys it. Clearing the pick before the reply arrives lets the
    // player start another route while this request is under way.
    const JsonId from = *m_surface.routePending;
    m_surface.routePending.reset();
    // Remembered so that the reply can tell whether the player is still on the same visit to the
    // surface.
    const quint64 entry = m_mode.entryGeneration();
    m_api.createRoute(from, facilityId)
        .then(this,
              [this, entry](const QJsonValue&) {
                  // The notice appears even if the surface has been left meanwhile; only the
                  // refresh depends on the visit.
                  callIfSet(m_hud.showGameNotice, createdNotice, QStringLiteral("info"));
                  // The surface it was made on may be gone: then there is nothing to refresh.
                  if (entry == m_mode.entryGeneration() && m_surface.selectedPlanet) {
                      m_mode.refreshSurface(*m_surface.selectedPlanet);
                  }
              })
        .onFailed(this, [this] {
            // A start picked since the request left is the player's newer choice: it stays.
            callIfSet(m_hud.showGameNotice, refusedNotice, QStringLiteral("error"));
        });
}

void TransportRoutes::buildRoutes(const world::PlanetObject& planet)
{
    if (!m_view.hasScene()) {
        return;
    }
    // Whether the routes get the drone model or spheres is settled here, once per build, by what
    // the cache holds at this moment.
    buildRouteObjects(*m_view.context().scene, planet.worldPos, planet.radius, m_surface.facilities,
                      m_surface.routes, m_calibration, m_models.cached(QStringLiteral("drone")),
                      m_mode.objects());
}

void TransportRoutes::updateDrones(double t)
{
    // Time is absolute, so when the freeze ends the drones jump to where the clock puts them
    // instead of resuming from where they stopped.
    if (m_admin.droneFrozen) {
        return;
    }
    flyDrones(t, m_mode.objects().droneMeshes, m_calibration.drone);
}

} // namespace velmora::surface

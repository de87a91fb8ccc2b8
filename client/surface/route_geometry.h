#pragma once

#include "engine/math.h"
#include "engine/object3d.h"
#include "protocol_records.h"

#include <vector>

namespace velmora::surface {

// The great circle from one direction out of a planet's centre to another.
// Line and drone both follow it through arcDirection and arcHeading, which
// never divide by sin ω: d(s) = cos(sω)·nA + sin(sω)·w, with w the unit part of
// nB perpendicular to nA. For (nearly) opposite ends, where that part vanishes,
// w comes from world +Y (+X when nA lies on the Y axis): such an arc always
// passes the +Y side, for A→B and B→A alike, on every client.
struct RouteArc
{
    glm::dvec3 nA{0.0, 0.0, 1.0}; // unit direction of the start
    glm::dvec3 nB{0.0, 0.0, 1.0}; // unit direction of the end
    glm::dvec3 w{0.0};            // unit, perpendicular to nA, in the arc's plane toward nB
    double omega = 0.0;           // angle between nA and nB, radians

    // Below 0.001 rad the arc is one point for the line and a straight blend
    // for the drone.
    bool collapsed() const { return omega < 0.001; }
};

// The arc between two directions (need not be unit, must not be zero).
RouteArc makeRouteArc(const glm::dvec3& nA, const glm::dvec3& nB);

// The unit direction at s ∈ [0, 1] (collapsed: nA and nB blended linearly).
glm::dvec3 arcDirection(const RouteArc& arc, double s);

// The direction of travel at s, not normalised (collapsed: nB − nA, which is
// zero when both ends are the same).
glm::dvec3 arcHeading(const RouteArc& arc, double s);

// Both of the above at s, sharing their sines (the drones' per-frame step).
void arcDirectionAndHeading(const RouteArc& arc, double s, glm::dvec3& direction, glm::dvec3& heading);

// The 65 points of the route line at `radius` from `centre` (a collapsed arc
// puts them all over nA).
inline constexpr int routeLinePoints = 65;
std::vector<engine::vec3> routeLine(const RouteArc& arc, const glm::dvec3& centre, double radius);

// What a drone's flight depends on, fixed at the rebuild that made it.
struct DroneFlight
{
    RouteArc arc;
    glm::dvec3 centre{0.0}; // the planet's centre C
    double radius = 0.0;    // R
    double elevation = 0.0; // arc height above R: 0.12 · R
    double phase = 0.0;     // offset in the cycle, 0 ≤ phase < 1
    double baseScale = 1.0; // size b before calibration (1 for the stand-in sphere)
};

// One drawn route's drone: the drone object, the route it flies and its flight.
// The object's tags mirror the flight for the administration tools.
struct DroneEntry
{
    engine::ObjectPtr line; // the drone object
    JsonId routeId;
    DroneFlight flight;
    bool sharedModel = false; // a copy of the drone template: shares its geometry and materials
};

} // namespace velmora::surface

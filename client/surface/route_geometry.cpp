#include "route_geometry.h"

#include <cmath>
#include <numbers>

namespace velmora::surface {

namespace {

constexpr double collapsedBelow = 0.001; // rad: the arc is one point
constexpr double oppositeWithin = 0.001; // rad short of π: the arc's plane is chosen

// The unit part of `v` perpendicular to the unit vector `n`, or zero.
glm::dvec3 perpendicularPart(const glm::dvec3& v, const glm::dvec3& n)
{
    const glm::dvec3 p = v - n * glm::dot(v, n);
    const double length = glm::length(p);
    return length > 0.0 ? p / length : glm::dvec3(0.0);
}

} // namespace

RouteArc makeRouteArc(const glm::dvec3& nA, const glm::dvec3& nB)
{
    RouteArc arc;
    arc.nA = glm::normalize(nA);
    arc.nB = glm::normalize(nB);
    // atan2 keeps full precision near 0 and π, where the arccosine of the dot does not.
    arc.omega = std::atan2(glm::length(glm::cross(arc.nA, arc.nB)), glm::dot(arc.nA, arc.nB));
    if (arc.collapsed()) {
        return arc;
    }
    if (std::numbers::pi - arc.omega < oppositeWithin) {
        // Every great circle through A passes (nearly) through B: take the one
        // over world +Y, or over +X when A sits on the Y axis itself.
        const bool onYAxis = std::abs(arc.nA.y) > std::cos(oppositeWithin);
        arc.w = perpendicularPart(onYAxis ? glm::dvec3(1.0, 0.0, 0.0) : glm::dvec3(0.0, 1.0, 0.0), arc.nA);
    } else {
        arc.w = perpendicularPart(arc.nB, arc.nA);
    }
    return arc;
}

glm::dvec3 arcDirection(const RouteArc& arc, double s)
{
    if (arc.collapsed()) {
        const glm::dvec3 blend = (1.0 - s) * arc.nA + s * arc.nB;
        const double length = glm::length(blend);
        return length > 0.0 ? blend / length : arc.nA;
    }
    const double angle = s * arc.omega;
    return glm::normalize(std::cos(angle) * arc.nA + std::sin(angle) * arc.w);
}

glm::dvec3 arcHeading(const RouteArc& arc, double s)
{
    if (arc.collapsed()) {
        return arc.nB - arc.nA;
    }
    const double angle = s * arc.omega;
    return -std::sin(angle) * arc.nA + std::cos(angle) * arc.w;
}

void arcDirectionAndHeading(const RouteArc& arc, double s, glm::dvec3& direction, glm::dvec3& heading)
{
    if (arc.collapsed()) {
        direction = arcDirection(arc, s);
        heading = arc.nB - arc.nA;
        return;
    }
    const double angle = s * arc.omega;
    const double c = std::cos(angle);
    const double sn = std::sin(angle);
    direction = glm::normalize(c * arc.nA + sn * arc.w);
    heading = -sn * arc.nA + c * arc.w;
}

std::vector<engine::vec3> routeLine(const RouteArc& arc, const glm::dvec3& centre, double radius)
{
    std::vector<engine::vec3> points;
    points.reserve(routeLinePoints);
    for (int j = 0; j < routeLinePoints; ++j) {
        const glm::dvec3 d = arc.collapsed() ? arc.nA : arcDirection(arc, j / double(routeLinePoints - 1));
        points.emplace_back(centre + d * radius);
    }
    return points;
}

} // namespace velmora::surface

#include "surface_coords.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace velmora::surface {

engine::vec3 surfacePoint(const engine::vec3& centre, float radius, double phi, double theta)
{
    const double r = 1.025 * static_cast<double>(radius);
    const double sinPhi = std::sin(phi);
    return centre + engine::vec3(static_cast<float>(r * sinPhi * std::cos(theta)),
                                 static_cast<float>(r * std::cos(phi)),
                                 static_cast<float>(r * sinPhi * std::sin(theta)));
}

SurfaceAngles surfaceAngles(const engine::vec3& centre, const engine::vec3& point)
{
    const double dx = static_cast<double>(point.x) - static_cast<double>(centre.x);
    const double dy = static_cast<double>(point.y) - static_cast<double>(centre.y);
    const double dz = static_cast<double>(point.z) - static_cast<double>(centre.z);
    const double length = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(length > 0.0) || !std::isfinite(length)) {
        return {}; // the centre has no direction
    }
    const double phi = std::acos(std::clamp(dy / length, -1.0, 1.0));
    double theta = std::atan2(dz / length, dx / length);
    if (theta < 0.0) {
        theta += 2.0 * std::numbers::pi;
    }
    // atan2 of a tiny negative z rounds the sum up to 2π itself; the server
    // refuses 2π, and it is the same direction as 0.
    if (theta >= 2.0 * std::numbers::pi) {
        theta = 0.0;
    }
    return {phi, theta};
}

} // namespace velmora::surface

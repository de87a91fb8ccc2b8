#pragma once

#include "engine/math.h"
#include "shared_state.h"

namespace velmora::surface {

// The point at angles (phi, theta) over a sphere of `radius` around `centre`,
// lifted 2.5 % above that radius: C + 1.025 · r · (sin φ cos θ, cos φ, sin φ sin θ).
engine::vec3 surfacePoint(const engine::vec3& centre, float radius, double phi, double theta);

// The angles of `point` seen from `centre` (its distance is ignored): φ from +Y
// in [0, π], θ from +X toward +Z in [0, 2π). The centre itself gives (0, 0).
SurfaceAngles surfaceAngles(const engine::vec3& centre, const engine::vec3& point);

} // namespace velmora::surface

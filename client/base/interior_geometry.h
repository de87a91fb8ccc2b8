#pragma once

#include "interior_module.h"

#include <optional>

// Where things go in an interior: the floor's size, the cells, the grid, the
// interior's place in the world, the camera's framing flight, and the
// placement of module bodies, status spheres and conveyor bars. Plain numbers in
// the interior's frame (X and Z horizontal, Y up, one cell per unit, cell (x, z)
// centred at (x, 0, z)), so both the drawing code and the tests use them as is.
namespace velmora::base {

struct Vec3
{
    double x = 0;
    double y = 0;
    double z = 0;

    friend bool operator==(const Vec3&, const Vec3&) = default;
};

// The highest building level an interior is drawn for: up to it a conveyor's
// stored position (source + 50) never lands on a valid cell, and the grid stays
// finite.
inline constexpr int maxInteriorLevel = 22;

// A mining building's level as the interior uses it: 1 when absent, not finite
// or not a whole number, then held within 1 … maxInteriorLevel.
int interiorLevel(const std::optional<double>& facilityLevel);

// Half the floor's side in cells: 3 + max(1, level) (4 at level 1, 25 at most).
int halfExtent(int level);

// Whether |x| < halfExtent and |z| < halfExtent.
bool isValidCell(Cell cell, int halfExtent);

// The cell of a point on the floor (local x and z): the nearest integers, an exact
// half going up toward +∞, so local x = 3.5 is cell 4. Nothing for a point that
// is not finite.
std::optional<Cell> cellAt(double localX, double localZ);

// Divisions of the grid lines over the floor's side 2h: a line every 0.5 unit,
// at least 8: max(8, round(2h / 0.5)).
int gridDivisions(int halfExtent);

// The active planet the interior hangs below, when there is one.
struct PlanetPlace
{
    Vec3 centre;
    double radius = 0;
};

// The interior's origin: the planet centre − (0, max(3.6 r, 2.25 h, 12), 0), or
// (0, −24, 0) without a planet.
Vec3 interiorOrigin(const std::optional<PlanetPlace>& planet, int halfExtent);

// The camera's goal when entering: origin + (0.2 h, 1.95 h, 1.55 h).
Vec3 framingGoal(const Vec3& origin, int halfExtent);

// The tween factor of the flight to the goal: 160 frames bring the distance d
// (at least 1) down to the tween's arrival threshold of 0.08, held within
// 0.025 … 0.035: min(0.035, max(0.025, 1 − (0.08 / d)^(1/160))).
double framingLerpFactor(double distanceToGoal);

// The factor of the flight back to the surface when leaving.
inline constexpr double leavingLerpFactor = 0.06;

// Centre of a module's body: (x, lift, z), with the extractor's lift for a type
// this client does not know. Not for conveyors (see conveyorBar).
Vec3 moduleBodyCentre(const InteriorModule& module);

// Centre of a module's status sphere: (x, lift + height + 0.3, z).
Vec3 statusSphereCentre(const InteriorModule& module);

inline constexpr double statusSphereRadius = 0.09;

// A conveyor's bar: a box `length` long along its own X axis, `height` high and
// `depth` deep, centred at `centre` and turned by `yaw` radians about the
// vertical axis, which lays it from the source to the target.
struct ConveyorBar
{
    Cell source;
    Cell target;
    Vec3 centre;   // ((Sx + Tx) / 2, 0.04, (Sz + Tz) / 2)
    double length; // max(0.3, |T − S|)
    double yaw;    // atan2(−(Tz − Sz), Tx − Sx)
    double height = 0.08;
    double depth = 0.22;
};

// The bar of a conveyor record; nothing when the record is not a conveyor, its
// `direction` is missing or malformed, or its target or source lies beyond
// ±1 000 000 on an axis (no floor reaches there, and a bar that long would lose
// all precision in the renderer's floats): such a conveyor is drawn as an
// invisible cube at malformedConveyorCentre, a pick target that shows nothing.
std::optional<ConveyorBar> conveyorBar(const InteriorModule& conveyor);

inline constexpr double malformedConveyorSide = 0.1;
inline constexpr qint64 maxConveyorReach = 1'000'000;

// (x, 0, z) of the record's stored position.
Vec3 malformedConveyorCentre(const InteriorModule& conveyor);

} // namespace velmora::base

/*
 * Computes the layout of an interior with free functions that keep no state. The building's level
 * comes first: it gives the half extent, which in turn feeds the cell test, the grid, the origin
 * and the camera's goal. Odd levels, points that are not finite and unusable conveyor records end
 * in a fallback or in no value.
 */
#include "interior_geometry.h"

#include "module_catalog.h"
#include "production_chain.h"

#include <algorithm>
#include <cmath>

namespace velmora::base {

int interiorLevel(const std::optional<double>& facilityLevel)
{
    // A fractional level is not rounded: 2.5 gives 1, while 0 is raised to 1 and 40 lowered to 22
    // below.
    if (!facilityLevel || !std::isfinite(*facilityLevel) || std::trunc(*facilityLevel) != *facilityLevel) {
        return 1;
    }
    // Clamped while still a double, since casting a huge value to int would be undefined.
    return static_cast<int>(std::clamp(*facilityLevel, 1.0, static_cast<double>(maxInteriorLevel)));
}

int halfExtent(int level)
{
    return 3 + std::max(1, level);
}

bool isValidCell(Cell cell, int halfExtent)
{
    return cell.x > -halfExtent && cell.x < halfExtent && cell.z > -halfExtent && cell.z < halfExtent;
}

std::optional<Cell> cellAt(double localX, double localZ)
{
    if (!std::isfinite(localX) || !std::isfinite(localZ)) {
        return std::nullopt;
    }
    // Held far outside any floor so that the conversion cannot overflow.
    const auto nearest = [](double v) {
        // Unlike std::round, this sends negative halves up as well: -2.5 becomes -2, not -3.
        return static_cast<qint64>(std::clamp(std::floor(v + 0.5), -1e15, 1e15));
    };
    return Cell{nearest(localX), nearest(localZ)};
}

int gridDivisions(int halfExtent)
{
    // A half extent of 4 gives 16 divisions; the minimum matters only below 2.
    return std::max(8, static_cast<int>(std::lround(2.0 * halfExtent / 0.5)));
}

Vec3 interiorOrigin(const std::optional<PlanetPlace>& planet, int halfExtent)
{
    if (!planet) {
        return {0, -24, 0};
    }
    // With radius 2 and half extent 4 the candidates are 7.2, 9 and 12, so the depth is 12; radius
    // 5 makes it 18.
    const double depth = std::max({planet->radius * 3.6, halfExtent * 2.25, 12.0});
    return {planet->centre.x, planet->centre.y - depth, planet->centre.z};
}

Vec3 framingGoal(const Vec3& origin, int halfExtent)
{
    const double h = halfExtent;
    return {origin.x + 0.2 * h, origin.y + 1.95 * h, origin.z + 1.55 * h};
}

double framingLerpFactor(double distanceToGoal)
{
    const double d = std::max(distanceToGoal, 1.0); // NaN falls to 1 too
    // Distance 1 gives about 0.016 and is raised to 0.025, 10 gives about 0.030 and stands, 100
    // gives about 0.044 and is cut to 0.035.
    return std::min(0.035, std::max(0.025, 1.0 - std::pow(0.08 / d, 1.0 / 160.0)));
}

Vec3 moduleBodyCentre(const InteriorModule& module)
{
    const ModuleKind& kind = drawnKind(module.moduleType);
    return {static_cast<double>(module.x), kind.lift, static_cast<double>(module.z)};
}

Vec3 statusSphereCentre(const InteriorModule& module)
{
    const ModuleKind& kind = drawnKind(module.moduleType);
    return {static_cast<double>(module.x), kind.lift + kind.height + 0.3, static_cast<double>(module.z)};
}

std::optional<ConveyorBar> conveyorBar(const InteriorModule& conveyor)
{
    if (!isConveyor(conveyor.moduleType) || !conveyor.direction) {
        return std::nullopt;
    }
    const auto withinReach = [](Cell cell) {
        return cell.x >= -maxConveyorReach && cell.x <= maxConveyorReach && cell.z >= -maxConveyorReach &&
               cell.z <= maxConveyorReach;
    };
    const std::optional<Cell> target = parseDirection(*conveyor.direction);
    const Cell source{conveyor.x - 50, conveyor.z - 50};
    if (!target || !withinReach(*target) || !withinReach(source)) {
        return std::nullopt;
    }
    const double dx = static_cast<double>(target->x - source.x);
    const double dz = static_cast<double>(target->z - source.z);
    ConveyorBar bar;
    bar.source = source;
    bar.target = *target;
    bar.centre = {(static_cast<double>(source.x) + static_cast<double>(target->x)) / 2.0, 0.04,
                  (static_cast<double>(source.z) + static_cast<double>(target->z)) / 2.0};
    // The minimum keeps a bar visible and pickable when source and target are the same cell.
    bar.length = std::max(0.3, std::hypot(dx, dz));
    // A positive turn about Y swings the X axis towards -Z, hence the minus. From (0, 0) to (3, 4)
    // the length is 5 and the yaw about -0.927.
    bar.yaw = std::atan2(-dz, dx);
    return bar;
}

Vec3 malformedConveyorCentre(const InteriorModule& conveyor)
{
    return {static_cast<double>(conveyor.x), 0, static_cast<double>(conveyor.z)};
}

} // namespace velmora::base

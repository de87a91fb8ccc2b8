// The interior's geometry: floor size and cells, grid, origin, camera framing,
// and where bodies, spheres and conveyor bars go.

#include "interior_builders.h"
#include "interior_edit.h"
#include "interior_geometry.h"

#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <numbers>

using namespace velmora::base;
using namespace velmora::base::sample;

namespace {

// Checks the three axes separately, so a failure names the one that is off. The default tolerance
// only absorbs floating-point rounding; EXPECT_NEAR does not stop the test, so every axis is
// reported.
void expectNear(const Vec3& actual, const Vec3& expected, double tolerance = 1e-12)
{
    EXPECT_NEAR(actual.x, expected.x, tolerance);
    EXPECT_NEAR(actual.y, expected.y, tolerance);
    EXPECT_NEAR(actual.z, expected.z, tolerance);
}

} // namespace

TEST(InteriorGeometry, BuildingLevelSetsFloorAndGrid)
{
    // The expected figures follow two steps: half extent is level + 3 and divisions are four per
    // unit of half extent, so level 3 gives 6 and 24, and the cap of 22 gives 25 and 100. A level
    // that is absent, fractional, below 1 or not finite falls back to 1, whereas a finite one that
    // is too large is capped.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const struct
    {
        const char* name;
        std::optional<double> facilityLevel;
        int level;
        int halfExtent;
        int divisions;
    } rows[] = {
        {"level 1", 1, 1, 4, 16},
        {"level 3", 3, 3, 6, 24},
        {"absent", std::nullopt, 1, 4, 16},
        {"1e9 is held to 22", 1e9, 22, 25, 100},
        {"22", 22, 22, 25, 100},
        {"not a whole number", 2.5, 1, 4, 16},
        {"below 1", -4, 1, 4, 16},
        {"not a number", nan, 1, 4, 16},
        {"infinite", std::numeric_limits<double>::infinity(), 1, 4, 16},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const int level = interiorLevel(row.facilityLevel);
        EXPECT_EQ(level, row.level);
        EXPECT_EQ(halfExtent(level), row.halfExtent);
        EXPECT_EQ(gridDivisions(halfExtent(level)), row.divisions);
    }
}

TEST(InteriorGeometry, PointsOnTheFloorFallInTheNearestCellHalvesUp)
{
    // A tie goes toward positive infinity, not away from zero: 3.5 becomes 4 but -3.5 becomes -3,
    // and -0.5 becomes 0. With half extent 4 the valid cells run from -3 to 3, so 4 and -4 are
    // both outside.
    const struct
    {
        double x;
        double z;
        Cell cell;
        bool valid; // at level 1, halfExtent 4
    } rows[] = {
        {3.5, 0.0, {4, 0}, false}, // the outer half-cell band
        {3.49, -3.5, {3, -3}, true}, {-3.51, 0.2, {-4, 0}, false},
        {0.5, -0.5, {1, 0}, true},   {-0.49, 2.5, {0, 3}, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(testing::Message() << row.x << ", " << row.z);
        const std::optional<Cell> cell = cellAt(row.x, row.z);
        ASSERT_TRUE(cell);
        EXPECT_EQ(*cell, row.cell);
        EXPECT_EQ(isValidCell(*cell, 4), row.valid);
    }
    // Clicking there places nothing.
    EXPECT_FALSE(placeModule({}, u"extractor", *cellAt(3.5, 0), halfExtent(1), 0));
    // A coordinate that is not finite has no cell at all, while 1e300 below still yields one,
    // which then fails the bounds check even for the largest floor.
    EXPECT_FALSE(cellAt(std::numeric_limits<double>::quiet_NaN(), 0));
    EXPECT_FALSE(cellAt(0, std::numeric_limits<double>::infinity()));
    EXPECT_FALSE(isValidCell(*cellAt(1e300, 0), 25));
}

TEST(InteriorGeometry, OriginHangsBelowThePlanet)
{
    // The drop below the planet is the largest of 3.6 r, 12 and 2.25 h. For radius 5 it is 18, so
    // y goes from 2 to -16; for half extent 25 it is 56.25, so y goes from 1 to -55.25. Without a
    // planet y is -24, and x and z otherwise copy the planet's.
    const struct
    {
        const char* name;
        std::optional<PlanetPlace> planet;
        int halfExtent;
        Vec3 origin;
    } rows[] = {
        {"no planet", std::nullopt, 4, {0, -24, 0}},
        {"large planet: 3.6 r", PlanetPlace{{10, 2, -5}, 5}, 4, {10, -16, -5}},
        {"small planet: at least 12", PlanetPlace{{0, 0, 0}, 1}, 4, {0, -12, 0}},
        {"big interior: 2.25 h", PlanetPlace{{1, 1, 1}, 1}, 25, {1, -55.25, 1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        expectNear(interiorOrigin(row.planet, row.halfExtent), row.origin);
    }
}

TEST(InteriorGeometry, CameraFraming)
{
    // The camera offset from the origin scales with the half extent h as (0.2 h, 1.95 h, 1.55 h):
    // for h = 4 that is (0.8, 7.8, 6.2).
    expectNear(framingGoal({0, -24, 0}, 4), {0.8, -16.2, 6.2});
    expectNear(framingGoal({1, 2, 3}, 10), {3, 21.5, 18.5});

    // The factor stays between 0.025 and 0.035. Between those bounds it is 1 - (0.08 / d)^(1/160),
    // about 0.0297 for d = 10, hence the wider tolerance on that row. NaN gives the lower bound.
    const struct
    {
        double distance;
        double factor;
        double tolerance;
    } rows[] = {
        {1, 0.025, 1e-15},   {0.2, 0.025, 1e-15}, // closer than 1 counts as 1
        {100, 0.035, 1e-15}, {10, 0.0297, 1e-4},  {std::numeric_limits<double>::quiet_NaN(), 0.025, 1e-15},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.distance);
        EXPECT_NEAR(framingLerpFactor(row.distance), row.factor, row.tolerance);
    }
    // In between, 160 frames of the factor bring the distance to the arrival threshold.
    EXPECT_NEAR(10 * std::pow(1 - framingLerpFactor(10), 160), 0.08, 1e-12);
}

TEST(InteriorGeometry, BodiesAndSpheresStandOnTheirCells)
{
    // Only the height depends on the module type; x and z are the cell's own coordinates. The
    // sphere heights are left as sums, whose last term, 0.3, is the same for both types.
    expectNear(moduleBodyCentre(module("extractor", 2, -1)), {2, 0.36, -1});
    expectNear(moduleBodyCentre(module("landing_pad", 0, 3)), {0, 0.05, 3});
    expectNear(moduleBodyCentre(module("reactor", 1, 1)), {1, 0.36, 1}); // drawn as an extractor
    expectNear(statusSphereCentre(module("foundry", 1, 1)), {1, 0.29 + 0.56 + 0.3, 1});
    expectNear(statusSphereCentre(module("constructor", -2, 0)), {-2, 0.2 + 0.38 + 0.3, 0});
}

TEST(InteriorGeometry, ConveyorBarsRunFromSourceToTarget)
{
    // A bar is centred halfway between its two cells and is as long as the straight line between
    // them. From (2, -1) to (-1, 3) the differences are -3 and 4, so the length is 5 and the
    // centre (0.5, 1). The height of 0.04 is half the bar's 0.08, which rests it on the floor.
    const struct
    {
        const char* name;
        InteriorModule conveyor;
        Vec3 centre;
        double length;
    } rows[] = {
        {"(0, 0) → (3, 4)", conveyor(0, 0, "3,4"), {1.5, 0.04, 2}, 5},
        {"neighbours", conveyor(0, 0, "1,0"), {0.5, 0.04, 0}, 1},
        {"toward −x, +z", conveyor(2, -1, "-1,3"), {0.5, 0.04, 1}, 5},
        {"leading zeros read as numbers", conveyor(0, 0, "03,-04"), {1.5, 0.04, -2}, 5},
        {"onto its own source: 0.3 at least", conveyor(1, 1, "1,1"), {1, 0.04, 1}, 0.3},
        {"target at the reach limit", conveyor(0, 0, "1000000,0"), {500000, 0.04, 0}, 1'000'000},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const std::optional<ConveyorBar> bar = conveyorBar(row.conveyor);
        ASSERT_TRUE(bar);
        expectNear(bar->centre, row.centre);
        EXPECT_NEAR(bar->length, row.length, 1e-12);
        EXPECT_EQ(bar->height, 0.08);
        EXPECT_EQ(bar->depth, 0.22);
        // Conveyor records store their source shifted by 50 on both axes, while the direction text
        // holds the target cell unshifted.
        EXPECT_EQ(bar->source, (Cell{row.conveyor.x - 50, row.conveyor.z - 50}));
        // With source and target equal there is no direction to turn to, and the minimum length of
        // 0.3 puts the end 0.15 away from the cell, so the end check cannot hold.
        if (bar->source != bar->target) {
            // Turning the bar's +X end by yaw about +Y (x' = cos·x, z' = −sin·x)
            // lands it on the target.
            const double endX = bar->centre.x + bar->length / 2 * std::cos(bar->yaw);
            const double endZ = bar->centre.z - bar->length / 2 * std::sin(bar->yaw);
            // The tolerance is wider than for the centre because half the length, up to 500000
            // here, multiplies the rounding error of the cosine and sine.
            EXPECT_NEAR(endX, static_cast<double>(bar->target.x), 1e-9);
            EXPECT_NEAR(endZ, static_cast<double>(bar->target.z), 1e-9);
        }
    }
    // Under the rotation used above, +z is reached by a negative yaw: -sin(-π/2) is 1.
    EXPECT_NEAR(conveyorBar(conveyor(0, 0, "0,1"))->yaw, -std::numbers::pi / 2, 1e-15);

    // The reach limit is inclusive: 1000000 is accepted above and 1000001 refused here, in either
    // sign. The last row is well formed in every way but its type.
    const struct
    {
        const char* name;
        InteriorModule record;
    } malformed[] = {
        {"no direction", conveyor(0, 0, std::nullopt)},
        {"trailing newline", conveyor(0, 0, "3,4\n")},
        {"spaces", conveyor(0, 0, "3, 4")},
        {"target beyond the reach", conveyor(0, 0, "1000001,0")},
        {"target below the reach", conveyor(0, 0, "0,-1000001")},
        {"number too long for 64 bits", conveyor(0, 0, "99999999999999999999,0")},
        {"source beyond the reach", conveyor(2'000'000, 0, "0,0")},
        {"not a conveyor", InteriorModule{{}, QStringLiteral("foundry"), 0, 0, 1, QStringLiteral("1,0")}},
    };
    for (const auto& row : malformed) {
        SCOPED_TRACE(row.name);
        EXPECT_FALSE(conveyorBar(row.record));
    }
    // Without a readable direction the centre stays at the stored coordinates, with the shift of
    // 50 still in them: 2 + 50 = 52 and -3 + 50 = 47.
    expectNear(malformedConveyorCentre(conveyor(2, -3, std::nullopt)), {52, 0, 47});
}

// What the admin gizmo writes back after a drag, read again the way the
// surface reads its records: a rebuilt extractor marker, and the drone motion
// at the frozen clock, must stand as the drag left them.

#include "extractor_markers.h"
#include "gizmo_writeback.h"
#include "transport_routes.h"

#include <gtest/gtest.h>
#include <numbers>

using namespace velmora;
using namespace velmora::admin;
using engine::vec3;

namespace {

// Each case poses an object, changes it as a drag would, passes it to a write-back function, and
// checks the record that comes back. For rotations the check closes the loop: the new record goes
// through the surface's own flyDrones or buildExtractorMarker, and the pose that results is
// compared with the dragged one. The start pose, start record and marker context therefore have to
// come from the state before the drag. Moves, scales and the antenna tip are checked as plain
// numbers, including the clamps and non-finite input.
constexpr double degree = std::numbers::pi / 180.0;

// The angle between two orientations, in degrees.
double angleBetween(const glm::dquat& a, const glm::dquat& b)
{
    // q and -q are the same orientation, so the sign of the dot product is dropped; otherwise
    // equal poses could read as 360° apart.
    const double d = std::abs(glm::dot(glm::normalize(a), glm::normalize(b)));
    // Rounding can push the dot of two unit quaternions just above 1, where acos gives NaN, hence
    // the min. The dot is the cosine of half the angle: 0.5 gives acos 60°, so 120°.
    return 2.0 * std::acos(std::min(1.0, d)) / degree;
}

glm::dquat worldTurn(double degrees, glm::dvec3 axis)
{
    // angleAxis needs a unit axis, so callers may pass any length, such as {1, 2, -1}, but not a
    // zero vector.
    return glm::angleAxis(degrees * degree, glm::normalize(axis));
}

TEST(GizmoWriteBack, EulerAnglesRoundTripIncludingTheMiddleAtNinety)
{
    // With the middle angle at ±90° the outer two turn about the same line, so many x and z pairs
    // describe one rotation. The loop therefore compares the recomposed rotations and not the
    // angles.
    const Angles cases[] = {{0, 0, 0},    {30, -40, 50},  {-170, 89, 10}, {10, 90, 0},
                            {45, -90, 0}, {179, 1, -179}, {-30, 90, 60},  {0, -90, -120}};
    for (const Angles& angles : cases) {
        const glm::dquat rotation = composeXYZ(angles);
        const Angles read = decomposeXYZ(rotation);
        EXPECT_LT(angleBetween(composeXYZ(read), rotation), 1e-6)
            << angles.x << " " << angles.y << " " << angles.z;
        EXPECT_LE(std::abs(read.x), 180.0);
        EXPECT_LE(std::abs(read.z), 180.0);
    }
    // Away from ±90° the angles themselves come back.
    const Angles read = decomposeXYZ(composeXYZ({30, -40, 50}));
    // This holds because -40 lies inside ±90 and the outer angles inside ±180, where one rotation
    // has just one such triple.
    EXPECT_NEAR(read.x, 30, 1e-9);
    EXPECT_NEAR(read.y, -40, 1e-9);
    EXPECT_NEAR(read.z, 50, 1e-9);
}

// One drone on a route over a planet of radius 2, frozen at `t`.
struct FrozenDrone
{
    FrozenDrone()
    {
        drones.push_back(surface::DroneEntry{std::make_shared<engine::Group>(), JsonId::fromNumber(1), {}, true});
        surface::DroneFlight& flight = drones.front().flight;
        flight.arc = surface::makeRouteArc({0.3, 0.9, 0.2}, {-0.5, 0.6, 0.7});
        flight.centre = {4.0, -1.0, 2.0};
        flight.radius = 2.0;
        flight.elevation = 0.24;
        flight.phase = 0.3;
        flight.baseScale = 0.08;
    }

    engine::Object3D& object() { return *drones.front().line; }
    // Poses the drone from the given record and returns that pose. t stays the same between calls,
    // so two calls differ only by the calibration. Each call replaces the object's orientation, so
    // a dragged pose must be copied out before flying again.
    glm::dquat fly(const surface::DroneCalibration& calibration)
    {
        surface::flyDrones(t, drones, calibration);
        return glm::dquat(object().quaternion);
    }

    std::vector<surface::DroneEntry> drones;
    double t = 1.7;
};

TEST(GizmoWriteBack, ATurnedDroneIsWhereTheDragLeftItAtTheFrozenClock)
{
    struct Case
    {
        const char* what;
        surface::DroneCalibration start;
        // Multiplied on the left of the start pose; on the right it would turn about the drone's
        // own axes instead.
        glm::dquat drag; // applied in world space on top of the frozen pose
    };
    surface::DroneCalibration tilted;
    tilted.rotXDeg = 90; // the middle angle at its limit
    tilted.rotZDeg = 35;
    surface::DroneCalibration rolled;
    rolled.rotZDeg = -120;
    rolled.rotYDeg = -60;
    const Case cases[] = {
        {"defaults, turned about world Y", {}, worldTurn(25, {0, 1, 0})},
        {"defaults, turned about a slanted axis", {}, worldTurn(-70, {1, 2, -1})},
        {"X at 90°, small turn", tilted, worldTurn(5, {0, 0, 1})},
        {"X at 90°, turned onto −90°", tilted, worldTurn(180, {1, 0, 0})},
        {"rolled, big turn", rolled, worldTurn(150, {-1, 0.3, 0.5})},
    };
    for (const Case& c : cases) {
        FrozenDrone drone;
        const glm::dquat q0 = drone.fly(c.start);
        // Pairs the undragged pose with the record that produced it; both must be taken before the
        // object's quaternion is overwritten.
        const DroneDragStart start{q0, c.start};
        const glm::dquat dragged = c.drag * q0;
        drone.object().quaternion = engine::quat(dragged);
        const surface::DroneCalibration written =
            droneWriteBack(c.start, GizmoMode::Rotate, drone.object(), drone.drones.front().flight.baseScale, start);
        // The offsets and scales are not the rotation's.
        EXPECT_EQ(written.scaleX, c.start.scaleX) << c.what;
        EXPECT_EQ(written.offsetY, c.start.offsetY) << c.what;
        for (const double angle : {written.rotXDeg, written.rotYDeg, written.rotZDeg}) {
            EXPECT_TRUE(std::isfinite(angle) && std::abs(angle) <= 180) << c.what;
        }
        // Flying with the written record discards the dragged orientation on the object, so
        // agreement can only come from the record itself. The tolerance is in degrees.
        EXPECT_LT(angleBetween(drone.fly(written), dragged), 1e-3) << c.what;
    }
}

TEST(GizmoWriteBack, ADragThatChangesNothingKeepsTheDroneRecord)
{
    // X is the middle angle for drones, and 12.5 is well away from ±90, so the same three numbers
    // must return and not just an equal rotation. Three different values also reveal swapped axes.
    surface::DroneCalibration start;
    start.rotXDeg = 12.5;
    start.rotYDeg = -33;
    start.rotZDeg = 170;
    for (const GizmoMode mode : {GizmoMode::Translate, GizmoMode::Rotate}) {
        FrozenDrone drone;
        const glm::dquat q0 = drone.fly(start);
        const surface::DroneCalibration written =
            droneWriteBack(start, mode, drone.object(), 0.08, DroneDragStart{q0, start});
        EXPECT_NEAR(written.rotXDeg, start.rotXDeg, 0.01);
        EXPECT_NEAR(written.rotYDeg, start.rotYDeg, 0.01);
        EXPECT_NEAR(written.rotZDeg, start.rotZDeg, 0.01);
    }
}

TEST(GizmoWriteBack, DroneScalesAndMoves)
{
    struct Case
    {
        const char* what;
        GizmoMode mode;
        vec3 scale;
        vec3 position;
        double baseScale;
        double scaleX, scaleY, scaleZ;
    };
    const surface::DroneCalibration start; // scales 0.89
    const float inf = std::numeric_limits<float>::infinity();
    // The written scale is the object's scale over the base scale: 0.16 / 0.08 = 2 and 0.04 / 0.08
    // = 0.5. In the second row 0.001 / 0.08 = 0.0125 rises to 0.05 and 1 / 0.08 = 12.5 drops to 8.
    // An infinite axis keeps its old 0.89 rather than becoming 8, while the other two axes are
    // still written. A base of 0 leaves all three as they were.
    const Case cases[] = {
        {"scaled", GizmoMode::Scale, {0.16f, 0.04f, 0.08f}, {}, 0.08, 2.0, 0.5, 1.0},
        {"kept in 0.05…8", GizmoMode::Scale, {0.001f, 1.0f, 0.08f}, {}, 0.08, 0.05, 8.0, 1.0},
        {"non-finite not written", GizmoMode::Scale, {inf, 0.08f, 0.08f}, {}, 0.08, 0.89, 1.0, 1.0},
        {"no base size", GizmoMode::Scale, {0.16f, 0.16f, 0.16f}, {}, 0.0, 0.89, 0.89, 0.89},
        {"a move keeps the scales", GizmoMode::Translate, {0.5f, 0.5f, 0.5f}, {3, 4, 5}, 0.08, 0.89, 0.89, 0.89},
    };
    for (const Case& c : cases) {
        engine::Group drone;
        drone.scale = c.scale;
        drone.position = c.position;
        const surface::DroneCalibration written =
            droneWriteBack(start, c.mode, drone, c.baseScale, DroneDragStart{{1, 0, 0, 0}, start});
        EXPECT_NEAR(written.scaleX, c.scaleX, 1e-6) << c.what;
        EXPECT_NEAR(written.scaleY, c.scaleY, 1e-6) << c.what;
        EXPECT_NEAR(written.scaleZ, c.scaleZ, 1e-6) << c.what;
        // Holds for the move to {3, 4, 5} as well: the drone's position is not copied into
        // offsetX.
        EXPECT_EQ(written.offsetX, start.offsetX) << c.what;
        EXPECT_EQ(written.rotYDeg, start.rotYDeg) << c.what;
    }
}

// A mining building's extractor marker on a planet of radius 2, facing a
// route partner or not, built as the surface builds it.
struct Extractor
{
    explicit Extractor(bool partnered) : partnered(partnered)
    {
        planet.worldPos = vec3(10.0f, 0.0f, -4.0f);
        planet.radius = 2.0f;
        facility.id = JsonId::fromNumber(5);
        facility.facilityType = QStringLiteral("mining_building");
        facility.phi = 1.1;
        facility.theta = 0.7;
        calibration.frontAngles.miningBuilding = 20;
    }

    // Builds from the current calibration, so a tuning stored there shows in the next marker.
    // parts is emptied first and then describes the latest marker only; a write-back for an
    // earlier marker must run before the next build.
    engine::ObjectPtr build()
    {
        const std::optional<vec3> partner =
            partnered ? std::optional(planet.worldPos + vec3(0.3f, 1.9f, 0.4f)) : std::nullopt;
        parts = {};
        return surface::buildExtractorMarker(planet, facility, model, calibration, partner, parts);
    }

    bool partnered;
    world::PlanetObject planet;
    Facility facility;
    engine::Group model;
    surface::CalibrationRecords calibration;
    surface::MarkerParts parts;
};

// A building joined by a route is turned about its outward axis to face its
// partner at every rebuild: that turn stays the partner's, so the rebuilt
// pose is the dragged one up to a turn about the outward axis. Without a
// partner it is the dragged pose itself.
TEST(GizmoWriteBack, ARebuiltExtractorStandsAsItWasTurned)
{
    for (const bool partnered : {false, true}) {
        for (const glm::dquat& drag : {worldTurn(30, {0, 1, 0}), worldTurn(-100, {1, -1, 2})}) {
            Extractor e(partnered);
            const engine::ObjectPtr marker = e.build();
            // Makes sure the two passes really differ: only the partnered marker carries a turn
            // towards a partner.
            EXPECT_EQ(e.parts.gizmoContext.faceTurn != 0.0f, partnered);
            const glm::dquat dragged = drag * glm::dquat(marker->quaternion);
            marker->quaternion = engine::quat(dragged);
            // Uses the context of the build that made this marker, and stores the result where the
            // next build reads it.
            e.calibration.extractor =
                extractorWriteBack(e.calibration.extractor, GizmoMode::Rotate, *marker, e.parts.gizmoContext);
            const engine::ObjectPtr rebuilt = e.build();
            const glm::dquat rebuiltPose(rebuilt->quaternion);
            const glm::dvec3 outward(e.parts.gizmoContext.outward);
            // The tuning is kept to 0.1°-ish by its clamps and floats.
            if (!partnered) {
                EXPECT_LT(angleBetween(rebuiltPose, dragged), 0.05);
            }
            // The turn that leads from the dragged pose to the rebuilt one. A turn about the
            // outward axis leaves that axis in place whatever its angle, so comparing the axis
            // before and after ignores the partner's share. For a unit axis, 1e-3 is a tilt of
            // about 0.06°.
            const glm::dquat apart = rebuiltPose * glm::inverse(dragged);
            EXPECT_LT(glm::distance(apart * outward, outward), 1e-3) << partnered;
        }
    }
}

TEST(GizmoWriteBack, ExtractorMovesAndScalesWriteOnlyTheirField)
{
    for (const bool partnered : {false, true}) {
        Extractor e(partnered);
        const surface::ExtractorModelTuning before = e.calibration.extractor;
        // A drag that changes nothing keeps the angles to 0.01°.
        engine::ObjectPtr marker = e.build();
        // The partnered marker already includes its turn towards the partner, so getting the old
        // angles back shows that this turn is kept out of the record.
        const surface::ExtractorModelTuning same =
            extractorWriteBack(before, GizmoMode::Rotate, *marker, e.parts.gizmoContext);
        EXPECT_NEAR(same.rotXDeg, before.rotXDeg, 0.01);
        EXPECT_NEAR(same.rotYDeg, before.rotYDeg, 0.01);
        EXPECT_NEAR(same.rotZDeg, before.rotZDeg, 0.01);

        // Raised by 0.1 · R along the outward axis: the height only.
        marker->position += e.parts.gizmoContext.outward * (0.1f * e.planet.radius);
        // A sideways shift with its outward part subtracted, so it runs along the ground and must
        // not alter the height.
        marker->position += vec3(0.05f, 0.0f, 0.0f) - e.parts.gizmoContext.outward *
                                                          glm::dot(vec3(0.05f, 0.0f, 0.0f), e.parts.gizmoContext.outward);
        // A turn that a Translate write has to ignore.
        marker->quaternion = engine::quat(worldTurn(40, {1, 0, 0})) * marker->quaternion;
        const surface::ExtractorModelTuning moved =
            extractorWriteBack(before, GizmoMode::Translate, *marker, e.parts.gizmoContext);
        // The offset is in planet radii: the marker rose 0.1 · 2 = 0.2 units, and 0.2 / 2 adds
        // 0.1.
        EXPECT_NEAR(moved.surfaceOffset, before.surfaceOffset + 0.1, 1e-4);
        EXPECT_EQ(moved.rotXDeg, before.rotXDeg);
        EXPECT_EQ(moved.rotZDeg, before.rotZDeg);
        EXPECT_EQ(moved.scaleMul, before.scaleMul);

        // Scaled beyond twice the base radius: 2, the clamp.
        marker->scale = vec3(3.0f * e.parts.gizmoContext.markerBaseRadius);
        const surface::ExtractorModelTuning scaled =
            extractorWriteBack(before, GizmoMode::Scale, *marker, e.parts.gizmoContext);
        EXPECT_EQ(scaled.scaleMul, 2.0);
        // The marker still has the raised position and the 40° turn from above, so this also shows
        // that a Scale write takes neither.
        EXPECT_EQ(scaled.surfaceOffset, before.surfaceOffset);
        EXPECT_EQ(scaled.rotYDeg, before.rotYDeg);
    }
}

TEST(GizmoWriteBack, TheAntennaTipIsTheLightningGroupLessTheLamps)
{
    engine::Group lightning;
    lightning.position = vec3(1.5f, 6.0f, 50.0f);
    engine::Group lampes;
    lampes.position = vec3(0.5f, 1.0f, -2.0f);
    const surface::AntennaOffset start;
    // Subtracted per axis: 1.5 - 0.5 = 1, 6 - 1 = 5 and 50 - (-2) = 52.
    const surface::AntennaOffset withLamps = antennaWriteBack(start, lightning, &lampes);
    EXPECT_NEAR(withLamps.x, 1.0, 1e-6);
    EXPECT_NEAR(withLamps.y, 5.0, 1e-6);
    EXPECT_NEAR(withLamps.z, 52.0, 1e-5);
    // Without lamps nothing is subtracted, and the group's own position is the tip.
    const surface::AntennaOffset withoutLamps = antennaWriteBack(start, lightning, nullptr);
    EXPECT_NEAR(withoutLamps.z, 50.0, 1e-6);
    lightning.position.y = std::numeric_limits<float>::quiet_NaN();
    // A NaN coordinate is not written; the start value of that axis stays.
    EXPECT_EQ(antennaWriteBack(start, lightning, nullptr).y, start.y);
}

} // namespace

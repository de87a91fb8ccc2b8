// The drone calibration bench without a window: the preset line and slider
// numbers, the bench drone's pose for a calibration (its roll mirrored from
// the routes' on purpose), the guide curve, and the view's size changes.

#include "bench_scene.h"
#include "drone_bench.h"
#include "route_geometry.h"
#include "transport_routes.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

using namespace velmora;
using namespace velmora::dronebench;
using engine::vec3;
using surface::DroneCalibration;

namespace {

// Turns the roll in degrees into the radians that std::sin and std::cos take.
constexpr double degree = std::numbers::pi / 180.0;

::testing::AssertionResult near(const vec3& actual, const vec3& expected, float tolerance = 1e-4f)
{
    // The length of the difference is compared, so the tolerance bounds the distance between the
    // two points and not the error of one component. A NaN in either vector makes the comparison
    // false and ends in the failure below.
    if (glm::length(actual - expected) <= tolerance) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "(" << actual.x << ", " << actual.y << ", " << actual.z << ") instead of (" << expected.x
           << ", " << expected.y << ", " << expected.z << ")";
}

// Overwrites the nine fields, because a default record already carries turns of 1, 89 and 1
// degrees and an offset. Without this the roll under test would be mixed with them.
DroneCalibration rollOnly(double rotZDeg)
{
    DroneCalibration c;
    c.scaleX = c.scaleY = c.scaleZ = 1;
    c.rotXDeg = c.rotYDeg = 0;
    c.rotZDeg = rotZDeg;
    c.offsetX = c.offsetY = c.offsetZ = 0;
    return c;
}

// The up axis of a drone of the routes flying along world −Z over the top of
// a planet at the origin (radial direction +Y), halfway along its route.
vec3 routeDroneUp(const DroneCalibration& calibration)
{
    // The entry is copied into the vector, but both copies share the group behind the pointer.
    // flyDrones writes the pose into that group, and its quaternion is the result read here.
    surface::DroneEntry drone;
    drone.line = std::make_shared<engine::Group>();
    // The ends mirror each other in z, so the middle of the arc lies on +Y and the flight there
    // runs along −Z. That is also where the nose of the unturned bench drone points, so the two up
    // axes can be compared in one frame.
    drone.flight.arc = surface::makeRouteArc(glm::dvec3(0.0, 1.0, 1.0), glm::dvec3(0.0, 1.0, -1.0));
    drone.flight.radius = 1.0;
    drone.flight.elevation = 0.12;
    // The time below, 0.25 / 0.09 or about 2.78, gives a quarter of a cycle at 0.09 cycles per
    // unit of time. If flyDrones runs at another rate, the drone is no longer at the top of the
    // arc and the expected up axis is wrong.
    std::vector<surface::DroneEntry> drones{drone};
    // A quarter of the cycle: halfway out.
    surface::flyDrones(0.25 / 0.09, drones, calibration);
    return drones.front().line->quaternion * vec3(0.0f, 1.0f, 0.0f);
}

} // namespace

TEST(DroneBenchPreset, ReadsTheRecordWithItsDecimals)
{
    struct Case
    {
        const char* what;
        DroneCalibration calibration;
        const char* expected;
    };
    // The fields left alone keep their defaults. The scale of 8 lies beyond the slider's maximum
    // of 6 and still prints as 8.00, so the text shows the record without clamping it. Rounding
    // happens in the text alone: 0.4 with no decimals reads 0, and -0.004 with two decimals reads
    // -0.00, keeping its sign.
    DroneCalibration stored;
    stored.scaleX = 8;
    stored.rotXDeg = -180;
    stored.rotYDeg = 0.4;
    stored.offsetY = -0.004;
    const Case cases[] = {
        {"defaults", DroneCalibration{}, "SCALE 0.89 0.89 0.89  ROT 1 89 1  OFF -0.12 0.48 -0.01"},
        {"a stored record beyond the sliders", stored,
         "SCALE 8.00 0.89 0.89  ROT -180 0 1  OFF -0.12 -0.00 -0.01"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(benchPresetText(c.calibration).toStdString(), c.expected) << c.what;
    }
}

TEST(DroneBenchSliders, TheTableOfKeysRangesAndDecimals)
{
    struct Row
    {
        const char* key;
        const char* label;
        double minimum, maximum, step;
        int decimals;
    };
    // The order matters as much as the values: row i is compared with slider i, and the field
    // check after the loop counts on the same positions.
    const Row expected[] = {
        {"scaleX", "Scale X", 0.05, 6, 0.01, 2},    {"scaleY", "Scale Y", 0.05, 6, 0.01, 2},
        {"scaleZ", "Scale Z", 0.05, 6, 0.01, 2},    {"rotXDeg", "Rotation X", -180, 180, 1, 0},
        {"rotYDeg", "Rotation Y", -180, 180, 1, 0}, {"rotZDeg", "Rotation Z", -180, 180, 1, 0},
        {"offsetX", "Offset X", -2, 2, 0.01, 2},    {"offsetY", "Offset Y", -2, 2, 0.01, 2},
        {"offsetZ", "Offset Z", -2, 2, 0.01, 2},
    };
    // An assertion that ends the test, since the loop indexes the expected rows by the sliders'
    // count and would read past their end if there were more sliders.
    ASSERT_EQ(std::size(expected), benchSliders.size());
    DroneCalibration record;
    for (std::size_t i = 0; i < benchSliders.size(); ++i) {
        const BenchSlider& s = benchSliders[i];
        EXPECT_EQ(QString(s.key).toStdString(), expected[i].key);
        EXPECT_EQ(QString(s.label).toStdString(), expected[i].label);
        EXPECT_EQ(s.minimum, expected[i].minimum) << expected[i].key;
        EXPECT_EQ(s.maximum, expected[i].maximum) << expected[i].key;
        EXPECT_EQ(s.step, expected[i].step) << expected[i].key;
        EXPECT_EQ(s.decimals, expected[i].decimals) << expected[i].key;
        // Each slider edits its own field.
        record.*s.field = 100.0 + static_cast<double>(i);
    }
    // Positions 0, 5 and 8 of the table, so 100, 105 and 108. Had the last slider pointed at
    // scaleX, for example, scaleX would read 108 here.
    EXPECT_EQ(record.scaleX, 100);
    EXPECT_EQ(record.rotZDeg, 105);
    EXPECT_EQ(record.offsetZ, 108);
    // An unknown key gives a null pointer, so a caller has to check before it reads the slider.
    EXPECT_EQ(benchSlider(u"nope"), nullptr);
}

TEST(DroneBenchSliders, NumbersSitOnTheStepGridWithinTheRange)
{
    struct Case
    {
        const char* key;
        double raw;
        double expected;
        const char* text;
    };
    // A raw number is rounded to the step and held within the range: 0.894 falls to 0.89, 88.6
    // rises to 89, -0.126 goes to -0.13, while 9.0 stops at 6 and -181 at -180. Not-a-number has
    // no nearest step and becomes the minimum, here -2.
    const Case cases[] = {
        {"scaleX", 0.8900000000000001, 0.89, "0.89"},
        {"scaleX", 0.894, 0.89, "0.89"},
        {"scaleX", 9.0, 6.0, "6.00"},
        {"scaleX", 0.0, 0.05, "0.05"},
        {"rotYDeg", 88.6, 89.0, "89"},
        {"rotZDeg", -181.0, -180.0, "-180"},
        {"offsetX", -0.126, -0.13, "-0.13"},
        {"offsetZ", std::nan(""), -2.0, "-2.00"},
    };
    for (const Case& c : cases) {
        const BenchSlider* slider = benchSlider(QString::fromLatin1(c.key));
        // Ends the test on a misspelt key, because the next line dereferences the slider.
        ASSERT_NE(slider, nullptr) << c.key;
        const double number = benchSliderNumber(*slider, c.raw);
        EXPECT_DOUBLE_EQ(number, c.expected) << c.key << " " << c.raw;
        // The text is made from the rounded number and not from the raw one, so the number and its
        // label are checked as a pair.
        EXPECT_EQ(benchValueText(*slider, number).toStdString(), c.text) << c.key << " " << c.raw;
    }
}

TEST(DroneBenchPose, TheDefaultsScaleTurnAndShiftTheDrone)
{
    const BenchDronePose pose = benchDronePose(DroneCalibration{});
    // The calibration's scale multiplies a base of 0.3: 0.3 × 0.89 = 0.267 on the three axes.
    EXPECT_TRUE(near(pose.scale, vec3(0.3f * 0.89f)));
    // Offsets move along the turned axes, unscaled.
    const vec3 offset = pose.orientation * vec3(-0.12f, 0.48f, -0.01f);
    EXPECT_TRUE(near(pose.position, benchDronePosition + offset));
    // A rotation keeps lengths, so the shift must stay about 0.495 long. If the drone's scale of
    // 0.267 were applied to it, only about 0.132 would be left.
    EXPECT_NEAR(glm::length(pose.position - benchDronePosition), glm::length(vec3(-0.12f, 0.48f, -0.01f)),
                1e-5f);
}

TEST(DroneBenchPose, TurnsComeInTheirOrder)
{
    struct Case
    {
        const char* what;
        double rotX, rotY, rotZ;
        vec3 axis;     // a local axis…
        vec3 expected; // …where it points after the turns
    };
    // The case of the up axis with 90 and 90 tells the order of the turns. The Y turn leaves (0,
    // 1, 0) where it is and the X turn takes it to (0, 0, 1). With the two swapped, X would take
    // it to (0, 0, 1) and Y on to (1, 0, 0).
    const Case cases[] = {
        {"no turn: nose along world -Z", 0, 0, 0, {0, 0, -1}, {0, 0, -1}},
        {"rotXDeg pitches the nose up about the drone's X", 90, 0, 0, {0, 0, -1}, {0, 1, 0}},
        {"rotYDeg turns about the drone's Y", 0, 90, 0, {0, 0, -1}, {-1, 0, 0}},
        // X first, then Y about the pitched Y: the nose swings left, and the
        // pitch then only turns the wing axis it lies on.
        {"X, then its own Y", 90, 90, 0, {0, 0, -1}, {-1, 0, 0}},
        {"X, then its own Y: the up axis", 90, 90, 0, {0, 1, 0}, {0, 0, 1}},
        {"a roll of 90 turns the right wing up", 0, 0, 90, {1, 0, 0}, {0, 1, 0}},
    };
    for (const Case& c : cases) {
        DroneCalibration calibration = rollOnly(c.rotZ);
        calibration.rotXDeg = c.rotX;
        calibration.rotYDeg = c.rotY;
        EXPECT_TRUE(near(benchDronePose(calibration).orientation * c.axis, c.expected)) << c.what;
    }
}

// The bench turns its drone's up axis toward −X (its left, seen from behind)
// for a positive roll, while on the routes the same value tips it toward the
// right: the bench keeps its own convention, and this pins both.
TEST(DroneBenchPose, ThePositiveRollIsTheMirrorOfTheRoutes)
{
    // A roll of 30 gives s = 0.5 and c = 0.866, so the bench's up axis is (-0.5, 0.866, 0) and the
    // routes' is (0.5, 0.866, 0). Even at 1 degree the two differ by about 0.035, far more than
    // the tolerances. At 180 both point straight down, so that case checks the half turn but not
    // the side.
    for (const double roll : {1.0, 30.0, 90.0, -45.0, 180.0}) {
        const DroneCalibration calibration = rollOnly(roll);
        const vec3 benchUp = benchDronePose(calibration).orientation * vec3(0.0f, 1.0f, 0.0f);
        const vec3 routeUp = routeDroneUp(calibration);
        const float s = static_cast<float>(std::sin(roll * degree));
        const float c = static_cast<float>(std::cos(roll * degree));
        EXPECT_TRUE(near(benchUp, vec3(-s, c, 0.0f))) << "bench, roll " << roll;
        EXPECT_TRUE(near(routeUp, vec3(s, c, 0.0f), 1e-3f)) << "routes, roll " << roll;
        // Same nose: only the roll's side differs.
        EXPECT_TRUE(
            near(benchDronePose(calibration).orientation * vec3(0.0f, 0.0f, -1.0f), vec3(0.0f, 0.0f, -1.0f)));
    }
}

TEST(DroneBenchPose, NonFiniteFieldsReadAsTheDefaultsAndNoDroneIsNoFault)
{
    DroneCalibration broken;
    broken.rotYDeg = std::nan("");
    broken.scaleX = INFINITY;
    const BenchDronePose pose = benchDronePose(broken);
    // The infinite scaleX is replaced by the default 0.89, so the three axes come out equal again.
    EXPECT_TRUE(near(pose.scale, vec3(0.3f * 0.89f)));
    // A NaN angle would pass through its sine and cosine into the quaternion, w included, so a
    // finite w shows that the angle was replaced before the turn was built.
    EXPECT_TRUE(std::isfinite(pose.orientation.w));
    // There is nothing to compare: the call passes by returning, since a bench may have no drone
    // to place.
    applyBenchCalibration(nullptr, broken);
}

TEST(DroneBenchGuide, ACentripetalCurveThroughItsThreePoints)
{
    const std::vector<vec3> points = centripetalCatmullRom(
        {vec3(0.0f, 0.6f, 2.5f), vec3(0.0f, 0.3f, 0.0f), vec3(0.0f, 0.6f, -2.5f)}, benchGuideSegments);
    // 33 points are 32 segments, 16 for each of the two spans, which puts the middle control point
    // at index 16.
    ASSERT_EQ(points.size(), 33u);
    EXPECT_TRUE(near(points.front(), vec3(0.0f, 0.6f, 2.5f)));
    EXPECT_TRUE(near(points[16], vec3(0.0f, 0.3f, 0.0f)));
    EXPECT_TRUE(near(points.back(), vec3(0.0f, 0.6f, -2.5f)));
    for (std::size_t i = 0; i < points.size(); ++i) {
        // Mirror-symmetric about z = 0, in the plane x = 0, never below the middle point.
        EXPECT_TRUE(near(points[i], points[points.size() - 1 - i] * vec3(1.0f, 1.0f, -1.0f))) << i;
        EXPECT_EQ(points[i].x, 0.0f);
        EXPECT_GE(points[i].y, 0.3f - 1e-5f) << i;
        // z falls strictly from 2.5 to -2.5, so the curve neither turns back nor repeats a point.
        if (i > 0) {
            EXPECT_LT(points[i].z, points[i - 1].z) << i;
        }
    }
    // Repeated points divide by nothing.
    for (const vec3& p : centripetalCatmullRom({vec3(1.0f), vec3(1.0f), vec3(2.0f)}, 8)) {
        // Centripetal knots are spaced by the distances between the points. The first two points
        // coincide, so their spacing is 0, and a division by it would give infinity or NaN.
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y) && std::isfinite(p.z));
    }
}

TEST(DroneBenchScene, SizesAndAspects)
{
    struct Case
    {
        const char* what;
        QSize built;
        QSize resized;
        QSize drawn;
        float aspect;
    };
    // An empty size is treated differently at the two moments. Building with 0 x 0 falls back to
    // 800 x 600, while a later resize to height 0 keeps 684 x 0 as the drawn size and only the
    // aspect divides by 1 instead of 0.
    const Case cases[] = {
        {"a laid-out view", QSize(940, 800), QSize(), QSize(940, 800), 940.0f / 800.0f},
        {"a view reporting no size is 800 x 600", QSize(0, 0), QSize(), QSize(800, 600), 800.0f / 600.0f},
        {"a view of height 0 keeps width / 1", QSize(940, 800), QSize(684, 0), QSize(684, 0), 684.0f},
        {"a resize", QSize(940, 800), QSize(684, 600), QSize(684, 600), 684.0f / 600.0f},
    };
    for (const Case& c : cases) {
        std::unique_ptr<BenchScene> bench = makeBenchScene(c.built, 1.0);
        // A default QSize is -1 x -1 and therefore invalid, which marks the cases without a
        // resize. 684 x 0 counts as valid and does go through resizeBench.
        if (c.resized.isValid()) {
            resizeBench(*bench, c.resized);
        }
        EXPECT_EQ(bench->draw.size, c.drawn) << c.what;
        EXPECT_FLOAT_EQ(bench->camera->aspect, c.aspect) << c.what;
    }
    // The pixel ratio is capped at 2: a ratio of 3 is cut down and 1.5 passes unchanged.
    EXPECT_EQ(makeBenchScene(QSize(100, 100), 3.0)->draw.pixelRatio, 2.0f);
    EXPECT_EQ(makeBenchScene(QSize(100, 100), 1.5)->draw.pixelRatio, 1.5f);
}

TEST(DroneBenchScene, ModelsAreCopiesOfTheTemplatesWhereTheyExist)
{
    // Empty groups are enough as templates, because the test looks at identity, count and
    // placement and not at what the models contain.
    auto extractor = std::make_shared<engine::Group>();
    auto drone = std::make_shared<engine::Group>();
    struct Case
    {
        const char* what;
        engine::ObjectPtr extractor;
        engine::ObjectPtr drone;
        std::size_t extractors;
        bool hasDrone;
    };
    const Case cases[] = {
        {"both", extractor, drone, 2, true},
        {"no extractor", nullptr, drone, 0, true},
        {"no drone", extractor, nullptr, 2, false},
        {"neither", nullptr, nullptr, 0, false},
    };
    for (const Case& c : cases) {
        std::unique_ptr<BenchScene> bench = makeBenchScene(QSize(940, 800), 1.0);
        addBenchModels(*bench, c.extractor, c.drone, DroneCalibration{});
        // Ends the test on a wrong count, since the two extractors are indexed below.
        ASSERT_EQ(bench->extractors.size(), c.extractors) << c.what;
        EXPECT_EQ(bench->drone != nullptr, c.hasDrone) << c.what;
        // The guide does not depend on the models: it is there even when both templates are
        // missing.
        EXPECT_TRUE(bench->guide) << c.what;
        // The extractors stand at z = 2.5 and -2.5, below the ends of the guide curve tested
        // above.
        if (c.extractors == 2) {
            EXPECT_TRUE(near(bench->extractors[0]->position, vec3(0.0f, 0.0f, 2.5f)));
            EXPECT_TRUE(near(bench->extractors[1]->position, vec3(0.0f, 0.0f, -2.5f)));
            EXPECT_TRUE(near(bench->extractors[0]->scale, vec3(0.5f)));
            EXPECT_NE(bench->extractors[0].get(), extractor.get());
        }
        if (c.hasDrone) {
            // The bench must hold a copy: placing the template itself would move and scale an
            // object that its owner still uses.
            EXPECT_NE(bench->drone.get(), drone.get());
            EXPECT_TRUE(near(bench->drone->position, benchDronePose(DroneCalibration{}).position)) << c.what;
        }
    }
}

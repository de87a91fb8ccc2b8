// Transport routes: the arc that line and drone share, the lines and drones a
// rebuild makes from the loaded routes, the drones' flight, and the route tool
// against a scripted game server.

#include "engine/nodes.h"
#include "facility_markers.h"
#include "surface_coords.h"
#include "surface_fixture.h"
#include "transport_routes.h"

#include <QJsonDocument>
#include <cmath>

using namespace velmora;
using namespace velmora::surface;
using engine::vec3;
using glm::dvec3;

namespace {

constexpr double pi = std::numbers::pi;

// The angle phi is measured from +Y and theta turns about Y from +X towards +Z, so phi 0 gives (0,
// 1, 0) and phi π/2 with theta 0 gives (1, 0, 0). The result has unit length.
dvec3 direction(double phi, double theta)
{
    return {std::sin(phi) * std::cos(theta), std::cos(phi), std::sin(phi) * std::sin(theta)};
}

// Uses atan2 of the cross and dot lengths because acos of the dot loses its digits near 0 and π,
// which is where the coincident and opposite cases are measured. The inputs need not be unit
// vectors, since their lengths cancel.
double angleBetween(const dvec3& a, const dvec3& b)
{
    return std::atan2(glm::length(glm::cross(a, b)), glm::dot(a, b));
}

bool finite(const vec3& v)
{
    return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z);
}

bool finite(const engine::quat& q)
{
    return std::isfinite(q.w) && std::isfinite(q.x) && std::isfinite(q.y) && std::isfinite(q.z);
}

Facility facilityAt(int id, const QString& type, double phi, double theta)
{
    Facility f;
    f.id = JsonId::fromNumber(id);
    f.facilityType = type;
    f.phi = phi;
    f.theta = theta;
    return f;
}

// An empty optional stays an empty id in the route, so a test can build the malformed routes a
// rebuild has to skip.
SurfaceRoute route(std::optional<int> id, std::optional<int> from, std::optional<int> to)
{
    const auto number = [](std::optional<int> v) {
        return v ? std::optional(JsonId::fromNumber(*v)) : std::nullopt;
    };
    return SurfaceRoute{number(id), number(from), number(to)};
}

// A template standing in for the drone model: one mesh under a group.
engine::ObjectPtr droneTemplate()
{
    // The mesh has to stay the group's first child: the scaling test reaches both it and its copy
    // through children().front().
    auto group = std::make_shared<engine::Group>();
    group->add(std::make_shared<engine::Mesh>(engine::makeBox(5.4f, 3.9f, 5.4f),
                                              std::make_shared<engine::BasicMaterial>()));
    return group;
}

// A calibration that leaves the path frame as it is.
DroneCalibration plainCalibration()
{
    // Zero turns and offsets let a test compare a pose directly with the arc's own position and
    // heading. The scales keep their defaults.
    DroneCalibration c;
    c.rotXDeg = c.rotYDeg = c.rotZDeg = 0.0;
    c.offsetX = c.offsetY = c.offsetZ = 0.0;
    return c;
}

// One cycle is a full trip out and back, about 11.11 s. Tests multiply it by a fraction of a
// cycle: 0.25 gives about 2.78 s, the middle of the way out.
constexpr double secondsPerCycle = 1.0 / 0.09;

// Turns the axis by the object's own quaternion, leaving out its scale and any parent's rotation.
vec3 localAxis(const engine::Object3D& object, const vec3& axis)
{
    return object.quaternion * axis;
}

} // namespace

TEST(RouteArc, EveryLineLiesOnItsGreatCircleAtArcHeightFromStartToEnd)
{
    const dvec3 a = direction(1.1, 0.4);
    // This is -a turned by 0.0005 rad about an axis perpendicular to a, so the ends are π - 0.0005
    // apart. Their exact great circle would pass the middle with a Y of about 0.168 either way,
    // under the 0.2 asked for below. The case therefore passes only if such a near-opposite pair
    // is treated as undetermined and routed over the upper side.
    const dvec3 nearlyOpposite =
        glm::normalize(glm::angleAxis(0.0005, glm::normalize(glm::cross(a, dvec3(0, 0, 1)))) * -a);
    struct Case
    {
        const char* name;
        dvec3 from;
        dvec3 to;
        dvec3 midpointSide; // the side an undetermined arc must pass, or zero
    };
    const Case cases[] = {
        {"ordinary", a, direction(1.9, 2.2), dvec3(0.0)},
        {"quarter turn", dvec3(1, 0, 0), dvec3(0, 0, 1), dvec3(0.0)},
        {"same angles", a, a, dvec3(0.0)},
        {"exactly opposite", dvec3(1, 0, 0), dvec3(-1, 0, 0), dvec3(0, 1, 0)},
        {"opposite off the equator", a, -a, dvec3(0, 1, 0)},
        {"just short of opposite", a, nearlyOpposite, dvec3(0, 1, 0)},
        {"both poles", dvec3(0, 1, 0), dvec3(0, -1, 0), dvec3(1, 0, 0)},
    };
    const dvec3 centre(40.0, -3.0, 7.0);
    // A planet of radius 2 with the arc 12 % above it, so the points lie 2.24 from the centre.
    const double radius = 2.0 * 1.12;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const RouteArc arc = makeRouteArc(c.from, c.to);
        const std::vector<vec3> line = routeLine(arc, centre, radius);
        ASSERT_EQ(line.size(), std::size_t(routeLinePoints));
        // Starts below any possible angle, so the first point, at about 0 from the start, passes
        // the comparison.
        double previous = -1.0;
        for (const vec3& point : line) {
            ASSERT_TRUE(finite(point));
            EXPECT_NEAR(glm::distance(dvec3(point), centre), radius, 1e-4);
            // Away from the start at every step, never back.
            const double along = angleBetween(dvec3(point) - centre, c.from);
            // The slack absorbs rounding, as the points are stored as floats while the angles are
            // computed in doubles.
            EXPECT_GE(along, previous - 1e-5);
            previous = along;
        }
        const dvec3 first = glm::normalize(dvec3(line.front()) - centre);
        const dvec3 last = glm::normalize(dvec3(line.back()) - centre);
        EXPECT_LT(angleBetween(first, c.from), 1e-5);
        // Coincident ends have no great circle: their cross product is zero and normalising it
        // would give NaN. The checks below need a real arc, so this case stops here.
        if (arc.collapsed()) {
            EXPECT_EQ(line.front(), line.back()); // one point
            continue;
        }
        // Looser than the check at the start because an arc between nearly opposite ends may miss
        // its target by the 0.0005 rad that separates it from true opposition.
        EXPECT_LT(angleBetween(last, c.to), 0.002);
        // Index 32 is the middle of a line of 65 points, 0 to 64. It has to move if
        // routeLinePoints changes.
        const dvec3 middle = glm::normalize(dvec3(line[32]) - centre);
        if (glm::length(c.midpointSide) > 0.0) {
            EXPECT_GT(glm::dot(middle, c.midpointSide), 0.2);
        } else {
            // On the great circle through both ends.
            EXPECT_NEAR(glm::dot(middle, glm::normalize(glm::cross(c.from, c.to))), 0.0, 1e-5);
        }
        // The same arc whichever end it starts from.
        const std::vector<vec3> back = routeLine(makeRouteArc(c.to, c.from), centre, radius);
        // Point j of one line is matched with point j from the end of the other. For opposite ends
        // this proves that the chosen side does not depend on which end comes first. The
        // tolerance, about 0.0045 units, leaves room for the 0.0005 rad end error, about 0.0011
        // units here.
        for (int j = 0; j < routeLinePoints; ++j) {
            EXPECT_LT(glm::distance(line[std::size_t(j)], back[std::size_t(routeLinePoints - 1 - j)]),
                      0.002f * radius)
                << "point " << j;
        }
    }
}

TEST(RouteArc, HeadingsAreFiniteAndAlongTheArcEvenAtOppositeEnds)
{
    for (const auto& [from, to] :
         {std::pair(dvec3(0, 1, 0), dvec3(0, -1, 0)), std::pair(dvec3(1, 0, 0), dvec3(-1, 0, 0)),
          std::pair(dvec3(0, 0, 1), dvec3(0.6, 0, 0.8))}) {
        const RouteArc arc = makeRouteArc(from, to);
        // The step 0.125 is exact in binary, so the loop reaches s = 1.0 itself and both ends are
        // tested.
        for (double s = 0.0; s <= 1.0; s += 0.125) {
            const dvec3 d = arcDirection(arc, s);
            const dvec3 h = arcHeading(arc, s);
            EXPECT_NEAR(glm::length(d), 1.0, 1e-12);
            EXPECT_NEAR(glm::length(h), 1.0, 1e-12);
            EXPECT_NEAR(glm::dot(d, h), 0.0, 1e-12);
            dvec3 together;
            dvec3 heading;
            // The combined call must agree with the two separate ones, so callers may use
            // whichever suits them.
            arcDirectionAndHeading(arc, s, together, heading);
            EXPECT_LT(glm::distance(together, d) + glm::distance(heading, h), 1e-15);
            // The heading points where the next direction lies.
            EXPECT_GT(glm::dot(arcDirection(arc, std::min(1.0, s + 0.01)) -
                                   arcDirection(arc, std::max(0.0, s - 0.01)),
                               h),
                      0.0);
        }
    }
    const RouteArc same = makeRouteArc(dvec3(0, 0, 1), dvec3(0, 0, 1));
    EXPECT_EQ(arcHeading(same, 0.5), dvec3(0.0)); // no travel: the caller keeps its heading
}

// The mining building stands at 2.05 + 0.092 = 2.142 from the centre and the warehouse on the same
// planet at 2.05 + 0.18 = 2.23. On the small planet the marker part is 0.07, more than a quarter
// of 0.18, so that part does not simply scale with the planet.
TEST(RouteEnds, MiningBuildingsRaiseByTheModelOffsetOtherFacilitiesByTheMarkerRadius)
{
    const vec3 centre(5.0f, 1.0f, -2.0f);
    ExtractorModelTuning tuning;
    struct Case
    {
        float radius;
        const char* type;
        float height; // distance from the centre
    };
    const Case cases[] = {
        {2.0f, "mining_building", 2.0f * 1.025f + 2.0f * 0.046f},
        {2.0f, "warehouse", 2.0f * 1.025f + 0.18f},
        {0.5f, "warehouse", 0.5f * 1.025f + 0.07f},
        {0.5f, "research_lab", 0.5f * 1.025f + 0.07f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        const vec3 end =
            routeEndPoint(centre, c.radius, facilityAt(1, QString::fromLatin1(c.type), 0.8, 2.0), tuning);
        EXPECT_NEAR(glm::distance(end, centre), c.height, 1e-5f);
        EXPECT_NEAR(glm::dot(glm::normalize(end - centre), vec3(direction(0.8, 2.0))), 1.0f, 1e-6f);
    }
    // An offset that is not a number must give the same 2.142 as an untouched tuning, so a bad
    // calibration value cannot carry NaN into the route's end.
    tuning.surfaceOffset = std::nan("");
    const vec3 end =
        routeEndPoint(centre, 2.0f, facilityAt(1, QStringLiteral("mining_building"), 0.8, 2.0), tuning);
    EXPECT_NEAR(glm::distance(end, centre), 2.0f * 1.025f + 2.0f * 0.046f, 1e-5f);
}

// Calls buildRouteObjects and flyDrones directly on a bare scene, with no server or surface mode.
// Facilities 5, 6 and 7 are at different angles, and a test may append more before it builds.
struct RouteObjects : ::testing::Test
{
    engine::Scene scene;
    SurfaceObjects objects;
    CalibrationRecords calibration;
    const vec3 centre{30.0f, 0.0f, -10.0f};
    const float radius = 2.0f;
    QList<Facility> facilities{facilityAt(5, QStringLiteral("warehouse"), 1.0, 1.0),
                               facilityAt(6, QStringLiteral("mining_building"), 1.6, 2.4),
                               facilityAt(7, QStringLiteral("warehouse"), 2.2, 4.0)};

    // Adds to what objects and scene already hold, so a second call keeps the first call's routes.
    // Without a template the drones are spheres.
    void build(const QList<SurfaceRoute>& routes, const engine::ObjectPtr& templ = nullptr)
    {
        buildRouteObjects(scene, centre, radius, facilities, routes, calibration, templ, objects);
    }

    // Throws when the route has no drone, so the test fails at that point. The reference points
    // into droneMeshes and should not be kept across another build.
    const DroneEntry& drone(int routeId)
    {
        for (const DroneEntry& entry : objects.droneMeshes) {
            if (entry.routeId == JsonId::fromNumber(routeId)) {
                return entry;
            }
        }
        throw std::runtime_error("no drone for that route");
    }

    // Takes the direction of the facility's route end and sets it at 1.12 times the radius, 2.24
    // here, where the line and the flying drone are. The id must be one of those in facilities.
    vec3 over(int facilityId) // the facility's direction at arc height
    {
        const Facility& f = *std::find_if(facilities.cbegin(), facilities.cend(), [&](const Facility& x) {
            return x.id == JsonId::fromNumber(facilityId);
        });
        const vec3 end = routeEndPoint(centre, radius, f, calibration.extractor);
        return centre + glm::normalize(end - centre) * (radius * 1.12f);
    }
};

// Of the seven routes four are dropped: one has no id, one names the unknown facility 99, one has
// no start, and one repeats id 1. Routes 1, 4 and 8 remain, and their drones keep the order of the
// list.
TEST_F(RouteObjects, OnlyWellFormedRoutesBetweenLoadedFacilitiesAreDrawnAndTheFirstOfAnIdWins)
{
    build({route(1, 5, 6), route(std::nullopt, 5, 6), route(2, 5, 99), route(3, std::nullopt, 6),
           route(1, 6, 5), route(4, 6, 6), route(8, 7, 6)});
    EXPECT_EQ(objects.routeLines.size(), 3);
    for (int id : {1, 4, 8}) {
        EXPECT_TRUE(objects.routeLines.contains(JsonId::fromNumber(id))) << id;
    }
    ASSERT_EQ(objects.droneMeshes.size(), 3u);
    EXPECT_EQ(objects.droneMeshes[0].routeId, JsonId::fromNumber(1));
    EXPECT_EQ(objects.droneMeshes[1].routeId, JsonId::fromNumber(4));
    EXPECT_EQ(objects.droneMeshes[2].routeId, JsonId::fromNumber(8));
    // A drawn route puts two objects straight into the scene, its line and its drone: 3 × 2 = 6.
    EXPECT_EQ(scene.children().size(), 6u);

    // Route 1 is the first one, from 5 to 6, not the later 6 → 5 under its id.
    const auto& line = static_cast<const engine::Line&>(*objects.routeLines.value(JsonId::fromNumber(1)));
    const engine::Geometry& geometry = *line.geometry;
    ASSERT_EQ(geometry.vertexCount(), std::size_t(routeLinePoints));
    EXPECT_LT(glm::distance(geometry.positions[std::size_t(0)], over(5)), 1e-4f);
    EXPECT_LT(glm::distance(geometry.positions[std::size_t(routeLinePoints - 1)], over(6)), 1e-4f);
    EXPECT_EQ(line.material->color, engine::Color::fromHex(0xFFD060));
    EXPECT_TRUE(line.material->transparent);
    EXPECT_FLOAT_EQ(line.material->opacity, 0.75f);

    // A route from a facility to itself: a line that is one point.
    const auto& self = static_cast<const engine::Line&>(*objects.routeLines.value(JsonId::fromNumber(4)));
    for (std::size_t j = 0; j < std::size_t(routeLinePoints); ++j) {
        EXPECT_EQ(self.geometry->positions[j], self.geometry->positions[0]);
    }
    // Two drawn routes fly to 6: half a cycle apart; the self-route is one of them.
    EXPECT_DOUBLE_EQ(drone(1).flight.phase, 0.0);
    // Routes 1, 4 and 8 all end at 6, so the cycle is split three ways in list order: 0, 1/3 and
    // 2/3. The dropped routes that also name 6 as their end take no share, or the step would be
    // smaller.
    EXPECT_DOUBLE_EQ(drone(4).flight.phase, 1.0 / 3.0);
    EXPECT_DOUBLE_EQ(drone(8).flight.phase, 2.0 / 3.0);
}

TEST_F(RouteObjects, DronesAreTemplateCopiesScaledByCalibrationOrSpheresWithoutIt)
{
    calibration.drone.scaleX = 0.5;
    calibration.drone.scaleY = 1.0;
    calibration.drone.scaleZ = 2.0;
    const engine::ObjectPtr templ = droneTemplate();
    // The first build has the template and the second has none. Both drones stay in objects, so
    // one test can compare the two kinds.
    build({route(1, 5, 6)}, templ);
    build({route(2, 6, 7)});
    ASSERT_EQ(objects.droneMeshes.size(), 2u);

    const DroneEntry& model = objects.droneMeshes[0];
    // For radius 2 this is max(0.03, 0.08) = 0.08, which makes the three scales 0.04, 0.08 and
    // 0.16. The lower bound matters for planets with a radius under 0.75.
    const double b = std::max(0.03, 0.04 * radius);
    EXPECT_TRUE(model.sharedModel);
    EXPECT_NEAR(model.line->scale.x, b * 0.5, 1e-6);
    EXPECT_NEAR(model.line->scale.y, b * 1.0, 1e-6);
    EXPECT_NEAR(model.line->scale.z, b * 2.0, 1e-6);
    const auto& copiedMesh = static_cast<const engine::Mesh&>(*model.line->children().front());
    const auto& templateMesh = static_cast<const engine::Mesh&>(*templ->children().front());
    // Compares pointers: the copy shares the template's geometry, which sharedModel records.
    // Whoever clears a drone must not treat that geometry as the drone's own.
    EXPECT_EQ(copiedMesh.geometry, templateMesh.geometry);
    // Before its first flight step a drone stands at the route's end point, at the facility's
    // height and unturned. It reaches arc height only once flyDrones has run.
    EXPECT_EQ(model.line->position, routeEndPoint(centre, radius, facilities[0], calibration.extractor));
    EXPECT_EQ(model.line->quaternion, engine::quat(1.0f, 0.0f, 0.0f, 0.0f));

    // Every tag the administration tools read.
    const engine::Object3D& tagged = *model.line;
    EXPECT_NEAR(glm::distance(tagged.tagVec3("nA"), vec3(direction(1.0, 1.0))), 0.0f, 1e-5f);
    EXPECT_NEAR(glm::distance(tagged.tagVec3("nB"), vec3(direction(1.6, 2.4))), 0.0f, 1e-5f);
    EXPECT_NEAR(tagged.tagNumber("arcAngle"), model.flight.arc.omega, 1e-12);
    EXPECT_DOUBLE_EQ(tagged.tagNumber("arcElev"), 0.12 * radius);
    EXPECT_DOUBLE_EQ(tagged.tagNumber("planetRadius"), radius);
    EXPECT_EQ(tagged.tagVec3("planetCenter"), centre);
    EXPECT_DOUBLE_EQ(tagged.tagNumber("phase"), 0.0);
    EXPECT_DOUBLE_EQ(tagged.tagNumber("routeId"), 1.0);
    EXPECT_DOUBLE_EQ(tagged.tagNumber("droneBaseScale"), b);

    const DroneEntry& sphere = objects.droneMeshes[1];
    EXPECT_FALSE(sphere.sharedModel);
    // The sphere ignores the calibrated scale. Its size is in its geometry instead, with a radius
    // of max(0.035, 0.09) = 0.09, so its base scale tag is 1.
    EXPECT_EQ(sphere.line->scale, vec3(1.0f));
    EXPECT_DOUBLE_EQ(sphere.line->tagNumber("droneBaseScale"), 1.0);
    const auto& mesh = static_cast<const engine::Mesh&>(*sphere.line);
    ASSERT_EQ(mesh.material()->kind(), engine::MaterialKind::Basic);
    EXPECT_EQ(mesh.material()->color, engine::Color::fromHex(0xFFE080));
    EXPECT_NEAR(mesh.geometry->boundingSphere().radius, std::max(0.035, 0.045 * radius), 1e-5);
}

// The first half of a cycle flies out and the second half flies back. Cycle 0 and cycle 3
// therefore both rest over the start, 0.5 rests over the end, and 0.25 and 0.75 pass the same
// middle point with opposite noses.
TEST_F(RouteObjects, DronesRestAtTheirEndsAndPassTheMiddleNoseFirst)
{
    build({route(1, 5, 6)});
    DroneEntry& entry = objects.droneMeshes.front();
    const engine::Object3D& body = *entry.line;
    const DroneCalibration plain = plainCalibration();
    const dvec3 travel = glm::normalize(arcHeading(entry.flight.arc, 0.5));

    struct Case
    {
        double cycle;
        vec3 at;
        // A value above 1 cannot be a cosine. The resting cases use 2.0 to skip the check of the
        // drone's orientation.
        double noseAlongTravel; // cos of the angle between local −Z and the outbound direction
    };
    const vec3 middle = vec3(dvec3(centre) + arcDirection(entry.flight.arc, 0.5) * (radius * 1.12));
    const Case cases[] = {
        {0.0, over(5), 2.0}, {3.0, over(5), 2.0},  {0.5, over(6), 2.0},
        {0.25, middle, 1.0}, {0.75, middle, -1.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cycle);
        flyDrones(c.cycle * secondsPerCycle, objects.droneMeshes, plain);
        EXPECT_LT(glm::distance(body.position, c.at), 1e-4f);
        if (c.noseAlongTravel <= 1.0) {
            EXPECT_NEAR(glm::dot(dvec3(localAxis(body, vec3(0, 0, -1))), travel), c.noseAlongTravel, 1e-5);
            // Upright: local Y points away from the planet.
            EXPECT_NEAR(glm::dot(localAxis(body, vec3(0, 1, 0)), glm::normalize(middle - centre)), 1.0f,
                        1e-5f);
        }
    }
}

// Here r is the outward direction and n the direction of travel at the middle of the arc. The
// uncalibrated pose there has local Y along r and local -Z along n, and the calibration is applied
// on top of it.
TEST_F(RouteObjects, CalibrationRollsTurnsXBeforeYAndOffsetsAlongTheTurnedAxes)
{
    build({route(1, 5, 6)});
    DroneEntry& entry = objects.droneMeshes.front();
    const engine::Object3D& body = *entry.line;
    const double t = 0.25 * secondsPerCycle; // mid-way out
    const vec3 onArc = vec3(dvec3(centre) + arcDirection(entry.flight.arc, 0.5) * (radius * 1.12));
    const dvec3 r = arcDirection(entry.flight.arc, 0.5);
    const dvec3 n = glm::normalize(arcHeading(entry.flight.arc, 0.5));

    DroneCalibration c = plainCalibration();
    flyDrones(t, objects.droneMeshes, c);
    // The pose with no calibration is kept as the base, so that the turns below can be checked as
    // products on its right, meaning turns about the drone's own axes.
    const glm::dquat frame(body.quaternion);

    // A quarter roll: up turns toward n × r.
    c.rotZDeg = 90.0;
    flyDrones(t, objects.droneMeshes, c);
    EXPECT_NEAR(glm::dot(dvec3(localAxis(body, vec3(0, 1, 0))), glm::normalize(glm::cross(n, r))), 1.0, 1e-5);
    EXPECT_NEAR(glm::dot(dvec3(localAxis(body, vec3(0, 0, -1))), n), 1.0, 1e-5);

    // Turns about local X first, then about the new local Y.
    c = plainCalibration();
    c.rotXDeg = 90.0;
    c.rotYDeg = 90.0;
    flyDrones(t, objects.droneMeshes, c);
    const glm::dquat qx = glm::angleAxis(pi / 2, dvec3(1, 0, 0));
    const glm::dquat qy = glm::angleAxis(pi / 2, dvec3(0, 1, 0));
    const glm::dquat got(body.quaternion);
    // The absolute value is needed because a quaternion and its negative are the same rotation.
    EXPECT_NEAR(std::abs(glm::dot(got, frame * qx * qy)), 1.0, 1e-6);
    // Guards the order of the turns. For two quarter turns, qx * qy is (0.5, 0.5, 0.5, 0.5) and qy
    // * qx is (0.5, 0.5, 0.5, -0.5), written w first. Their dot is 0.5, well under 0.9, so the
    // swapped order cannot pass both checks.
    EXPECT_LT(std::abs(glm::dot(got, frame * qy * qx)), 0.9);

    // Offsets go along the axes as they stand after the turns, in world units.
    c.offsetX = 0.1;
    c.offsetY = 0.48;
    c.offsetZ = -0.2;
    flyDrones(t, objects.droneMeshes, c);
    const vec3 expected = onArc + localAxis(body, vec3(1, 0, 0)) * 0.1f +
                          localAxis(body, vec3(0, 1, 0)) * 0.48f - localAxis(body, vec3(0, 0, 1)) * 0.2f;
    EXPECT_LT(glm::distance(body.position, expected), 1e-5f);

    // Values that are not numbers count as the defaults.
    DroneCalibration broken;
    broken.rotXDeg = std::nan("");
    broken.offsetY = std::numeric_limits<double>::infinity();
    flyDrones(t, objects.droneMeshes, broken);
    const vec3 brokenPosition = body.position;
    const engine::quat brokenTurn = body.quaternion;
    flyDrones(t, objects.droneMeshes, DroneCalibration());
    EXPECT_EQ(body.position, brokenPosition);
    EXPECT_EQ(body.quaternion, brokenTurn);
}

// Route 2 has phase 0.5, so at time 0 it is already halfway through its cycle and over facility 6.
// Half a cycle later it has come round to its own start, 7, just as route 1 arrives.
TEST_F(RouteObjects, TwoDronesIntoOneFacilityAreHalfACycleApart)
{
    build({route(1, 5, 6), route(2, 7, 6)});
    const engine::Object3D& first = *objects.droneMeshes[0].line;
    const engine::Object3D& second = *objects.droneMeshes[1].line;
    const DroneCalibration plain = plainCalibration();
    // While one rests at its start, the other rests at the shared end, and the other way round.
    flyDrones(0.0, objects.droneMeshes, plain);
    EXPECT_LT(glm::distance(first.position, over(5)), 1e-4f);
    EXPECT_LT(glm::distance(second.position, over(6)), 1e-4f);
    flyDrones(0.5 * secondsPerCycle, objects.droneMeshes, plain);
    EXPECT_LT(glm::distance(first.position, over(6)), 1e-4f);
    EXPECT_LT(glm::distance(second.position, over(7)), 1e-4f);
}

TEST_F(RouteObjects, ADroneBetweenFacilitiesAtTheSameAnglesHoversWithoutTurning)
{
    facilities.append(facilityAt(9, QStringLiteral("warehouse"), 1.0, 1.0)); // on top of 5
    // Covers both ways to get an arc of no length: two facilities at the same angles, and a route
    // from a facility to itself. Such an arc has a zero heading, and normalising that would put
    // NaN into the pose.
    build({route(1, 5, 9), route(2, 6, 6)});
    // At 0.09 cycles per second these times run from 0 to 0.81 of a cycle, which takes in the way
    // out, the turn near 0.5 and the way back.
    for (double t : {0.0, 1.3, 2.7, 5.5, 9.0}) {
        flyDrones(t, objects.droneMeshes, DroneCalibration());
        for (const DroneEntry& entry : objects.droneMeshes) {
            EXPECT_TRUE(finite(entry.line->position));
            EXPECT_TRUE(finite(entry.line->quaternion));
            EXPECT_EQ(entry.line->quaternion, engine::quat(1.0f, 0.0f, 0.0f, 0.0f));
        }
    }
}

// The pose has to follow from the time and the routes alone. If flight progress were stored in the
// entries, a surface refresh would make the drones jump.
TEST_F(RouteObjects, ARebuildAtTheSameTimeGivesTheSamePoses)
{
    const QList<SurfaceRoute> routes{route(1, 5, 6), route(2, 7, 6), route(3, 6, 5)};
    build(routes, droneTemplate());
    flyDrones(4.2, objects.droneMeshes, DroneCalibration());
    std::vector<std::pair<vec3, engine::quat>> before;
    for (const DroneEntry& entry : objects.droneMeshes) {
        before.emplace_back(entry.line->position, entry.line->quaternion);
    }
    // Both must be emptied, as build adds to what is there and the old drones would otherwise
    // still be counted.
    scene.clear();
    objects = SurfaceObjects();
    build(routes, droneTemplate());
    flyDrones(4.2, objects.droneMeshes, DroneCalibration());
    ASSERT_EQ(objects.droneMeshes.size(), before.size());
    for (std::size_t i = 0; i < before.size(); ++i) {
        EXPECT_EQ(objects.droneMeshes[i].line->position, before[i].first);
        EXPECT_EQ(objects.droneMeshes[i].line->quaternion, before[i].second);
    }
}

namespace {

using namespace velmora::surface::test_fixture;

// Surface mode with the routes module installed, on Ceres with a warehouse (5)
// and a mining building (6).
struct RouteTool : SurfaceFixture
{
    // Has to be declared before routes: members are built in order, and routes is given admin in
    // its initialiser and reads droneFrozen from it later.
    AdminState admin;
    TransportRoutes routes{api, mode, view, surface, hud, calibration, models, admin};
    QStringList notices;
    const QByteArray post = "POST /api/surface/routes";

    // The base set-up runs first, then install, then the two hooks that the application would
    // connect: the per-frame drone update and the notices, recorded as "kind: text". The scripted
    // 201 is the default answer to a new route, and a test can script another over it.
    void SetUp() override
    {
        SurfaceFixture::SetUp();
        routes.install();
        view.updateDrones = [this](double t) { routes.updateDrones(t); };
        hud.showGameNotice = [this](const QString& text, const QString& kind) {
            notices << kind + QStringLiteral(": ") + text;
        };
        peer.script(post, 201, R"({"route":{"id":30}})");
        scriptPlanet(11, {facility(5, QStringLiteral("warehouse"), 1.0, 1.0),
                          facility(6, QStringLiteral("mining_building"), 1.6, 2.4)});
    }

    // Clicks the facility's marker with the route tool, the camera facing it.
    void clickFacility(int id)
    {
        const engine::ObjectPtr marker = mode.objects().facilityMarkers.value(JsonId::fromNumber(id));
        ASSERT_TRUE(marker);
        lookAlong(object(11), marker->position - object(11).worldPos);
        EXPECT_TRUE(clickAt(ndcOf(marker->position)));
    }

    int posts() const { return requestsOf(post); }
};

} // namespace

TEST_F(RouteTool, TwoFacilitiesMakeOneRouteAndTheToolStays)
{
    enter(11);
    surface.selectedTool = QStringLiteral("route");
    // Nowhere near a facility, or no planet picked: nothing.
    EXPECT_FALSE(clickAt(engine::vec2(0.98f, 0.98f)));
    EXPECT_FALSE(surface.routePending);

    clickFacility(6);
    EXPECT_EQ(surface.routePending, JsonId::fromNumber(6));
    EXPECT_EQ(notices,
              QStringList{QStringLiteral("info: 1ère installation sélectionnée — clique sur la 2ème.")});
    clickFacility(6); // the same one again: still pending, nothing sent
    EXPECT_EQ(surface.routePending, JsonId::fromNumber(6));
    EXPECT_EQ(posts(), 0);

    // Counted before the second click, so that the wait below sees just the refresh caused by the
    // new route.
    const int refreshes = requestsOf("GET /api/surface/planets/11/facilities");
    clickFacility(5);
    // The pending start is cleared at the second click itself, without waiting for the server's
    // answer.
    EXPECT_FALSE(surface.routePending);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.size() == 2; }, 5000));
    EXPECT_EQ(notices.last(), QStringLiteral("info: Route créée !"));
    EXPECT_EQ(posts(), 1);
    // The bodies are stored in step with the requests, so the index of the POST finds its body.
    // The facility clicked first, 6, is the start of the route.
    EXPECT_EQ(QJsonDocument::fromJson(peer.bodies().at(peer.requests().indexOf(post))).object(),
              (QJsonObject{{QStringLiteral("fromFacilityId"), 6}, {QStringLiteral("toFacilityId"), 5}}));
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return requestsOf("GET /api/surface/planets/11/facilities") == refreshes + 1; }, 5000));
    EXPECT_EQ(surface.selectedTool, QStringLiteral("route"));
}

TEST_F(RouteTool, ARefusalSaysSoInItsOwnWordsAndIdsKeepTheirJsonType)
{
    enter(11);
    peer.script(post, 409, R"({"error":"Route already exists"})");
    // Calls routeClick directly because no facility on the scripted planet has a text id. The id
    // must reach the server as the string "a5" and the other as the number 6, since JsonId keeps
    // the kind it was made from.
    routes.routeClick(JsonId::fromText(QStringLiteral("a5")));
    routes.routeClick(JsonId::fromNumber(6));
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.size() == 2; }, 5000));
    // The notice is fixed text, and the server's own error message is not shown.
    EXPECT_EQ(notices.last(), QStringLiteral("error: Impossible de créer la route."));
    EXPECT_FALSE(surface.routePending);
    EXPECT_EQ(QJsonDocument::fromJson(peer.bodies().last()).object(),
              (QJsonObject{{QStringLiteral("fromFacilityId"), QStringLiteral("a5")},
                           {QStringLiteral("toFacilityId"), 6}}));
    // A start picked while the refusal was on its way stays picked.
    peer.hold(post);
    routes.routeClick(JsonId::fromNumber(5));
    routes.routeClick(JsonId::fromNumber(6));
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.heldCount(post) == 1; }, 5000));
    // The click before this one completed a pair and cleared the pending start, so this click
    // begins a new route at 6 while the first request is still held.
    routes.routeClick(JsonId::fromNumber(6));
    peer.release(post);
    ASSERT_TRUE(QTest::qWaitFor([&] { return notices.size() == 4; }, 5000));
    EXPECT_EQ(surface.routePending, JsonId::fromNumber(6));
}

TEST_F(RouteTool, ThePendingStartSurvivesARefreshButNotLeavingTheSurfaceOrEnteringAnInterior)
{
    enter(11);
    routes.routeClick(JsonId::fromNumber(6));
    // The refresh is applied later, after the server has answered, so the test waits for the
    // rebuild count to rise before it looks at the pending start.
    const int before = mode.rebuildsApplied();
    mode.refreshSurface(record(11));
    ASSERT_TRUE(QTest::qWaitFor([&] { return mode.rebuildsApplied() > before; }, 5000));
    EXPECT_EQ(surface.routePending, JsonId::fromNumber(6));

    mode.exitSurfaceMode();
    EXPECT_FALSE(surface.routePending);

    enter(11);
    routes.routeClick(JsonId::fromNumber(6));
    // Goes straight from one planet to another without an exit in between, and the start picked on
    // the first must not carry over to the second.
    mode.enterSurfaceMode(record(21));
    EXPECT_FALSE(surface.routePending);

    enter(11);
    routes.routeClick(JsonId::fromNumber(5));
    // The start was set through routeClick because no tool is selected, so a click on a marker is
    // an ordinary click and does not reach the route tool.
    clickFacility(6); // no tool: the mining building's interior opens
    EXPECT_EQ(interiorsOpened, 1);
    EXPECT_FALSE(surface.routePending);
}

TEST_F(RouteTool, ALateAnswerShowsItsNoticeButRefreshesNoSurfaceThatIsGone)
{
    enter(11);
    peer.hold(post);
    routes.routeClick(JsonId::fromNumber(5));
    routes.routeClick(JsonId::fromNumber(6));
    ASSERT_TRUE(QTest::qWaitFor([&] { return peer.heldCount(post) == 1; }, 5000));
    // The surface has to be left while the answer is still held. The refresh count is taken after
    // that, so any later rise could only come from the answer.
    mode.exitSurfaceMode();
    const int refreshes = requestsOf("GET /api/surface/planets/11/facilities");
    peer.release(post);
    ASSERT_TRUE(
        QTest::qWaitFor([&] { return notices.contains(QStringLiteral("info: Route créée !")); }, 5000));
    // A request that should not happen offers nothing to wait for, so this leaves it some time to
    // show up before the count is compared.
    QTest::qWait(100);
    EXPECT_EQ(requestsOf("GET /api/surface/planets/11/facilities"), refreshes);
    EXPECT_TRUE(mode.objects().droneMeshes.empty());
}

TEST_F(RouteTool, RoutesOfTheRebuildFlyEachFrameUnlessFrozenAndAreClearedWhole)
{
    scriptPlanet(11,
                 {facility(5, QStringLiteral("warehouse"), 1.0, 1.0),
                  facility(6, QStringLiteral("mining_building"), 1.6, 2.4)},
                 routesJson({{30, 6, 5}}));
    models.absent = true; // no drone model yet: a sphere stands in
    enter(11);
    ASSERT_EQ(mode.objects().droneMeshes.size(), 1u);
    ASSERT_EQ(mode.objects().routeLines.size(), 1);
    // Holding the pointer keeps the drone alive after the clear, so its parent can still be read
    // at the end.
    const engine::ObjectPtr drone = mode.objects().droneMeshes.front().line;
    EXPECT_FALSE(mode.objects().droneMeshes.front().sharedModel);

    int surfaceSteps = 0;
    // Replaces the view's surface step to count its calls but still passes them on to mode, which
    // shows that freezing the drones does not hold up the rest.
    view.surfaceFrameStep = [&](double t) {
        ++surfaceSteps;
        mode.frameStep(t);
    };
    admin.droneFrozen = true;
    const vec3 start = drone->position;
    view.advanceFrame(0.016, 2.0);
    EXPECT_EQ(drone->position, start); // built while frozen: at its start, unturned
    EXPECT_EQ(drone->quaternion, engine::quat(1.0f, 0.0f, 0.0f, 0.0f));
    EXPECT_EQ(surfaceSteps, 1); // the rest of the surface goes on
    admin.droneFrozen = false;
    // Runs the same time again, now unfrozen. The drone goes straight to its place for 2.0 s, 0.18
    // of a cycle, and at 3.0 s it is at 0.27, so the two positions differ.
    view.advanceFrame(0.016, 2.0);
    const vec3 flying = drone->position;
    EXPECT_NE(flying, start);
    view.advanceFrame(0.016, 3.0);
    EXPECT_NE(drone->position, flying);

    // The model arriving now changes nothing until the next rebuild.
    models.absent = false;
    view.advanceFrame(0.016, 4.0);
    // Same object as before: the model is looked up when a rebuild makes the drones, and the
    // sphere is not swapped out during flight.
    EXPECT_EQ(mode.objects().droneMeshes.front().line, drone);

    // The clear takes the line and the sphere out of the scene and lets go of them.
    const engine::ObjectPtr line = mode.objects().routeLines.value(JsonId::fromNumber(30));
    mode.exitSurfaceMode();
    EXPECT_EQ(line->parent(), nullptr);
    EXPECT_EQ(drone->parent(), nullptr);
    // The test still holds the line, yet its geometry is gone. The clear releases it explicitly
    // and does not wait for the last owner to let go.
    EXPECT_FALSE(static_cast<engine::Line&>(*line).geometry);
    EXPECT_TRUE(mode.objects().routeLines.isEmpty());
    EXPECT_TRUE(mode.objects().droneMeshes.empty());
}

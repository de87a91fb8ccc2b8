// The surface's models from the packed resources: one load per key, failed
// loads retried, the extractor's markers (orientation, lamps, halos,
// lightning) and the lamps' animation.

#include "engine/geometry_builders.h"
#include "engine/material.h"
#include "engine/raycaster.h"
#include "extractor_markers.h"
#include "facility_markers.h"
#include "model_templates.h"
#include "packed_resources.h"
#include "resource_store.h"
#include "surface_coords.h"
#include "velmora_resources.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>
#include <numbers>
#include <random>

using namespace velmora;
using namespace velmora::surface;
using engine::vec3;

namespace {

// The packed resources, with some paths made unreadable or damaged, counting opens.
struct Opener
{
    // Paths listed here answer as if the resource did not exist, while those in damaged open
    // normally but yield bytes that are no glTF. The two reach different failures: one in opening,
    // the other in decoding.
    QSet<QString> missing;
    QSet<QString> damaged;
    QHash<QString, int> opens;

    // The returned function captures this, so the Opener must stay in place and outlive the
    // ModelTemplates built from it. In return, a change to the sets takes effect at the next open,
    // which the retry tests depend on.
    world::ResourceOpener function()
    {
        // The return type is spelled out because the branches return different types, which a
        // lambda cannot deduce on its own.
        return [this](const QString& path) -> std::optional<QByteArray> {
            // Counted before the checks, so failed attempts are included in the number of opens.
            ++opens[path];
            if (missing.contains(path)) {
                return std::nullopt;
            }
            if (damaged.contains(path)) {
                return QByteArray("glTF not really");
            }
            return test::packedResources().open(path);
        };
    }
};

// Waits up to 30 seconds while the event loop keeps running, so work that is delivered through the
// loop can finish. A cancelled future has no result to read and is turned into a null pointer,
// which callers treat like a failed load.
engine::ObjectPtr await(QFuture<engine::ObjectPtr> future)
{
    EXPECT_TRUE(QTest::qWaitFor([&] { return future.isFinished(); }, 30000));
    return future.isCanceled() ? nullptr : future.result();
}

// A Qt message handler is a plain function pointer and cannot capture anything, so the collected
// messages have to live in a global. The test clears it before listening.
QStringList g_log;
void keepLog(QtMsgType, const QMessageLogContext& context, const QString& message)
{
    // A line holds the category, a space and the text, which lets a test look for both in one
    // string. A null category is replaced by an empty one before the conversion.
    g_log.append(QString::fromLatin1(context.category ? context.category : "") + QLatin1Char(' ') + message);
}

// Sets just the centre and the radius, which is what placing a marker needs here. The centre is
// off the origin, so positions and directions from the centre stay distinct.
world::PlanetObject planetOfRadius(float radius)
{
    world::PlanetObject planet;
    planet.worldPos = vec3(4.0f, -1.0f, 2.0f);
    planet.radius = radius;
    return planet;
}

Facility facilityAt(int id, const QString& type, double phi, double theta)
{
    return Facility{JsonId::fromNumber(id), type, phi, theta, 1};
}

// The index follows the order of ExtractorParts; the tests use 0 to 2, with the lamps at 2.
const QString extractorPath(int part)
{
    return QString(ExtractorParts[static_cast<std::size_t>(part)].path);
}

} // namespace

TEST(SurfaceModels, OneLoadPerKeyAndFailuresAreTriedAgain)
{
    Opener opener;
    ModelTemplates models(opener.function());
    // Two requests while the drone decodes share its one load.
    QFuture<engine::ObjectPtr> first = models.ensureSurfaceModelTemplate(QStringLiteral("drone"));
    // This request has to come before the wait on the first one. Made later, it would be served
    // from the finished template and would not test the sharing of a running load.
    QFuture<engine::ObjectPtr> second = models.ensureSurfaceModelTemplate(QStringLiteral("drone"));
    const engine::ObjectPtr drone = await(first);
    ASSERT_TRUE(drone);
    EXPECT_EQ(await(second), drone);
    EXPECT_EQ(await(models.ensureSurfaceModelTemplate(QStringLiteral("drone"))), drone);
    // Three requests, two during the load and one after it, add up to a single open.
    EXPECT_EQ(opener.opens.value(QStringLiteral("/models/drone.glb")), 1);
    EXPECT_EQ(models.cached(QStringLiteral("drone")), drone);

    // An unreadable lab is said once per try and tried again.
    const QString lab = QStringLiteral("/models/facilities/research/lab.glb");
    // The template store already holds the opener function, but the function looks at this set on
    // every open, so the lab fails from now on.
    opener.missing.insert(lab);
    g_log.clear();
    // The handler is replaced just around the failing load and put back straight after, so
    // messages from the rest of the run go their usual way. The wait lies inside, because the
    // failure is reported while the load runs.
    const QtMessageHandler previous = qInstallMessageHandler(keepLog);
    EXPECT_FALSE(await(models.ensureSurfaceModelTemplate(QStringLiteral("research"))));
    qInstallMessageHandler(previous);
    EXPECT_TRUE(g_log.join('\n').contains(QStringLiteral("surface impossible de charger ") + lab))
        << g_log.join('\n').toStdString();
    // One failure leaves two messages: the first names the file, this one the key that was asked
    // for.
    EXPECT_TRUE(g_log.join('\n').contains(QStringLiteral("impossible de charger le modele research")));
    opener.missing.clear();
    EXPECT_TRUE(await(models.ensureSurfaceModelTemplate(QStringLiteral("research"))));
    // One failed open and one good one: a failure is not remembered, so the same ModelTemplates
    // recovers as soon as the file can be read.
    EXPECT_EQ(opener.opens.value(lab), 2);

    // Nothing is known under another key.
    EXPECT_FALSE(await(models.ensureSurfaceModelTemplate(QStringLiteral("castle"))));
}

TEST(SurfaceModels, DamagedPiecesLeaveWhatCanBeShown)
{
    Opener opener;
    opener.damaged.insert(extractorPath(2)); // the lamps
    ModelTemplates models(opener.function());
    const engine::ObjectPtr extractor = await(models.ensureSurfaceModelTemplate(QStringLiteral("extractor")));
    ASSERT_TRUE(extractor);
    // The two pieces that could be read are still delivered as a template, without a placeholder
    // for the third.
    EXPECT_EQ(extractor->children().size(), 2u);

    MarkerParts parts;
    const world::PlanetObject planet = planetOfRadius(2.0f);
    CalibrationRecords calibration;
    const engine::ObjectPtr marker =
        buildExtractorMarker(planet, facilityAt(7, QStringLiteral("mining_building"), 1.2, 0.35), *extractor,
                             calibration, {}, parts);
    // Halos are made from lamp meshes, so without the lamps' piece there are none, and the marker
    // is still built.
    EXPECT_TRUE(parts.lampHalos.empty());
    // Fatal, because the next line reads the first arc.
    ASSERT_EQ(parts.lightningArcs.size(), 3u);
    // The literal stays a float on purpose: 0.3f widened to double is slightly more than 0.3, and
    // the tag carries that widened value.
    EXPECT_DOUBLE_EQ(parts.lightningArcs.front()->tagNumber("arcRadius"), 0.3f);
    // Without the lamps' piece the arcs start at the tip measured from the marker's origin.
    EXPECT_NEAR(glm::distance(parts.lightningGroup->position, vec3(-0.999f, 5.312f, 52.501f)), 0.0f, 1e-4f);

    // No piece at all: no template, and the next request tries again.
    Opener broken;
    for (int i = 0; i < 3; ++i) {
        broken.damaged.insert(extractorPath(i));
    }
    ModelTemplates none(broken.function());
    EXPECT_FALSE(await(none.ensureSurfaceModelTemplate(QStringLiteral("extractor"))));
    // The failed load must not leave a null entry that looks like a finished one, or the request
    // below would not open the files again.
    EXPECT_FALSE(none.cached(QStringLiteral("extractor")));
    broken.damaged.clear();
    EXPECT_TRUE(await(none.ensureSurfaceModelTemplate(QStringLiteral("extractor"))));
    // The first piece is opened once in the failed attempt and once in the good one.
    EXPECT_EQ(broken.opens.value(extractorPath(0)), 2);
}

TEST(SurfaceModels, UnlitMaterialsKeepWhatTheyShow)
{
    auto texture = std::make_shared<engine::Texture>();
    // The properties set below differ from those of a plain material, so a property that the
    // conversion forgets shows up in the checks.
    auto lit = std::make_shared<engine::StandardMaterial>();
    lit->map = texture;
    lit->color = engine::Color(0.2f, 0.4f, 0.6f);
    lit->side = engine::Side::Double;
    lit->transparent = true;
    lit->opacity = 0.5f;
    lit->alphaTest = 0.3f;
    lit->vertexColors = true;
    lit->depthWrite = false;
    engine::Mesh mesh(engine::makeBox(1, 1, 1), lit);
    // A mesh can carry several materials. The second one is left at its defaults, to see that the
    // conversion replaces every slot and does not carry values over from the first.
    mesh.materials.push_back(std::make_shared<engine::StandardMaterial>());
    toUnlitMaterials(mesh);
    ASSERT_EQ(mesh.materials.size(), 2u);
    // Taken after the conversion, which puts new materials into the slots; a reference taken
    // earlier would still mean the lit one.
    const auto& unlit = *mesh.materials[0];
    EXPECT_EQ(unlit.kind(), engine::MaterialKind::Basic);
    EXPECT_EQ(unlit.map, texture);
    EXPECT_EQ(unlit.color, lit->color);
    EXPECT_EQ(unlit.side, engine::Side::Double);
    EXPECT_TRUE(unlit.transparent);
    EXPECT_FLOAT_EQ(unlit.opacity, 0.5f);
    EXPECT_FLOAT_EQ(unlit.alphaTest, 0.3f);
    EXPECT_TRUE(unlit.vertexColors);
    // Depth writing is not carried over: the lit material had it off, and the unlit one has it on.
    EXPECT_TRUE(unlit.depthWrite);
    // A plain material: white, opaque, no test.
    const auto& plain = *mesh.materials[1];
    EXPECT_EQ(plain.color, engine::Color(1.0f, 1.0f, 1.0f));
    EXPECT_FALSE(plain.transparent);
    EXPECT_FLOAT_EQ(plain.opacity, 1.0f);
    EXPECT_FLOAT_EQ(plain.alphaTest, 0.0f);
}

TEST(SurfaceModels, BakedShadingFollowsEachMeshsTurnAndKeepsItsColours)
{
    // One triangle whose normal is +Z in its own frame, used by two meshes.
    auto triangle = std::make_shared<engine::Geometry>();
    triangle->positions = {vec3(0, 0, 0), vec3(1, 0, 0), vec3(0, 1, 0)};
    triangle->normals = std::vector<vec3>(3, vec3(0, 0, 1));
    // A real copy of the geometry, not a second pointer, so its colours can differ and be baked
    // apart from the untinted triangle.
    auto tinted = std::make_shared<engine::Geometry>(*triangle);
    tinted->colors = std::vector<engine::vec4>(3, engine::vec4(0.5f, 1.0f, 1.0f, 0.8f));
    auto material = std::make_shared<engine::BasicMaterial>();
    // The meshes share one material and differ in geometry and turn. Shading is worked out from
    // the normal after the turn, while the result is stored in the geometry.
    const auto mesh = [&](engine::GeometryPtr geometry, float turnAboutX) {
        auto m = std::make_shared<engine::Mesh>(std::move(geometry), material);
        m->rotateOnAxis(vec3(1, 0, 0), turnAboutX);
        return m;
    };
    engine::Group root;
    root.add(mesh(triangle, -std::numbers::pi_v<float> / 2)); // normal turned to +Y: toward the light
    root.add(mesh(triangle, 0.0f));                           // the same geometry again: baked once
    root.add(mesh(tinted, std::numbers::pi_v<float> / 2));    // normal to −Y: away from it
    // The light direction has length 2 although the brightest result is still 1, so its length
    // does not matter. The last argument is the factor that remains on a face turned away from the
    // light.
    bakeShading(root, vec3(0.0f, 2.0f, 0.0f), 0.5f);

    EXPECT_TRUE(material->vertexColors);
    // The first mesh faces the light and gives white. The second, with its normal at a right angle
    // to the light, uses the same geometry and must not shade it again, or the colours would drop
    // below 1.
    EXPECT_EQ(triangle->colors, std::vector<engine::vec4>(3, engine::vec4(1.0f)));
    // Existing colours are multiplied, not replaced: 0.5 and 1.0 times the factor 0.5 give 0.25
    // and 0.5, while the alpha of 0.8 is kept.
    EXPECT_EQ(tinted->colors, std::vector<engine::vec4>(3, engine::vec4(0.25f, 0.5f, 0.5f, 0.8f)));
}

TEST(SurfaceModels, CentringMovesTheChildrenOnly)
{
    engine::Group model;
    auto piece =
        std::make_shared<engine::Mesh>(engine::makeBox(2, 4, 6), std::make_shared<engine::BasicMaterial>());
    // The box is centred on its own origin, so the middle of the model lies at the piece's
    // position, and centring has to bring that to zero.
    piece->position = vec3(11, 12, 13);
    model.add(piece);
    model.position = vec3(100, 0, 0);
    centreModel(model);
    EXPECT_NEAR(glm::length(piece->position), 0.0f, 1e-5f);
    // The model's own place stays as it was. Had it entered the calculation, the piece would have
    // ended up 100 units off.
    EXPECT_EQ(model.position, vec3(100, 0, 0));
    // A group without any mesh has no bounds to centre, so its child must keep its position
    // instead of being moved by a meaningless box.
    engine::Group empty;
    auto child = std::make_shared<engine::Group>();
    child->position = vec3(1, 2, 3);
    empty.add(child);
    centreModel(empty);
    EXPECT_EQ(child->position, vec3(1, 2, 3));
}

class ExtractorFixture : public ::testing::Test
{
protected:
    // The extractor is loaded once for the whole suite, since decoding it for each test would be
    // slow. Tests therefore share the template and must not alter it.
    static void SetUpTestSuite()
    {
        s_opener = new Opener;
        s_models = new ModelTemplates(s_opener->function());
        s_extractor = await(s_models->ensureSurfaceModelTemplate(QStringLiteral("extractor")));
    }
    static void TearDownTestSuite()
    {
        // The models go before the opener, because their stored function points into it. The
        // template is released here too, rather than with the other statics at program exit.
        delete s_models;
        delete s_opener;
        s_extractor.reset();
    }

    static Opener* s_opener;
    static ModelTemplates* s_models;
    static engine::ObjectPtr s_extractor;
    // Unlike the statics, these two are new for each test, so a changed front angle does not reach
    // the next one.
    CalibrationRecords calibration;
    world::PlanetObject planet = planetOfRadius(2.0f);
};
Opener* ExtractorFixture::s_opener = nullptr;
ModelTemplates* ExtractorFixture::s_models = nullptr;
engine::ObjectPtr ExtractorFixture::s_extractor;

TEST_F(ExtractorFixture, StandsUprightOnItsSpotWhereverItIs)
{
    ASSERT_TRUE(s_extractor);
    // The values 0 and pi are the poles, where the direction round the axis is undefined and a
    // frame built from it could collapse. 1e-30 is just as close in practice but slips past a
    // comparison with zero, and 1.2 is an ordinary place.
    for (double phi : {0.0, std::numbers::pi, 1e-30, 1.2}) {
        SCOPED_TRACE(phi);
        MarkerParts parts;
        const Facility facility = facilityAt(7, QStringLiteral("mining_building"), phi, 0.35);
        const engine::ObjectPtr marker =
            buildExtractorMarker(planet, facility, *s_extractor, calibration, {}, parts);
        const engine::mat3 basis = glm::mat3_cast(marker->quaternion);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NEAR(glm::length(basis[i]), 1.0f, 1e-4f);
            // A zero vector that gets normalised gives NaN, which would spread through the whole
            // rotation; checking the components names that case directly.
            EXPECT_TRUE(std::isfinite(basis[i].x) && std::isfinite(basis[i].y) && std::isfinite(basis[i].z));
        }
        // Unit columns with a determinant of 1 make a proper rotation; a mirrored frame would give
        // -1.
        EXPECT_NEAR(glm::determinant(basis), 1.0f, 1e-4f);
        const vec3 base = surfacePoint(planet.worldPos, planet.radius, phi, 0.35);
        const vec3 outward = glm::normalize(base - planet.worldPos);
        // The model's up is the ground's outward, within 5°.
        EXPECT_GT(glm::dot(basis[1], outward), std::cos(5.0f * std::numbers::pi_v<float> / 180.0f));
        // The marker is raised along the outward direction by 0.046 of the planet's radius, here 2
        // * 0.046 = 0.092.
        EXPECT_NEAR(glm::distance(marker->position, base + outward * (2.0f * 0.046f)), 0.0f, 1e-5f);
        EXPECT_NEAR(marker->scale.x, 0.18f * 0.18f, 1e-6f);
        EXPECT_EQ(taggedFacilityId(*marker), JsonId::fromNumber(7));
    }
}

TEST_F(ExtractorFixture, FacesTheFirstRoutesPartnerTurnedByItsFrontAngle)
{
    ASSERT_TRUE(s_extractor);
    const Facility mine = facilityAt(7, QStringLiteral("mining_building"), 1.2, 0.35);
    const vec3 base = surfacePoint(planet.worldPos, planet.radius, 1.2, 0.35);
    const vec3 outward = glm::normalize(base - planet.worldPos);
    const vec3 partner = surfacePoint(planet.worldPos, planet.radius, 1.0, 0.6);
    vec3 towards = partner - base;
    // Removing the outward part leaves the direction along the ground, since an upright marker can
    // turn just about its own up axis.
    towards = glm::normalize(towards - outward * glm::dot(towards, outward));
    // Gives the signed angle from the partner's direction to the marker's front, its local +Z,
    // measured about the outward axis. Both vectors lie in the ground plane, so the cross product
    // supplies the sine and the dot product the cosine, and atan2 keeps the sign.
    const auto facing = [&](const engine::Object3D& marker) {
        vec3 front = marker.quaternion * vec3(0.0f, 0.0f, 1.0f);
        front = glm::normalize(front - outward * glm::dot(front, outward));
        return std::atan2(glm::dot(outward, glm::cross(towards, front)), glm::dot(towards, front));
    };
    MarkerParts parts;
    EXPECT_NEAR(facing(*buildExtractorMarker(planet, mine, *s_extractor, calibration, partner, parts)), 0.0f,
                1e-4f);
    // The calibration is in degrees and is added to the turn toward the partner, so 90 shows up as
    // pi/2.
    calibration.frontAngles.miningBuilding = 90;
    EXPECT_NEAR(facing(*buildExtractorMarker(planet, mine, *s_extractor, calibration, partner, parts)),
                std::numbers::pi_v<float> / 2.0f, 1e-4f);
    // A partner on the same spot gives no direction: no turn at all.
    const engine::ObjectPtr unturned =
        buildExtractorMarker(planet, mine, *s_extractor, calibration, {}, parts);
    // With the partner at the base the direction has length zero. Normalising it would give NaN,
    // so this must end in the same rotation as having no partner.
    const engine::ObjectPtr samePoint =
        buildExtractorMarker(planet, mine, *s_extractor, calibration, base, parts);
    EXPECT_NEAR(glm::dot(unturned->quaternion, samePoint->quaternion), 1.0f, 1e-6f);

    // The partner map: each end faces the other end of the first route touching it.
    const QList<Facility> facilities{mine, facilityAt(8, QStringLiteral("warehouse"), 1.0, 0.6),
                                     facilityAt(9, QStringLiteral("warehouse"), 2.0, 2.0),
                                     facilityAt(10, QStringLiteral("warehouse"), 0.5, 0.5)};
    // Facility 7 is the start of the first route and the end of the second, so a match at either
    // end counts, and the order of the list decides for facility 8.
    QList<SurfaceRoute> routes{{JsonId::fromNumber(1), JsonId::fromNumber(7), JsonId::fromNumber(8)},
                               {JsonId::fromNumber(2), JsonId::fromNumber(9), JsonId::fromNumber(7)}};
    const QHash<JsonId, vec3> partners =
        routePartnerPoints(planet.worldPos, planet.radius, facilities, routes);
    EXPECT_NEAR(glm::distance(partners.value(JsonId::fromNumber(7)), partner), 0.0f, 1e-5f);
    EXPECT_TRUE(partners.contains(JsonId::fromNumber(9)));
    EXPECT_FALSE(partners.contains(JsonId::fromNumber(10))); // a warehouse without a route stays unturned
}

TEST_F(ExtractorFixture, LightningAtTheMastTipAndHalosOnTheLamps)
{
    ASSERT_TRUE(s_extractor);
    MarkerParts parts;
    const Facility facility = facilityAt(7, QStringLiteral("mining_building"), 1.2, 0.35);
    const engine::ObjectPtr marker =
        buildExtractorMarker(planet, facility, *s_extractor, calibration, {}, parts);
    // The highest point of the whole model is the mast's tip.
    s_extractor->updateWorldMatrix(true, true);
    // Starts far below the model, so the first vertex replaces it whatever its height.
    vec3 top(0.0f, -1e9f, 0.0f);
    s_extractor->traverse([&](engine::Object3D& node) {
        // Groups have no geometry, so they have to be left out before the cast to Mesh.
        if (node.kind() != engine::ObjectKind::Mesh) {
            return;
        }
        const auto& mesh = static_cast<engine::Mesh&>(node);
        for (const vec3& p : mesh.geometry->positions) {
            // Vertices are stored in each mesh's own frame; the world matrix, brought up to date
            // above, makes heights from different pieces comparable.
            const vec3 inModel = vec3(mesh.worldMatrix() * engine::vec4(p, 1.0f));
            if (inModel.y > top.y) {
                top = inModel;
            }
        }
    });
    EXPECT_LT(glm::distance(parts.lightningGroup->position, top), 0.05f)
        << top.x << " " << top.y << " " << top.z;

    // Fatal checks: without lamps the loop would pass without testing anything, and with unequal
    // counts it would read past the end of the halos.
    ASSERT_FALSE(parts.lampMeshes.empty());
    ASSERT_EQ(parts.lampHalos.size(), parts.lampMeshes.size());
    for (std::size_t i = 0; i < parts.lampMeshes.size(); ++i) {
        // The box comes from the geometry and is in the lamp mesh's own frame, so a halo's
        // position is relative to its lamp.
        const engine::Box3& box = parts.lampMeshes[i]->geometry->boundingBox();
        const vec3 at = parts.lampHalos[i]->position;
        EXPECT_TRUE(glm::all(glm::greaterThanEqual(at, box.min)) &&
                    glm::all(glm::lessThanEqual(at, box.max)));
        // Halos and arcs carry the facility's id themselves, so a hit on one of them leads back to
        // the building.
        EXPECT_EQ(taggedFacilityId(*parts.lampHalos[i]), JsonId::fromNumber(7));
    }
    EXPECT_EQ(taggedFacilityId(*parts.lightningArcs.front()), JsonId::fromNumber(7));
    // A copy shares the template's geometry; its platform has materials of its own.
    EXPECT_EQ(marker->tagString("facilityType"), "mining_building");
}

TEST(LampAnimator, PulseAndFlickerTicks)
{
    int draws = 0;
    double next = 0.0;
    LampAnimator animator([&] {
        ++draws;
        // A repeatable source that stays below 1: it yields 0.37, 0.74, then 1.11 wrapped to 0.11.
        next = std::fmod(next + 0.37, 1.0);
        return next;
    });
    SurfaceObjects objects;
    MarkerParts parts;
    auto lampMaterial = std::make_shared<engine::StandardMaterial>();
    parts.lampMeshes.push_back(std::make_shared<engine::Mesh>(engine::makeBox(1, 1, 1), lampMaterial));
    parts.lampHalos.push_back(makeLampHalo(*parts.lampMeshes.front()));
    parts.lightningArcs = makeLightningArcs(2.0f);
    // The map stores a copy of the parts, but the meshes, halos and arcs in it are shared, so the
    // local parts show what the animator changes.
    objects.markerParts.insert(JsonId::fromNumber(7), parts);

    // Brightest and darkest moments of the pulse.
    const double brightest = (std::numbers::pi / 2) / 2.8;
    // The pulse follows sin(2.8 t) with t in seconds: highest at about 0.56 s, lowest at about
    // 1.68 s. Between the two the intensity runs from 2.5 to 0 and the halo's opacity from 0.9 to
    // 0.25, so a halo does not vanish completely.
    const double darkest = (3 * std::numbers::pi / 2) / 2.8;
    animator.animateExtractorLamps(brightest, objects);
    EXPECT_EQ(lampMaterial->emissive, engine::Color::fromHex(0xFFAA22));
    EXPECT_FLOAT_EQ(lampMaterial->emissiveIntensity, 2.5f);
    EXPECT_FLOAT_EQ(parts.lampHalos.front()->material->opacity, 0.9f);
    animator.animateExtractorLamps(darkest, objects);
    const engine::Color dark = engine::Color::fromHex(0x332200);
    EXPECT_NEAR(lampMaterial->emissive.r, dark.r, 1e-6f);
    EXPECT_NEAR(lampMaterial->emissiveIntensity, 0.0f, 1e-6f);
    EXPECT_NEAR(parts.lampHalos.front()->material->opacity, 0.25f, 1e-6f);

    // Ticks every 55 ms of the frame clock, and at once when the clock starts again.
    LampAnimator ticks([&] { return 0.5; });
    struct Row
    {
        double ms;
        bool tick;
    };
    // The row at 60 is past the interval; 100 is just 40 ms after that tick, and 130 is 70 ms
    // after it. The step back to 10 stands for a restarted clock, where waiting for the old time
    // to be passed would freeze the arcs.
    const Row rows[] = {{0, false}, {30, false}, {60, true}, {100, false}, {130, true}, {10, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.ms);
        // The geometry's version is read before the call, because a tick reshapes the arc and
        // thereby raises it. Comparing versions detects a tick without looking at the random
        // points.
        const std::uint64_t before = parts.lightningArcs.front()->geometry->version();
        ticks.animateExtractorLamps(row.ms / 1000.0, objects);
        EXPECT_EQ(parts.lightningArcs.front()->geometry->version() != before, row.tick);
    }
}

TEST(LampAnimator, ArcsRiseFromTheirStartWithinTheirReach)
{
    auto arc = makeLightningArcs(2.0f).front();
    // The fixed seed makes the 200 shapes the same in every run, so a failure can be repeated.
    std::mt19937 engine(7);
    std::uniform_real_distribution<double> uniform(0.0, 1.0);
    const RandomSource random = [&] { return uniform(engine); };
    for (int i = 0; i < 200; ++i) {
        reshapeLightningArc(*arc, random);
        const std::vector<vec3>& points = arc->geometry->positions;
        // Nine points make eight segments. The check is fatal because the first and last points
        // are read next.
        ASSERT_EQ(points.size(), 9u);
        EXPECT_EQ(points.front(), vec3(0.0f));
        const vec3 end = points.back();
        const float length = glm::length(end);
        // The reach is 0.3 to 0.7 of the radius given to makeLightningArcs, so 0.6 to 1.4 here,
        // measured straight from start to end and not along the zigzag.
        EXPECT_GE(length, 0.3f * 2.0f - 1e-5f);
        EXPECT_LE(length, 0.7f * 2.0f + 1e-5f);
        // The angle above the horizontal plane, from the height of the end point over its
        // distance. The small tolerances allow for float rounding near 27 and 90 degrees.
        const float elevation = std::asin(end.y / length) * 180.0f / std::numbers::pi_v<float>;
        EXPECT_GE(elevation, 27.0f - 1e-3f);
        EXPECT_LE(elevation, 90.0f + 1e-3f);
    }
}

// A planet in surface mode drawn by the real backend: a mining building's
// extractor facing its warehouse, the lamps at their brightest with seeded
// lightning, the hotspots, from the surface-entry pose and from close by.

#include "api_client.h"
#include "credential_store.h"
#include "engine/gl/gl_renderer.h"
#include "engine/gl/headless_context.h"
#include "extractor_markers.h"
#include "facility_markers.h"
#include "golden_image.h"
#include "hotspots.h"
#include "model_templates.h"
#include "realtime_channel.h"
#include "resource_store.h"
#include "surface_coords.h"
#include "surface_mode.h"
#include "system_view.h"
#include "transport_routes.h"
#include "velmora_resources.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>
#include <numbers>

using namespace velmora;
using namespace velmora::surface;
using engine::vec3;

namespace {

// One ring with a single planet, so the first planet object of the built scene is this one. Seed,
// angle and star colour are fixed because the drawn images are compared with stored ones.
StarSystem fixtureSystem()
{
    PlanetRecord terra;
    terra.id = JsonId::fromNumber(1);
    terra.name = QStringLiteral("Terra");
    terra.angle = 0.6;
    terra.biome = QStringLiteral("desert");
    terra.size = QStringLiteral("medium");
    terra.resources = {PlanetResource{QStringLiteral("metal_ore"), 0.8},
                       PlanetResource{QStringLiteral("ore"), 0.4}};
    StarSystem system;
    system.id = JsonId::fromNumber(1);
    system.seed = 424242;
    system.starColor = 0xFFD27F;
    OrbitRing ring;
    ring.radius = 60;
    ring.planets = {terra};
    system.rings = {ring};
    return system;
}

// Draws one frame of the view and returns it as an image. The size is written out here, so
// `target` must be 960 x 600 as well.
QImage draw(world::SystemView& view, engine::GlRenderer& renderer, engine::OffscreenTarget& target)
{
    renderer.beginFrame(target.fbo(), 960, 600);
    view.renderFrame(renderer);
    renderer.endFrame();
    // Waits for the drawing to complete before the read-back.
    renderer.finish();
    const std::string pixels = target.readPixels();
    // This QImage constructor only wraps the bytes of `pixels`, which die on return; copy() gives
    // the result its own memory.
    return QImage(reinterpret_cast<const uchar*>(pixels.data()), 960, 600, QImage::Format_RGBA8888).copy();
}

} // namespace

// The fixture planet in surface mode, drawn on a headless context.
class SurfaceRender : public ::testing::Test
{
protected:
    // The context comes first, since the renderer and target of each test need a current one. A
    // machine without OpenGL skips the tests instead of failing them, and the skip also leaves
    // SetUp before the scene is built.
    void SetUp() override
    {
        try {
            context.emplace();
        } catch (const std::exception& error) {
            GTEST_SKIP() << "no headless OpenGL: " << error.what();
        }
        // Set before the scene is built, so that its images are loaded by the time a test draws
        // its single frame.
        view.setSynchronousLoads(true);
        view.buildSystemScene(fixtureSystem(), QSizeF(960, 600), QSize(), 1.0);
        // Points into the view's own list of planets, so it holds only as long as that scene
        // stands.
        planet = &view.objects().planetObjects.front();
        // The mode and the active planet are set before the visuals are applied, because they
        // decide what the view has to show.
        surface.buildMode = true;
        surface.activePlanetId = planet->planet.id;
        view.applySurfaceModeVisuals();
    }
    void TearDown() override { view.teardownScene(); }

    // The camera where surface mode puts it on entry, looking at the planet.
    engine::PerspectiveCamera& lookFromSurfaceEntry()
    {
        engine::PerspectiveCamera& camera = *view.context().camera;
        const float r = planet->radius;
        // A flight still under way could move the camera away from the pose set here.
        view.cancelCameraFlight();
        // Scaled by the radius, so the planet fills the same part of the picture at any size. With
        // r = 2 the offset is (0, 0.6, 5.6).
        camera.position = planet->worldPos + vec3(0.0f, 0.3f * r, 2.8f * r);
        view.context().controls->target = planet->worldPos;
        camera.lookAt(planet->worldPos);
        return camera;
    }

    // Members are destroyed in reverse order, so the order here matters: the view goes first, then
    // the state, the opener and the store it was given, and the OpenGL context last.
    std::optional<engine::HeadlessContext> context;
    const ResourceStore store = ResourceStore::fromPack(velmoraResourcePack()).value();
    const world::ResourceOpener opener = [this](const QString& path) { return store.open(path); };
    SurfaceState surface;
    world::SystemView view{opener, surface};
    const world::PlanetObject* planet = nullptr;
};

// Puts together by hand what a marker rebuild would produce, then compares two pictures: one from
// the entry pose and one from near the building.
TEST_F(SurfaceRender, AnExtractorFacingItsWarehouse)
{
    // The local name hides the member of the same name, hence `this->`.
    const world::PlanetObject& planet = *this->planet;
    ModelTemplates models(opener);
    QFuture<engine::ObjectPtr> loading = models.ensureSurfaceModelTemplate(QStringLiteral("extractor"));
    // qWaitFor keeps the event loop running, which a loader that answers through events needs. A
    // load that takes over 30 seconds fails the test here, before result() could block on it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return loading.isFinished(); }, 30000));
    const engine::ObjectPtr extractor = loading.result();
    ASSERT_TRUE(extractor);

    // The building and its warehouse on the side the entry pose looks at.
    const Facility mine{JsonId::fromNumber(7), QStringLiteral("mining_building"), 1.30,
                        std::numbers::pi / 2 - 0.12, 1};
    // Differs from the mine by 0.12 in phi and 0.34 in theta, so both stand near each other and
    // fit in one view.
    const Facility warehouse{JsonId::fromNumber(8), QStringLiteral("warehouse"), 1.42,
                             std::numbers::pi / 2 + 0.22, 1};
    SurfaceObjects objects;
    HotspotTextures textures;
    generateHotspots(*view.context().scene, planet, HotspotVariant::Light, 0.62, objects, textures);
    CalibrationRecords calibration;
    MarkerParts parts;
    // The warehouse's place on the ground is worked out before the extractor is built, since the
    // marker takes it as the point to face.
    const vec3 partner = surfacePoint(planet.worldPos, planet.radius, *warehouse.phi, *warehouse.theta);
    view.context().scene->add(buildExtractorMarker(planet, mine, *extractor, calibration, partner, parts));
    view.context().scene->add(buildSphereMarker(planet, warehouse));
    // The lamp animator below is handed only `objects`, so the extractor's parts have to be
    // registered there under the building's id.
    objects.markerParts.insert(*mine.id, parts);
    // Brightest lamps, lightning from a fixed source.
    double next = 0.0;
    // Adds the same fraction each time and keeps the remainder, giving 0.618, 0.236, 0.854 and so
    // on: spread over [0, 1) and identical in every run. `next` is captured by reference and so
    // must outlive the animator.
    LampAnimator lamps([&next] {
        next = std::fmod(next + 0.61803398875, 1.0);
        return next;
    });
    // Multiplied by 2.8, this time of about 0.561 gives pi/2, where a sine peaks.
    lamps.animateExtractorLamps((std::numbers::pi / 2) / 2.8, objects);
    updateHotspotShading(&planet, vec3(0.0f), objects, surface);

    engine::GlRenderer renderer(4);
    engine::OffscreenTarget target(960, 600);
    renderer.setSize(960, 600);
    engine::PerspectiveCamera& camera = lookFromSurfaceEntry();
    const float r = planet.radius;
    const QImage entry = draw(view, renderer, target);
    const test::GoldenResult entryResult =
        test::compareWithGolden(entry, QStringLiteral("surface_entry"), 24, 0.01);
    // EXPECT rather than ASSERT, so that the close-up is still drawn and compared when this
    // picture differs.
    EXPECT_TRUE(entryResult.matches) << entryResult.message.toStdString();

    // Close by, looking down at the building from its partner's side.
    const vec3 base = surfacePoint(planet.worldPos, r, *mine.phi, *mine.theta);
    // On a sphere the direction from the centre to a surface point is the ground's normal there.
    const vec3 outward = glm::normalize(base - planet.worldPos);
    // Rises 0.27 r above the ground and moves 0.35 r towards the warehouse: 0.54 and 0.7 for a
    // radius of 2.
    camera.position = base + outward * (0.9f * r * 0.3f) + glm::normalize(partner - base) * (0.35f * r);
    camera.lookAt(base + outward * 0.1f, outward); // the ground's outward is up on screen
    const QImage closeUp = draw(view, renderer, target);
    const test::GoldenResult closeResult =
        test::compareWithGolden(closeUp, QStringLiteral("surface_extractor_close"), 24, 0.01);
    EXPECT_TRUE(closeResult.matches) << closeResult.message.toStdString();
}

// Builds one route between two buildings, moves its drone to a fixed point of the cycle, then
// compares a view of the whole route and one from close to the drone.
TEST_F(SurfaceRender, ADroneMidLegOverItsRoute)
{
    const world::PlanetObject& planet = *this->planet;
    // The close-up offsets further down are plain lengths, not multiples of the radius, so they
    // frame the drone as intended only on a planet of about this size.
    ASSERT_NEAR(planet.radius, 2.0f, 0.1f); // a medium planet
    ModelTemplates models(opener);
    QFuture<engine::ObjectPtr> extractorLoad = models.ensureSurfaceModelTemplate(QStringLiteral("extractor"));
    QFuture<engine::ObjectPtr> droneLoad = models.ensureSurfaceModelTemplate(QStringLiteral("drone"));
    // Both loads are started before the wait and so share its 30 seconds.
    ASSERT_TRUE(QTest::qWaitFor([&] { return extractorLoad.isFinished() && droneLoad.isFinished(); }, 30000));
    ASSERT_TRUE(extractorLoad.result() && droneLoad.result());

    const Facility mine{JsonId::fromNumber(7), QStringLiteral("mining_building"), 1.25,
                        std::numbers::pi / 2 - 0.30, 1};
    const Facility warehouse{JsonId::fromNumber(8), QStringLiteral("warehouse"), 1.55,
                             std::numbers::pi / 2 + 0.40, 1};
    // The route names its ends by id only, so both buildings must be in the list given to
    // buildRouteObjects.
    const QList<SurfaceRoute> routes{SurfaceRoute{JsonId::fromNumber(3), mine.id, warehouse.id}};
    CalibrationRecords calibration;
    SurfaceObjects objects;
    MarkerParts parts;
    engine::Scene& scene = *view.context().scene;
    const vec3 partner = surfacePoint(planet.worldPos, planet.radius, *warehouse.phi, *warehouse.theta);
    scene.add(buildExtractorMarker(planet, mine, *extractorLoad.result(), calibration, partner, parts));
    scene.add(buildSphereMarker(planet, warehouse));
    buildRouteObjects(scene, planet.worldPos, planet.radius, {mine, warehouse}, routes, calibration,
                      droneLoad.result(), objects);
    // Guards the front() calls below, which need a non-empty list.
    ASSERT_EQ(objects.droneMeshes.size(), 1u);
    // A quarter of the cycle: half way out, at full speed.
    flyDrones(0.25 / 0.09, objects.droneMeshes, calibration.drone);
    // A reference to the live object, taken after flyDrones has placed it, because the close-up
    // camera is set from its position.
    const engine::Object3D& drone = *objects.droneMeshes.front().line;

    engine::GlRenderer renderer(4);
    engine::OffscreenTarget target(960, 600);
    renderer.setSize(960, 600);
    engine::PerspectiveCamera& camera = lookFromSurfaceEntry();
    const test::GoldenResult routeView = test::compareWithGolden(
        draw(view, renderer, target), QStringLiteral("surface_route_drone"), 24, 0.01);
    EXPECT_TRUE(routeView.matches) << routeView.message.toStdString();

    // Close by, from behind and above its right side: the nose leads along
    // the line, the rotors face away from the ground.
    const vec3 outward = glm::normalize(drone.position - planet.worldPos);
    const DroneEntry& entry = objects.droneMeshes.front();
    // 0.5 matches the time used above: a quarter of the whole cycle is half of the outbound leg.
    const vec3 forward = vec3(glm::normalize(arcHeading(entry.flight.arc, 0.5))); // outbound, mid-leg
    // The order of the factors gives the right-hand side: forward -z and outward +y yield +x.
    // Swapped, the camera would stand on the left.
    const vec3 right = glm::normalize(glm::cross(forward, outward));
    camera.position = drone.position - forward * 0.45f + outward * 0.3f + right * 0.25f;
    camera.lookAt(drone.position, outward);
    const test::GoldenResult closeUp = test::compareWithGolden(
        draw(view, renderer, target), QStringLiteral("surface_drone_close"), 24, 0.01);
    EXPECT_TRUE(closeUp.matches) << closeUp.message.toStdString();
}

// Runs the real rebuild path a hundred times and checks three things: the number of GPU objects
// does not grow, clearing removes every tagged node, and the shared model templates survive the
// removal of the markers made from them.
TEST_F(SurfaceRender, RebuildingAHundredTimesLeavesTemplatesWholeAndNothingBehind)
{
    const world::PlanetObject& planet = *this->planet;
    surface.facilities = {Facility{JsonId::fromNumber(7), QStringLiteral("mining_building"), 1.3, 1.4, 1},
                          Facility{JsonId::fromNumber(8), QStringLiteral("warehouse"), 1.4, 1.8, 1}};
    surface.routes = {SurfaceRoute{JsonId::fromNumber(3), JsonId::fromNumber(7), JsonId::fromNumber(8)}};

    // No request leaves a rebuild: the services point nowhere.
    MemoryCredentialStore credentials;
    ApiClient api(QStringLiteral("http://127.0.0.1:9/api"), credentials);
    RealtimeChannel realtime(QStringLiteral("http://127.0.0.1:9"));
    SessionState session;
    HudPort hud;
    CalibrationRecords calibration;
    ModelTemplates models(opener);
    SurfaceMode mode(api, realtime, session, surface, view, hud, calibration, models);
    AdminState admin;
    TransportRoutes routes(api, mode, view, surface, hud, calibration, models, admin);
    // Installed before the first rebuild, since each cycle, the first included, expects a drone
    // for the route.
    routes.install();
    QFuture<engine::ObjectPtr> drone = models.ensureSurfaceModelTemplate(QStringLiteral("drone"));
    // With the drone template loaded beforehand, the first cycle can already have its drone, and
    // its GPU count serves as a fair baseline for the later ones.
    ASSERT_TRUE(QTest::qWaitFor([&] { return drone.isFinished(); }, 30000));

    engine::GlRenderer renderer(1);
    engine::OffscreenTarget target(960, 600);
    renderer.setSize(960, 600);
    std::size_t afterFirst = 0;
    for (int cycle = 1; cycle <= 100; ++cycle) {
        // Read before the request, because a rebuild may be applied at once or only later from the
        // event loop. The wait ends when the counter has moved past this value.
        const int before = mode.rebuildsApplied();
        mode.rebuildSurfaceMarkers(planet);
        ASSERT_TRUE(QTest::qWaitFor([&] { return mode.rebuildsApplied() > before; }, 30000)) << cycle;
        // One entry for two buildings: only the mining building has marker parts, the warehouse
        // has none.
        ASSERT_EQ(mode.objects().markerParts.size(), 1);
        ASSERT_EQ(mode.objects().droneMeshes.size(), 1u);
        routes.updateDrones(0.1 * cycle);
        // The picture is not used. Drawing makes the renderer create GPU objects for the new
        // nodes, without which the count would prove nothing.
        draw(view, renderer, target);
        if (cycle == 1) {
            // The first frame also uploads what stays for good, such as the planet, so the
            // baseline is taken after it and not before the loop.
            afterFirst = renderer.liveGpuObjects();
        }
    }
    EXPECT_EQ(renderer.liveGpuObjects(), afterFirst);

    mode.clearSurfaceObjects();
    int left = 0;
    view.context().scene->traverse([&](engine::Object3D& node) {
        // The || terms are joined before the ?: applies, so a node with several of these tags
        // counts once.
        left += node.hasTag("facilityId") || node.hasTag("hotspotKey") || node.hasTag("routeId") ? 1 : 0;
    });
    EXPECT_EQ(left, 0);
    // The templates are whole: every mesh still has its geometry and materials.
    for (const char* key : {"extractor", "drone"}) {
        const engine::ObjectPtr templ = models.cached(QString::fromLatin1(key));
        ASSERT_TRUE(templ) << key;
        // Counted because a template without meshes would pass the checks inside the walk without
        // being tested at all.
        int meshes = 0;
        templ->traverse([&](engine::Object3D& node) {
            if (node.kind() == engine::ObjectKind::Mesh) {
                const auto& mesh = static_cast<engine::Mesh&>(node);
                EXPECT_TRUE(mesh.geometry && !mesh.geometry->positions.empty());
                EXPECT_FALSE(mesh.materials.empty());
                ++meshes;
            }
        });
        EXPECT_GT(meshes, 0);
    }
}

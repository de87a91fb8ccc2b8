/*
 * Drives a SystemView without a window or GPU: a small star system is built, pointer input, camera
 * flights and focus changes are fed in, and the resulting scene objects, camera and shared surface
 * state are read back. Time advances only when a test calls advanceFrame, so flights are stepped
 * frame by frame, while renderFrame with a NullRenderer stands in for drawing. Clicks are aimed by
 * projecting world points to the same 1000 × 600 area that the scene was built with. The view and
 * the tests work on one SurfaceState, which either side may change.
 */
#include "engine/renderer.h"
#include "system_view.h"

#include <cmath>
#include <gtest/gtest.h>

using namespace velmora;
using namespace velmora::world;

namespace {

PlanetRecord planet(double id, const QString& name, double angle, const QString& biome, const QString& size)
{
    PlanetRecord record;
    record.id = JsonId::fromNumber(id);
    record.name = name;
    record.angle = angle;
    record.biome = biome;
    record.size = size;
    return record;
}

// Two rings; the first holds one planet straight in front of the overview camera.
StarSystem smallSystem()
{
    StarSystem system;
    system.id = JsonId::fromNumber(1);
    system.seed = 7;
    system.starColor = 0xFFCC88;
    OrbitRing inner;
    inner.radius = 100;
    // An angle of π/2 puts this planet on the positive z axis, the side the overview camera looks
    // from, so tests can aim clicks at it.
    inner.planets = {planet(11, QStringLiteral("Ceres"), std::numbers::pi / 2, QStringLiteral("ice"),
                            QStringLiteral("giant"))};
    OrbitRing outer;
    outer.radius = 200;
    outer.planets = {
        planet(21, QStringLiteral("Dune"), 0.0, QStringLiteral("gas"), QStringLiteral("small")),
        planet(22, QStringLiteral("Ember"), 3.0, QStringLiteral("volcanic"), QStringLiteral("tiny"))};
    system.rings = {inner, outer};
    return system;
}

struct ViewFixture : ::testing::Test
{
    // Declared before the view because members are initialised in this order and the view is
    // constructed with it.
    SurfaceState surface;
    // The loader finds no file for any path, so the tests run without texture images on disk.
    SystemView view{[](const QString&) { return std::optional<QByteArray>(); }, surface};
    int entered = 0;
    std::optional<PlanetRecord> enteredPlanet;

    void SetUp() override
    {
        view.setSynchronousLoads(true);
        view.enterSurfaceMode = [this](const PlanetRecord& p) {
            ++entered;
            enteredPlanet = p;
        };
        // The area must match the 1000 and 600 in screenOf, otherwise projected points and pointer
        // positions no longer agree.
        view.buildSystemScene(smallSystem(), QSizeF(1000, 600), QSize(), 1.0);
    }

    // Where a world point shows in the 1000 × 600 area.
    QPointF screenOf(const engine::vec3& world)
    {
        // The camera may have moved since the last frame, so its matrix is brought up to date
        // before projecting.
        view.context().camera->updateWorldMatrix(true, false);
        const engine::vec3 ndc = view.context().camera->project(world);
        // Device coordinates run from -1 to 1 with y upward, screen points from the top left with
        // y downward. The point (0.5, 0.5) therefore lands at (750, 150).
        return {(ndc.x + 1.0) / 2.0 * 1000.0, (1.0 - ndc.y) / 2.0 * 600.0};
    }
};

} // namespace

TEST_F(ViewFixture, BuildsOrbitsPlanetsAndRingsInOrder)
{
    const WorldObjects& objects = view.objects();
    ASSERT_EQ(objects.orbitalRingObjects.size(), 2u);
    ASSERT_EQ(objects.planetObjects.size(), 3u);
    EXPECT_EQ(objects.planetObjects[1].planet.name, QStringLiteral("Dune"));
    // The giant and the gas planet carry rings, the volcanic one does not.
    EXPECT_EQ(objects.planetRingObjects.size(), 2u);
    // Planets sit on their ring at their angle, in the plane y = 0.
    EXPECT_NEAR(objects.planetObjects[0].worldPos.z, 15.0f, 1e-4f);
    // Orbit radii are scaled by 0.15: 200 becomes 30 units, and angle 0 points along positive x.
    EXPECT_NEAR(objects.planetObjects[1].worldPos.x, 30.0f, 1e-4f);
    EXPECT_EQ(objects.planetObjects[2].worldPos.y, 0.0f);
    // Overview pose from the last ring: R = 30.
    EXPECT_NEAR(view.tween().overviewPose->position.y, 21.0f, 1e-4f);
    // The overview pose scales with that R: 0.7 × 30 = 21 for the height and 1.15 × 30 = 34.5 for
    // the distance along z.
    EXPECT_NEAR(view.tween().overviewPose->position.z, 34.5f, 1e-4f);
    EXPECT_EQ(view.drawSettings().size, QSize(1000, 600));
    // Overview lighting.
    EXPECT_FLOAT_EQ(view.context().ambientLight->intensity, 1.2f);
    EXPECT_FLOAT_EQ(view.context().starLight->intensity, 4.0f);
    // A null backend walks both scenes without a GPU.
    engine::NullRenderer renderer;
    view.advanceFrame(0.016, 1.0);
    view.renderFrame(renderer);
    EXPECT_GT(renderer.stats().drawCalls, 0);
}

TEST(SystemViewShapes, OrbitLineOfRadius100LiesAt15Units)
{
    const auto line = buildOrbitLine(100);
    const auto& points = line->geometry->positions;
    // 128 segments need 129 points, because the last point repeats the first to close the circle.
    ASSERT_EQ(points.size(), 129u);
    for (const auto& p : points) {
        EXPECT_NEAR(glm::length(p), 15.0f, 1e-4f);
        EXPECT_EQ(p.y, 0.0f);
    }
    EXPECT_NEAR(glm::length(points.front() - points.back()), 0.0f, 1e-4f);
}

TEST(SystemViewShapes, MarketMarkerTagsAndPlace)
{
    GalacticMarket market;
    market.id = JsonId::fromNumber(5);
    market.orbitAngle = std::numbers::pi;
    const auto marker = buildGalacticMarketObject(market);
    EXPECT_EQ(marker->tagInt("galacticMarketId"), 5);
    EXPECT_EQ(marker->tagString("type"), "galactic_market");
    // The marker circles at a fixed 9.5 units, and the cosine of π is -1, hence x = -9.5.
    EXPECT_NEAR(marker->position.x, -9.5f, 1e-4f);
    EXPECT_EQ(marker->children().size(), 2u);
}

TEST_F(ViewFixture, FlightArrivesExactlyAndHandsBackControl)
{
    const CameraPose goal{engine::vec3(0.0f, 3.0f, 20.0f), engine::vec3(0.0f, 0.0f, 15.0f)};
    view.flyToPose(goal);
    EXPECT_FALSE(view.context().controls->enabled);
    int frames = 0;
    // The frame limit turns a flight that never lands into a failed assertion below instead of an
    // endless loop.
    while (view.tween().lerpToPos && frames < 2000) {
        view.advanceFrame(1.0 / 60.0, frames / 60.0);
        ++frames;
    }
    ASSERT_FALSE(view.tween().lerpToPos);
    // An eased approach alone would stop just short of the goal, so this tight tolerance holds the
    // view to landing on the pose itself.
    EXPECT_NEAR(glm::length(view.context().camera->position - goal.position), 0.0f, 1e-4f);
    EXPECT_NEAR(glm::length(view.context().controls->target - goal.target), 0.0f, 1e-4f);
    EXPECT_TRUE(view.context().controls->enabled);
    EXPECT_FLOAT_EQ(view.tween().lerpFactor, 0.06f);
    view.flyToPose(std::nullopt); // nothing happens without a pose
    EXPECT_FALSE(view.tween().lerpToPos);
}

TEST_F(ViewFixture, PressOrWheelCancelsFlightAndNextFlightStartsAtDefaultPace)
{
    for (const bool byWheel : {false, true}) {
        view.flyToPose(CameraPose{engine::vec3(0, 5, 5), engine::vec3(0)});
        view.tween().lerpFactor = 0.2f; // a slower or faster flight of another part
        view.advanceFrame(1.0 / 60.0, 0.0);
        const engine::vec3 where = view.context().camera->position;
        if (byWheel) {
            view.wheel(-100);
        } else {
            view.pointerPress(engine::PointerButton::Primary, QPointF(10, 10));
            view.pointerRelease(engine::PointerButton::Primary, QPointF(10, 10), false);
        }
        EXPECT_FALSE(view.tween().lerpToPos);
        EXPECT_FALSE(view.tween().lerpToTarget);
        EXPECT_TRUE(view.context().controls->enabled);
        if (!byWheel) {
            // Compared for the press only, since a wheel turn may also zoom and so move the
            // camera.
            EXPECT_EQ(view.context().camera->position, where);
        }
        view.flyToPose(CameraPose{engine::vec3(0, 5, 6), engine::vec3(0)});
        // The 0.2 set above must not carry over: each new flight starts again at 0.06.
        EXPECT_FLOAT_EQ(view.tween().lerpFactor, 0.06f);
        view.cancelCameraFlight();
    }
}

TEST_F(ViewFixture, ZoomLimits)
{
    struct Case
    {
        std::optional<double> radius;
        bool surfaceMode;
        float min;
        float max;
    };
    // The lower limit is 1.18 × radius but at least 1.5, so radius 10 gives 11.8 and radius 1
    // gives 1.5 instead of 1.18. The upper limit depends on the planet only in surface mode, where
    // radius 10 gives 165.2 and radius 1 is held at 40; without a radius or outside that mode it
    // is 600.
    for (const Case& c : {Case{std::nullopt, true, 1.5f, 600.0f}, Case{1.0, true, 1.5f, 40.0f},
                          Case{1.0, false, 1.5f, 600.0f}, Case{10.0, true, 11.8f, 165.2f},
                          Case{10.0, false, 11.8f, 600.0f}}) {
        surface.buildMode = c.surfaceMode;
        view.setZoomLimits(c.radius);
        EXPECT_NEAR(view.context().controls->minDistance, c.min, 1e-4f);
        EXPECT_NEAR(view.context().controls->maxDistance, c.max, 1e-3f);
    }
}

TEST_F(ViewFixture, FourPixelsIsAClickFiveIsADrag)
{
    const QPointF target = screenOf(view.objects().planetObjects[0].worldPos);
    struct Case
    {
        double distance;
        int entries;
    };
    // Both gestures end exactly on the planet, so only the distance from the press decides. The
    // drag comes first and must enter nothing; the planet checked after the loop was set by the 4
    // pixel click.
    for (const Case& c : {Case{5.0, 0}, Case{4.0, 1}}) {
        entered = 0;
        const QPointF press = target - QPointF(c.distance, 0);
        view.pointerPress(engine::PointerButton::Primary, press);
        view.pointerMove(target);
        view.pointerRelease(engine::PointerButton::Primary, target);
        EXPECT_EQ(entered, c.entries) << c.distance << " px";
    }
    ASSERT_TRUE(enteredPlanet);
    EXPECT_EQ(enteredPlanet->name, QStringLiteral("Ceres"));
    EXPECT_EQ(surface.selectedPlanet->name, QStringLiteral("Ceres"));
    // The pointer in normalised device coordinates.
    view.pointerMove(QPointF(750, 150));
    // x is 750 / 1000 × 2 - 1 = 0.5, and y is 1 - 150 / 600 × 2 = 0.5 because the screen's y axis
    // points down.
    EXPECT_FLOAT_EQ(view.mouseMoveNDC().x, 0.5f);
    EXPECT_FLOAT_EQ(view.mouseMoveNDC().y, 0.5f);
}

TEST_F(ViewFixture, ClickRouting)
{
    const QPointF onPlanet = screenOf(view.objects().planetObjects[0].worldPos);
    auto click = [&](QPointF at) {
        view.pointerPress(engine::PointerButton::Primary, at);
        view.pointerRelease(engine::PointerButton::Primary, at);
    };
    // Empty space: nothing changes.
    click(QPointF(2, 2));
    EXPECT_EQ(entered, 0);
    // The active planet in surface mode: no new entry.
    surface.buildMode = true;
    // Id 11 is the planet under the pointer, so this click lands on the planet that is already
    // active.
    surface.activePlanetId = JsonId::fromNumber(11);
    click(onPlanet);
    EXPECT_EQ(entered, 0);
    // A hidden planet is still picked.
    surface.activePlanetId = JsonId::fromNumber(21);
    view.objects().planetObjects[0].mesh->visible = false;
    click(onPlanet);
    EXPECT_EQ(entered, 1);
    surface.buildMode = false;
    view.objects().planetObjects[0].mesh->visible = true;
    // A gizmo drag's release is swallowed once.
    view.context().suppressNextClick = true;
    click(onPlanet);
    EXPECT_EQ(entered, 1);
    // The flag is used up by the click it swallows; if it stayed set, the marker click below would
    // be lost as well.
    EXPECT_FALSE(view.context().suppressNextClick);
    // The market marker wins over what lies behind it.
    GalacticMarket market;
    market.id = JsonId::fromNumber(3);
    market.orbitAngle = std::numbers::pi / 2; // (0, 0, 9.5), in front of the star
    view.showGalacticMarket(market);
    int opened = 0;
    view.openGalacticMarket = [&] { ++opened; };
    click(screenOf(engine::vec3(0.0f, 0.0f, 9.5f)));
    EXPECT_EQ(opened, 1);
    EXPECT_EQ(entered, 1);
}

TEST_F(ViewFixture, TeardownLeavesNothingBehind)
{
    // The state is filled first, with a market, surface mode, a facility and a running flight, so
    // that the checks after the teardown see real changes and not defaults.
    GalacticMarket market;
    market.id = JsonId::fromNumber(3);
    view.showGalacticMarket(market);
    surface.buildMode = true;
    surface.activePlanetId = JsonId::fromNumber(11);
    surface.facilities.append(Facility{});
    view.flyToPose(CameraPose{});
    // Entries count here even though the loader delivers no image; without this check the zero
    // after the teardown would prove nothing.
    ASSERT_GT(view.textures().cachedImageCount(), 0);
    int releases = 0;
    QObject::connect(&view, &SystemView::rendererReleaseRequested, [&] { ++releases; });

    view.teardownScene();
    EXPECT_FALSE(view.hasScene());
    EXPECT_FALSE(view.context().camera);
    EXPECT_FALSE(view.context().controls);
    EXPECT_FALSE(view.context().ambientLight || view.context().starLight || view.context().bgScene);
    EXPECT_FALSE(view.context().animRequested);
    EXPECT_EQ(releases, 1);
    EXPECT_TRUE(view.objects().planetObjects.empty());
    EXPECT_TRUE(view.objects().orbitalRingObjects.empty());
    EXPECT_TRUE(view.objects().planetRingObjects.empty());
    EXPECT_FALSE(view.objects().galacticMarketObject);
    EXPECT_TRUE(view.objects().galacticMarket); // the record stays
    EXPECT_FALSE(view.tween().lerpToPos || view.tween().overviewPose);
    EXPECT_EQ(view.textures().cachedImageCount(), 0);
    EXPECT_FALSE(surface.buildMode);
    EXPECT_FALSE(surface.activePlanetId);
    EXPECT_TRUE(surface.facilities.isEmpty());
    // A second teardown and calls without a scene are harmless.
    view.teardownScene();
    view.advanceFrame(0.1, 1.0);
    view.setZoomLimits(2.0);
    view.handleMapClick(QPointF(1, 1));
}

TEST(SystemViewInput, OddSystemsDrawWhatTheyCan)
{
    SurfaceState surface;
    SystemView view([](const QString&) { return std::optional<QByteArray>(); }, surface);
    view.setSynchronousLoads(true);

    StarSystem empty; // no rings, no colour, no seed
    view.buildSystemScene(empty, QSizeF(0, 0), QSize(500, 300), 3.0);
    EXPECT_TRUE(view.hasScene());
    // Neither the empty area nor the 500 × 300 size is used as it stands: the drawing size comes
    // out as 900 × 560, and the pixel ratio of 3 is capped at 2.
    EXPECT_EQ(view.drawSettings().size, QSize(900, 560));
    EXPECT_FLOAT_EQ(view.drawSettings().pixelRatio, 2.0f);
    view.teardownScene();

    StarSystem odd;
    OrbitRing noPlanets;
    noPlanets.radius = 80;
    OrbitRing crowded;
    crowded.radius = std::nan("");
    OrbitRing many;
    many.radius = 300;
    for (int i = 0; i < 3000; ++i) {
        PlanetRecord p;
        // Names alternate between null and text with an emoji and markup, every third planet lacks
        // an angle, and neither the biome nor the size "huge" is a known one. No planet has an id
        // either, yet each must still get an object.
        p.name = i % 2 ? QStringLiteral("🪐<i>") : QString();
        p.angle = i % 3 ? std::optional<double>(i * 0.01) : std::nullopt;
        p.biome = QStringLiteral("unknown");
        p.size = i % 5 ? QStringLiteral("huge") : QStringLiteral("giant");
        many.planets.append(p);
    }
    odd.rings = {noPlanets, crowded, many};
    view.buildSystemScene(odd, QSizeF(1200, 800), QSize(), 1.0);
    // The ring with a NaN radius gets no orbit line. The ring of radius 80 does, though it has no
    // planets, so being empty is no reason to skip a ring.
    EXPECT_EQ(view.objects().orbitalRingObjects.size(), 2u);
    EXPECT_EQ(view.objects().planetObjects.size(), 3000u);
    view.advanceFrame(0.016, 0.5);
    view.teardownScene();
}

TEST_F(ViewFixture, FocusFliesToThePlanetAndBackToTheOverview)
{
    PlanetRecord target = view.objects().planetObjects[2].planet;
    // This reference points into the view's own list, so it holds only as long as the scene is not
    // rebuilt or torn down.
    const PlanetObject& object = view.objects().planetObjects[2];
    ASSERT_TRUE(view.focusPlanet(target));
    EXPECT_TRUE(surface.buildMode);
    EXPECT_FALSE(view.objects().planetObjects[0].mesh->visible);
    EXPECT_TRUE(object.mesh->visible);
    EXPECT_FALSE(view.objects().orbitalRingObjects[0]->visible);
    EXPECT_FLOAT_EQ(view.context().ambientLight->intensity, 10.0f);
    for (int i = 0; i < 2000 && view.tween().lerpToPos; ++i) {
        view.advanceFrame(1.0 / 60.0, i / 60.0);
    }
    const engine::vec3 offset = view.context().camera->position - object.worldPos;
    // The close pose scales with the planet: 0.3 radii above its centre and 2.8 radii in front of
    // it, so planets of different sizes fill the view alike.
    EXPECT_NEAR(offset.y, 0.3f * object.radius, 1e-3f);
    EXPECT_NEAR(offset.z, 2.8f * object.radius, 1e-3f);
    EXPECT_NEAR(view.context().controls->minDistance, std::max(1.5f, 1.18f * object.radius), 1e-4f);

    view.showOverview();
    EXPECT_FALSE(surface.buildMode);
    EXPECT_TRUE(view.objects().planetObjects[0].mesh->visible);
    EXPECT_FLOAT_EQ(view.context().controls->maxDistance, 600.0f);
    // The way back is a flight too. Mode, visibility and zoom limits switch at once, while the
    // camera still has to travel to the stored pose.
    EXPECT_EQ(*view.tween().lerpToPos, view.tween().overviewPose->position);
    PlanetRecord stranger;
    stranger.id = JsonId::fromNumber(999);
    EXPECT_FALSE(view.focusPlanet(stranger));
}

TEST_F(ViewFixture, PlanetsDrawCoarserSpheresTheSmallerTheyShow)
{
    engine::NullRenderer renderer;
    // The sphere level is chosen while rendering, from the camera of that moment, so a frame must
    // be drawn before vertex counts mean anything.
    view.renderFrame(renderer);
    const auto& planets = view.objects().planetObjects;
    // The giant in front shows larger than the tiny planet far to the side.
    const std::size_t giant = planets[0].mesh->geometry->vertexCount();
    const std::size_t tiny = planets[2].mesh->geometry->vertexCount();
    EXPECT_GT(giant, tiny);
    // A sphere of n segments has (n + 1)² vertices, and 52 segments is the finest level, which the
    // giant does not need from the overview distance.
    EXPECT_LT(giant, 53u * 53u);

    // Right next to the tiny one, it gets the finest sphere and shell.
    const PlanetObject& ember = planets[2];
    engine::PerspectiveCamera& camera = *view.context().camera;
    // At 1.5 radii from the centre the camera stands half a radius above the surface, close enough
    // for the finest level.
    camera.position = ember.worldPos + engine::vec3(0.0f, 0.0f, 1.5f * ember.radius);
    camera.lookAt(ember.worldPos);
    view.renderFrame(renderer);
    EXPECT_EQ(ember.mesh->geometry->vertexCount(), 53u * 53u);
    EXPECT_EQ(ember.atmoMesh->geometry->vertexCount(), 33u * 33u);
}

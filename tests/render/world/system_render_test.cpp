/*
 * Draws a fixed star system off screen and checks the result in two ways. One test looks for a lit
 * spot on each planet's disc and then compares the whole picture with a stored one; the other
 * counts shader programs before and after the first map frame. SetUp only makes the OpenGL
 * context; each test calls buildFixtureMap itself, because the warm-up has to run before there is
 * a map.
 */
#include "engine/gl/gl_renderer.h"
#include "engine/gl/headless_context.h"
#include "golden_image.h"
#include "resource_store.h"
#include "system_view.h"
#include "velmora_resources.h"

#include <QImage>
#include <QLineF>
#include <gtest/gtest.h>
#include <numbers>

using namespace velmora;
using namespace velmora::world;

namespace {

PlanetRecord planet(double id, const char* name, double angle, const char* biome, const char* size)
{
    PlanetRecord record;
    record.id = JsonId::fromNumber(id);
    record.name = QString::fromUtf8(name);
    record.angle = angle;
    record.biome = QString::fromLatin1(biome);
    record.size = QString::fromLatin1(size);
    return record;
}

// A fixed system with every biome, a giant with its ring and the market.
StarSystem fixtureSystem()
{
    StarSystem system;
    system.id = JsonId::fromNumber(1);
    system.seed = 424242;
    system.starColor = 0xFFD27F;
    OrbitRing r1;
    r1.radius = 60;
    r1.planets = {planet(1, "Terra", 0.6, "terran", "medium"), planet(2, "Oceanus", 2.4, "ocean", "medium")};
    OrbitRing r2;
    r2.radius = 110;
    r2.planets = {planet(3, "Sable", 0.2, "desert", "large"), planet(4, "Glacis", 1.4, "ice", "small"),
                  planet(5, "Pyra", 3.6, "volcanic", "medium")};
    OrbitRing r3;
    r3.radius = 170;
    r3.planets = {planet(6, "Jovis", 4.2, "gas", "giant"), planet(7, "Cinder", 5.6, "barren", "tiny")};
    system.rings = {r1, r2, r3};
    return system;
}

// A headless context and a map of the fixture system with its market, its
// images loaded inline.
struct SystemRender : ::testing::Test
{
    void SetUp() override
    {
        try {
            context.emplace();
        } catch (const std::exception& error) {
            GTEST_SKIP() << "no headless OpenGL: " << error.what();
        }
    }

    // Also runs after a skipped SetUp or a test that stopped early, when no scene may have been
    // built.
    void TearDown() override
    {
        if (view.hasScene()) {
            view.teardownScene();
        }
    }

    void buildFixtureMap(QSizeF area)
    {
        // Must come before the build, which starts the image loads.
        view.setSynchronousLoads(true);
        view.buildSystemScene(fixtureSystem(), area, QSize(), 1.0);
        GalacticMarket market;
        market.id = JsonId::fromNumber(9);
        market.orbitAngle = 1.9;
        view.showGalacticMarket(market);
        // A zero time and a zero step settle the scene without moving it, so each run draws the
        // same moment.
        view.advanceFrame(0.0, 0.0);
    }

    std::optional<engine::HeadlessContext> context;
    const ResourceStore store = ResourceStore::fromPack(velmoraResourcePack()).value();
    SurfaceState surface;
    // Declared last and so destroyed first, while the store, the state and the context still
    // exist.
    SystemView view{[this](const QString& path) { return store.open(path); }, surface};
};

} // namespace

TEST_F(SystemRender, OverviewOfTheFixtureSystem)
{
    buildFixtureMap(QSizeF(960, 600));
    engine::GlRenderer renderer(4);
    renderer.blurEnabled = true;
    engine::OffscreenTarget target(960, 600);
    renderer.setSize(960, 600);
    renderer.beginFrame(target.fbo(), 960, 600);
    view.renderFrame(renderer);
    renderer.endFrame();
    renderer.finish();
    EXPECT_GT(renderer.blurTexture(), 0u);

    const std::string pixels = target.readPixels();
    const QImage image =
        QImage(reinterpret_cast<const uchar*>(pixels.data()), 960, 600, QImage::Format_RGBA8888).copy();

    // Every planet shows a lit, textured side somewhere on its disc (the ones
    // in front of the star turn their night side to the camera).
    view.context().camera->updateWorldMatrix(true, false);
    const engine::PerspectiveCamera& camera = *view.context().camera;
    auto toScreen = [](const engine::vec3& ndc) {
        // Maps -1..1 to pixels with y turned over: (0, 0) gives (480, 300) and y = 1 gives the top
        // row.
        return QPointF((ndc.x + 1) / 2 * 960, (1 - ndc.y) / 2 * 600);
    };
    // The camera's own up direction lies parallel to the picture, so a point one radius along it
    // projects to the edge of the disc and gives the radius in pixels.
    const engine::vec3 up = camera.worldQuaternion() * engine::vec3(0.0f, 1.0f, 0.0f);
    for (const PlanetObject& p : view.objects().planetObjects) {
        const QPointF centre = toScreen(camera.project(p.worldPos));
        const double radius = QLineF(centre, toScreen(camera.project(p.worldPos + up * p.radius))).length();
        int brightest = 0;
        for (double dy = -0.85; dy <= 0.85; dy += 0.1) {
            for (double dx = -0.85; dx <= 0.85; dx += 0.1) {
                const QPoint at = (centre + QPointF(dx, dy) * radius).toPoint();
                // 0.72 is about 0.85 squared, which keeps the samples off the rim. Planets may
                // reach past the picture, where pixelColor must not be asked.
                if (dx * dx + dy * dy <= 0.72 && image.rect().contains(at)) {
                    const QColor c = image.pixelColor(at);
                    brightest = std::max(brightest, c.red() + c.green() + c.blue());
                }
            }
        }
        // The sum of three channels runs to 765; a grey of 67 each, 201 in all, is just enough.
        EXPECT_GT(brightest, 200) << p.planet.name->toStdString() << " shows no lit side";
    }

    const test::GoldenResult result =
        test::compareWithGolden(image, QStringLiteral("world_system"), 24, 0.01);
    EXPECT_TRUE(result.matches) << result.message.toStdString();
}

// The warm-up before the first system arrives compiles every shader program
// the overview then draws with, so that the first map frame compiles none.
TEST_F(SystemRender, WarmUpSampleCompilesEveryProgramOfTheOverview)
{
    engine::GlRenderer renderer(engine::GlRenderer::preferredSamples());
    // Switched on before the warm-up, so that sample and map are drawn with the same setting.
    renderer.blurEnabled = true;
    {
        // The sample is released before the map is built; the programs it compiled stay with the
        // renderer.
        const std::shared_ptr<engine::Scene> sample = buildOverviewSample();
        renderer.warmUp(sample.get());
    }
    const std::size_t warmed = renderer.compiledPrograms();
    // Without this, a counter stuck at zero would satisfy the equality at the end.
    EXPECT_GT(warmed, 0u);

    buildFixtureMap(QSizeF(640, 400));
    engine::OffscreenTarget target(640, 400);
    renderer.beginFrame(target.fbo(), 640, 400);
    view.renderFrame(renderer);
    renderer.endFrame();
    // Any program the map needs and the sample lacked would raise the count. A new material in the
    // overview therefore needs a counterpart in buildOverviewSample.
    EXPECT_EQ(renderer.compiledPrograms(), warmed);
}

// Golden images of the material, light and ordering features the game relies on.
#include "engine/geometry_builders.h"
#include "engine/light.h"
#include "engine/nodes.h"
#include "render_support.h"

#include <cmath>
#include <functional>

using namespace velmora::engine;
using namespace velmora::engine::testing;

namespace {

// Checker of orange and teal squares with a white band at the top, so both
// the colour space and the orientation of the upload show.
TexturePtr checkerTexture()
{
    // Squares are 8 pixels wide, so the image holds 8 columns and 4 rows of them. The rows are
    // packed without padding, four bytes per pixel, which is what the index (y * w + x) * 4 relies
    // on.
    const int w = 64, h = 32;
    std::vector<std::uint8_t> px(std::size_t(w * h * 4));
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            std::uint8_t* p = &px[std::size_t((y * w + x) * 4)];
            // Odd squares are orange and even ones teal: at x = 0, y = 8 the sum is 0 + 1, so
            // orange; at x = 8, y = 8 it is 2, so teal. The band covers the first 4 pixel rows and
            // wins over both.
            const bool odd = ((x / 8) + (y / 8)) % 2;
            const bool band = y < 4;
            p[0] = band ? 255 : (odd ? 230 : 20);
            p[1] = band ? 255 : (odd ? 120 : 160);
            p[2] = band ? 255 : (odd ? 30 : 170);
            p[3] = 255;
        }
    }
    auto t = std::make_shared<Texture>();
    t->setPixels(w, h, px.data());
    t->colorSpace = ColorSpace::Srgb;
    t->wrapS = Wrap::Repeat;
    return t;
}

// Soft round spot, white, alpha falling to 0 at the edge.
TexturePtr glowTexture()
{
    const int n = 64;
    std::vector<std::uint8_t> px(std::size_t(n * n * 4));
    for (int y = 0; y < n; ++y) {
        for (int x = 0; x < n; ++x) {
            // Maps pixel centres to -1..1, so the spot is symmetric: x = 0 gives about -0.984 and
            // x = 63 about 0.984, with the middle falling between pixels 31 and 32.
            const float dx = (float(x) + 0.5f) / float(n) * 2.0f - 1.0f;
            const float dy = (float(y) + 0.5f) / float(n) * 2.0f - 1.0f;
            // The clamp has to come before the squaring below. In a corner the distance is about
            // 1.39, so the unclamped value is -0.39, and its square would give an alpha of 39
            // where the spot must be fully clear.
            const float a = std::clamp(1.0f - std::sqrt(dx * dx + dy * dy), 0.0f, 1.0f);
            std::uint8_t* p = &px[std::size_t((y * n + x) * 4)];
            // The colour stays white even where alpha is 0, so filtering brings no dark fringe
            // into the edge and the tint comes from the sprite material.
            p[0] = p[1] = p[2] = 255;
            // Squaring makes the falloff steeper near the middle and gentler at the rim: halfway
            // out, 0.5 becomes 0.25 and is stored as 63.
            p[3] = std::uint8_t(a * a * 255.0f);
        }
    }
    auto t = std::make_shared<Texture>();
    t->setPixels(n, n, px.data());
    t->colorSpace = ColorSpace::Srgb;
    return t;
}

// A floor lit by a shadow-casting lamp above a ball and a box that cast shadows on it.
struct ShadowStage
{
    // These are the same objects that were added to the scene, so a change made through them shows
    // in the next render.
    std::shared_ptr<Mesh> ball;
    std::shared_ptr<Mesh> box;
    std::shared_ptr<PointLight> lamp;
};

// Adds to whatever the scene already holds. The shadow roles differ on purpose for the tests: the
// floor receives but does not cast, the ball casts but does not receive, and the box does both.
ShadowStage addShadowStage(Scene& scene)
{
    auto floorMat = std::make_shared<StandardMaterial>();
    floorMat->color = Color::fromHex(0x8899AA);
    floorMat->roughness = 0.95f;
    auto floor = std::make_shared<Mesh>(makePlane(10, 10), floorMat);
    // The plane is built upright, facing +z, as the panes in the other tests use it. A quarter
    // turn back about x lays it flat at y = 0, facing up to the lamp.
    floor->setRotationFromEuler({-glm::half_pi<float>(), 0, 0});
    floor->receiveShadow = true;
    scene.add(floor);
    auto ballMat = std::make_shared<StandardMaterial>();
    ballMat->color = Color::fromHex(0xC084FC);
    ballMat->roughness = 0.4f;
    ballMat->metalness = 0.2f;
    auto ball = std::make_shared<Mesh>(makeSphere(0.8f, 32, 32), ballMat);
    // With radius 0.8 the ball's lowest point is at y = 0.2, so it floats clear of the floor,
    // while the box, 1.6 high and centred at 0.8, stands right on it.
    ball->position = {0.5f, 1.0f, 0.0f};
    ball->castShadow = true;
    scene.add(ball);
    auto box = std::make_shared<Mesh>(makeBox(0.8f, 1.6f, 0.8f), ballMat);
    box->position = {-1.8f, 0.8f, -0.5f};
    box->castShadow = true;
    box->receiveShadow = true;
    scene.add(box);
    auto lamp = std::make_shared<PointLight>(Color(1, 1, 1), 6.0f, 20.0f, 1.0f);
    lamp->position = {1.5f, 4.0f, 0.5f};
    lamp->castShadow = true;
    scene.add(lamp);
    scene.add(std::make_shared<AmbientLight>(Color::fromHex(0x1A2D50), 1.2f));
    return {ball, box, lamp};
}

// GoogleTest builds a new fixture for each test, so scene, camera and renderer settings changed by
// one test do not reach the next.
struct RenderFixture : ::testing::Test
{
    void SetUp() override
    {
        // GL calls act on the current context, so this has to come before the renderer is built.
        sharedContext().makeCurrent();
        renderer = std::make_unique<GlRenderer>(4);
        renderer->settings.clearColor = Color::fromHex(0x04060F);
        renderer->settings.exposure = 1.25f;
        camera.position = {0, 0, 6};
        camera.lookAt({0, 0, 0});
    }
    // Destroys the renderer while the scene is still alive. Left to the destructor, members would
    // go in reverse order of declaration and the scene would be released first.
    void TearDown() override { renderer.reset(); }

    std::unique_ptr<GlRenderer> renderer;
    std::shared_ptr<Scene> scene = std::make_shared<Scene>();
    // With a 55 degree view and the default distance of 6, the plane z = 0 shows about 3.1 units
    // to each side of the centre (6 * tan 27.5). Keep this in mind when placing objects.
    PerspectiveCamera camera{55.0f, 1.0f, 0.1f, 100.0f};
};

} // namespace

TEST_F(RenderFixture, LitTexturedSphereUnderAmbientAndDecayingPointLight)
{
    auto mat = std::make_shared<StandardMaterial>();
    mat->map = checkerTexture();
    mat->roughness = 0.45f;
    auto sphere = std::make_shared<Mesh>(makeSphere(1.6f, 52, 52), mat);
    sphere->setRotationFromEuler({0.3f, 0.6f, 0.0f});
    scene->add(sphere);
    auto volcanic = std::make_shared<StandardMaterial>();
    volcanic->color = Color::fromHex(0x553322);
    volcanic->emissive = Color::fromHex(0x250800);
    volcanic->emissiveIntensity = 0.9f;
    volcanic->roughness = 0.78f;
    auto small = std::make_shared<Mesh>(makeSphere(0.5f, 24, 24), volcanic);
    // About 2.4 from the centre of the large sphere, more than the 2.1 of both radii together, so
    // the two do not touch. It sits on the side away from the star, where the emissive term and
    // the ambient light matter more.
    small->position = {1.9f, -1.4f, 0.5f};
    scene->add(small);
    scene->add(std::make_shared<AmbientLight>(Color::fromHex(0x1A2D50), 1.2f));
    auto star = std::make_shared<PointLight>(Color::fromHex(0xFFE8C0), 4.0f, 25.0f, 1.8f);
    star->position = {-4, 3, 4};
    scene->add(star);
    EXPECT_TRUE(matchesGolden("lit_textured_sphere", renderToImage(*renderer, *scene, camera)));
}

TEST_F(RenderFixture, AdditiveHaloAndSprites)
{
    const Color starColor = Color::fromHex(0xFFC36B);
    auto core = std::make_shared<StandardMaterial>();
    core->color = starColor;
    core->emissive = starColor;
    core->emissiveIntensity = 2.8f;
    core->roughness = 0.9f;
    scene->add(std::make_shared<Mesh>(makeSphere(1.0f, 32, 32), core));
    auto halo = std::make_shared<BasicMaterial>();
    halo->color = starColor;
    halo->opacity = 0.12f;
    // Drawing the inner faces leaves just the far half of the shell, which lies behind the core.
    // The core hides its middle, and the glow remains as a ring around it.
    halo->side = Side::Back;
    // The shell must leave no depth behind, or it could cut away sprites at z = -1 that are drawn
    // after it.
    halo->depthWrite = false;
    halo->blending = Blending::Additive; // not flagged transparent: still blends additively
    scene->add(std::make_shared<Mesh>(makeSphere(1.35f, 32, 32), halo));

    const TexturePtr glow = glowTexture();
    const Color tints[] = {Color::fromHex(0x3C64DC), Color::fromHex(0xB432DC), Color::fromHex(0x1EA0C8)};
    for (int i = 0; i < 3; ++i) {
        auto m = std::make_shared<SpriteMaterial>();
        m->map = glow;
        m->color = tints[i];
        m->blending = Blending::Additive;
        m->depthWrite = false;
        auto s = std::make_shared<Sprite>(m);
        // Centres are 1.6 apart and each sprite is 2.4 wide, so neighbours overlap by 0.8 and the
        // additive sum shows there. At z = -1 they are behind the core, which covers part of the
        // middle one.
        s->position = {-1.6f + 1.6f * float(i), 1.4f, -1.0f};
        s->scale = {2.4f, 1.6f, 1.0f};
        scene->add(s);
    }
    auto normal = std::make_shared<SpriteMaterial>();
    normal->map = glow;
    normal->color = Color::fromHex(0xF59E0B);
    // The turn shows because the scale below stretches the round spot into an ellipse; with equal
    // width and height it would look the same at any angle.
    normal->rotation = 0.5f;
    auto tilted = std::make_shared<Sprite>(normal);
    tilted->position = {0.0f, -1.7f, 0.5f};
    tilted->scale = {2.0f, 0.8f, 1.0f};
    scene->add(tilted);
    EXPECT_TRUE(matchesGolden("additive_halo_sprites", renderToImage(*renderer, *scene, camera)));
}

TEST_F(RenderFixture, PerPointColoursWithSizeAttenuation)
{
    std::vector<vec3> pts;
    std::vector<Color> colors;
    for (int z = 0; z < 4; ++z) {
        for (int x = 0; x < 6; ++x) {
            // Each row is higher and 4 units farther away, so depth from the camera runs from 6 to
            // 18 and the last row should appear at a third of the first row's size.
            pts.emplace_back(-2.5f + float(x), -1.5f + float(z), -float(z) * 4.0f);
            // Pushed in step with the positions, since both lists are matched by index. Red rises
            // from 0 to 1 along x while blue falls, and green goes from 0.3 to 0.9 over the rows.
            colors.emplace_back(float(x) / 5.0f, 0.3f + 0.2f * float(z), 1.0f - float(x) / 5.0f);
        }
    }
    auto mat = std::make_shared<PointsMaterial>();
    mat->size = 0.3f;
    mat->vertexColors = true;
    mat->transparent = true;
    mat->opacity = 0.9f;
    scene->add(std::make_shared<Points>(makePointSet(pts, colors), mat));
    auto fixed = std::make_shared<PointsMaterial>();
    fixed->size = 3.0f;
    // Without attenuation the size no longer depends on depth, so this 3 is a size on screen and
    // not comparable with the 0.3 above.
    fixed->sizeAttenuation = false;
    auto row = std::make_shared<Points>(makePointSet({{-2, -2.3f, 0}, {0, -2.3f, 0}, {2, -2.3f, 0}}), fixed);
    scene->add(row);
    EXPECT_TRUE(matchesGolden("points_size_attenuation", renderToImage(*renderer, *scene, camera)));
}

TEST_F(RenderFixture, TransparentOrderFollowsRenderOrderThenDepth)
{
    // Three overlapping panes. Red is farthest but has the highest renderOrder
    // and so lands on top; green and blue sort back to front.
    struct Pane
    {
        std::uint32_t hex;
        vec3 at;
        int order;
    };
    // Red is added first, so drawing in insertion order would put it at the bottom and change the
    // image. Neighbours are shifted by 0.6 and 0.4 on 2 x 2 panes, which leaves a wide overlap.
    const Pane panes[] = {{0xFF2020, {-0.6f, 0.4f, -1.0f}, 5},
                          {0x20FF20, {0.0f, 0.0f, 0.0f}, 0},
                          {0x2040FF, {0.6f, -0.4f, 1.0f}, 0}};
    for (const Pane& p : panes) {
        auto m = std::make_shared<BasicMaterial>();
        m->color = Color::fromHex(p.hex);
        m->transparent = true;
        m->opacity = 0.6f;
        m->side = Side::Double;
        // Red is drawn last but lies behind the other two. If they wrote depth, it would fail the
        // depth test in the overlap and could not land on top.
        m->depthWrite = false;
        auto mesh = std::make_shared<Mesh>(makePlane(2.0f, 2.0f), m);
        mesh->position = p.at;
        mesh->renderOrder = p.order;
        scene->add(mesh);
    }
    auto solid = std::make_shared<BasicMaterial>();
    solid->color = Color::fromHex(0x888888);
    auto back = std::make_shared<Mesh>(makeBox(1.0f, 1.0f, 1.0f), solid);
    // This opaque box lies behind the panes and is added after them. It has to be drawn before
    // them all the same: they leave no depth, so a later box would paint over them.
    back->position = {0.0f, 0.0f, -2.5f};
    scene->add(back);
    EXPECT_TRUE(matchesGolden("transparent_render_order", renderToImage(*renderer, *scene, camera)));
}

TEST_F(RenderFixture, AcesExposureRamp)
{
    // Unlit patches of growing linear brightness: the ramp shoulders off
    // smoothly instead of clipping.
    for (int i = 0; i < 8; ++i) {
        auto m = std::make_shared<BasicMaterial>();
        // Doubles from patch to patch: 0.05, 0.1, 0.2 and so on up to 6.4. Red passes 1 at the
        // sixth patch, with 1.6.
        const float v = 0.05f * std::pow(2.0f, float(i));
        m->color = Color(v, v * 0.8f, v * 0.6f);
        auto patch = std::make_shared<Mesh>(makePlane(0.7f, 2.5f), m);
        patch->position = {-2.8f + 0.8f * float(i), 0.9f, 0.0f};
        scene->add(patch);
        auto raw = std::make_shared<BasicMaterial>();
        raw->color = m->color;
        // The lower row repeats the same colours without tone mapping, as a reference for how the
        // upper row is compressed.
        raw->toneMapped = false;
        auto rawPatch = std::make_shared<Mesh>(makePlane(0.7f, 1.2f), raw);
        rawPatch->position = {-2.8f + 0.8f * float(i), -1.2f, 0.0f};
        scene->add(rawPatch);
    }
    EXPECT_TRUE(matchesGolden("aces_exposure", renderToImage(*renderer, *scene, camera)));
}

TEST_F(RenderFixture, LineStripAndGrid)
{
    camera.position = {0, 4, 6};
    camera.lookAt({0, 0, 0});
    auto gridMat = std::make_shared<LineMaterial>();
    gridMat->vertexColors = true;
    gridMat->transparent = true;
    gridMat->opacity = 0.8f;
    // Grid lines are separate pairs of points, hence the segment mode; read as one strip, the end
    // of each line would be joined to the start of the next.
    scene->add(
        std::make_shared<Line>(makeGridLines(6.0f, 12, Color::fromHex(0x38BDF8), Color::fromHex(0x334155)),
                               gridMat, Line::Mode::Segments));
    auto ringMat = std::make_shared<LineMaterial>();
    ringMat->color = Color::fromHex(0xF59E0B);
    auto ring = std::make_shared<Line>(makeCircleLine(2.2f, 128), ringMat);
    ring->position = {0, 0.5f, 0};
    scene->add(ring);
    std::vector<vec3> zig;
    std::vector<Color> zigColors;
    for (int i = 0; i <= 10; ++i) {
        // Eleven points from x = -2.5 to 2.5, with odd ones raised from 1.0 to 1.5. The colour
        // goes from red to green along the strip.
        zig.emplace_back(-2.5f + 0.5f * float(i), 1.0f + ((i % 2) ? 0.5f : 0.0f), 1.0f);
        zigColors.push_back(Color(1.0f - float(i) / 10.0f, float(i) / 10.0f, 0.3f));
    }
    auto zigMat = std::make_shared<LineMaterial>();
    zigMat->vertexColors = true;
    scene->add(std::make_shared<Line>(makeLineStrip(zig, zigColors), zigMat));
    EXPECT_TRUE(matchesGolden("line_strip_grid", renderToImage(*renderer, *scene, camera)));
}

TEST_F(RenderFixture, PointLightCubeShadowOnReceiver)
{
    renderer->settings.shadows = true;
    camera.position = {0, 5, 7};
    camera.lookAt({0, 0, 0});
    addShadowStage(*scene);
    EXPECT_TRUE(matchesGolden("point_light_shadow", renderToImage(*renderer, *scene, camera)));
    // One lamp casts shadows, so a single pass is expected, covering its whole cube.
    EXPECT_EQ(renderer->stats().shadowPasses, 1);
    // Both casters lie below the lamp: only the faces that see them draw them.
    EXPECT_GE(renderer->stats().shadowDraws, 2);
    // Two casters times six cube faces would be 12 draws, so staying below that proves that some
    // faces skipped a caster. The lower bound of 2 asks for each caster to be drawn at least once.
    EXPECT_LT(renderer->stats().shadowDraws, 12);
}

TEST_F(RenderFixture, ShadowCubeIsDrawnAgainOnlyWhenWhatItShowsChanges)
{
    renderer->settings.shadows = true;
    camera.position = {0, 5, 7};
    camera.lookAt({0, 0, 0});
    const ShadowStage stage = addShadowStage(*scene);
    const std::shared_ptr<Mesh>& ball = stage.ball;
    const std::shared_ptr<Mesh>& box = stage.box;
    const std::shared_ptr<PointLight>& lamp = stage.lamp;

    // The baseline for the pixel comparison at the end, taken with a freshly drawn cube.
    const RgbaImage first = renderToImage(*renderer, *scene, camera);
    EXPECT_EQ(renderer->stats().shadowPasses, 1);
    struct Step
    {
        const char* change;
        std::function<void()> apply;
        bool redrawn;
    };
    // The steps build on each other, since nothing is restored in between, so their order matters.
    // The last one checks that the cube is reused again after a run of redraws.
    const Step steps[] = {
        {"nothing", [] {}, false},
        {"the ball spins",
         [&] {
             // A turned sphere keeps its outline, so its shadow stays the same and no redraw is
             // expected. The box, turned further down, does need one.
             ball->rotateOnAxis({0.3f, 1, 0}, 0.7f);
         },
         false},
        {"the camera moves",
         [&] {
             // The cube is seen from the lamp, so the camera has no influence on it.
             camera.position = {1, 5, 6};
         },
         false},
        {"the ball moves", [&] { ball->position.x += 0.3f; }, true},
        {"the ball grows", [&] { ball->scale = vec3(1.2f); }, true},
        {"the box turns",
         [&] {
             box->rotateOnAxis({0, 1, 0}, 0.5f);
         },
         true},
        {"the ball gets a coarser shape", [&] { ball->geometry = makeSphere(0.8f, 12, 12); }, true},
        {"the box hides", [&] { box->visible = false; }, true},
        {"the lamp moves", [&] { lamp->position.y += 0.5f; }, true},
        {"nothing again", [] {}, false},
    };
    for (const Step& step : steps) {
        step.apply();
        renderToImage(*renderer, *scene, camera);
        // The counters cover the latest render alone, which is why each step expects exactly 0 or
        // 1 and no running total. The step's name is printed on failure.
        EXPECT_EQ(renderer->stats().shadowPasses, step.redrawn ? 1 : 0) << step.change;
        EXPECT_EQ(renderer->stats().shadowReuses, step.redrawn ? 0 : 1) << step.change;
    }

    // A kept cube shades as the drawn one did.
    camera.position = {0, 5, 7};
    camera.lookAt({0, 0, 0});
    // Puts back the values from addShadowStage so the view matches the first image. The ball's
    // rotation is left as it is, because it only shifts its facets slightly.
    ball->position = {0.5f, 1.0f, 0.0f};
    ball->scale = vec3(1.0f);
    ball->geometry = makeSphere(0.8f, 32, 32);
    box->visible = true;
    box->quaternion = glm::quat(1, 0, 0, 0);
    lamp->position = {1.5f, 4.0f, 0.5f};
    // This frame redraws the cube for the restored scene, and its image is not needed. The spin
    // that follows leaves the cube valid, so the next frame is shaded from the kept one.
    renderToImage(*renderer, *scene, camera);
    ball->rotateOnAxis({0, 1, 0}, 1.0f);
    const RgbaImage kept = renderToImage(*renderer, *scene, camera);
    // Stops here if the cube was redrawn, as the comparison below would then say nothing about
    // reuse.
    ASSERT_EQ(renderer->stats().shadowReuses, 1);
    // Counts single channel values that differ by more than 8, which lets small shading
    // differences from the turned facets pass. At most about half a percent may differ: for 262144
    // values the count must stay below 1310.
    int differing = 0;
    for (std::size_t i = 0; i < first.pixels.size(); ++i)
        differing += std::abs(int(first.pixels[i]) - int(kept.pixels[i])) > 8;
    EXPECT_LT(differing, int(first.pixels.size() / 200));
}

// Behaviour of the GL backend around a frame: what it leaves to the caller's
// context, the blurred copy, exact colour output, and GPU resource release.
#include "engine/geometry_builders.h"
#include "engine/gl/gl_programs.h"
#include "engine/gl/gl_resources.h"
#include "engine/light.h"
#include "engine/nodes.h"
#include "render_support.h"

#include <cmath>
#include <epoxy/gl.h>
#include <functional>
#include <map>

using namespace velmora::engine;
using namespace velmora::engine::testing;

namespace {

struct FrameFixture : ::testing::Test
{
    void SetUp() override
    {
        sharedContext().makeCurrent();
        renderer = std::make_unique<GlRenderer>(4);
        camera.position = {0, 0, 3};
        camera.lookAt({0, 0, 0});
    }

    // A quad filling the view with one unlit colour.
    std::shared_ptr<Mesh> addBackdrop(Color c, bool toneMapped = true)
    {
        auto m = std::make_shared<BasicMaterial>();
        m->color = c;
        m->toneMapped = toneMapped;
        auto mesh = std::make_shared<Mesh>(makePlane(20, 20), m);
        scene->add(mesh);
        return mesh;
    }

    // An orange lit ball under a point light.
    void addLitBall()
    {
        auto ballMaterial = std::make_shared<StandardMaterial>();
        ballMaterial->color = Color(0.9f, 0.4f, 0.2f);
        scene->add(std::make_shared<Mesh>(makeSphere(0.8f, 24, 16), ballMaterial));
        auto lamp = std::make_shared<PointLight>(Color(1, 1, 1), 3.0f);
        lamp->position = {1, 2, 3};
        scene->add(lamp);
    }

    void expectCallersStateKept();

    std::unique_ptr<GlRenderer> renderer;
    std::shared_ptr<Scene> scene = std::make_shared<Scene>();
    PerspectiveCamera camera{55.0f, 1.0f, 0.1f, 100.0f};
};

// Reference tone curve, exposure then fitted ACES then sRGB, per channel of a grey.
float acesGrey(float v, float exposure)
{
    const float c = v * exposure / 0.6f;
    // Grey stays grey through the fitted matrices (their rows sum to ~1).
    const float a = c * (c + 0.0245786f) - 0.000090537f;
    const float b = c * (0.983729f * c + 0.4329510f) + 0.238081f;
    const float mapped = std::clamp(a / b, 0.0f, 1.0f);
    return linearToSrgb(mapped) * 255.0f;
}

} // namespace

TEST_F(FrameFixture, RestoresTheCallersGlState)
{
    addBackdrop(Color(0.5f, 0.5f, 0.5f));
    auto sprite = std::make_shared<Sprite>(std::make_shared<SpriteMaterial>());
    sprite->material->blending = Blending::Additive;
    scene->add(sprite);
    // Several samples resolve and blit; one draws into the target's own image
    // and copies it with a program. The copy of the blurred frame follows.
    for (const int samples : {4, 1}) {
        SCOPED_TRACE(samples);
        renderer = std::make_unique<GlRenderer>(samples);
        expectCallersStateKept();
    }
}

void FrameFixture::expectCallersStateKept()
{
    OffscreenTarget target(64, 64);
    OffscreenTarget glass(16, 16);
    OffscreenTarget callers(32, 32);
    GLuint vao = 0;
    glGenVertexArrays(1, &vao);
    // Some state a UI toolkit could have set.
    glBindFramebuffer(GL_FRAMEBUFFER, callers.fbo());
    glViewport(3, 4, 20, 21);
    glEnable(GL_BLEND);
    glBlendFunc(GL_ONE, GL_ONE_MINUS_SRC_ALPHA);
    glDisable(GL_DEPTH_TEST);
    glEnable(GL_SCISSOR_TEST);
    glScissor(1, 2, 5, 6);
    glBindVertexArray(vao);
    GLuint sampler = 0;
    glGenSamplers(1, &sampler);
    glBindSampler(0, sampler);
    glActiveTexture(GL_TEXTURE2);
    glBindTexture(GL_TEXTURE_2D, callers.texture());

    renderer->blurEnabled = true;
    renderer->settings.shadows = true;
    {
        GlFrame frame(*renderer, target.fbo(), 64, 64);
        renderer->render(*scene, camera);
    }
    EXPECT_TRUE(renderer->copyBlur(glass.fbo(), true));

    GLint value = 0;
    glGetIntegerv(GL_DRAW_FRAMEBUFFER_BINDING, &value);
    EXPECT_EQ(GLuint(value), callers.fbo());
    GLint viewport[4];
    glGetIntegerv(GL_VIEWPORT, viewport);
    EXPECT_EQ(viewport[0], 3);
    EXPECT_EQ(viewport[3], 21);
    EXPECT_TRUE(glIsEnabled(GL_BLEND));
    glGetIntegerv(GL_BLEND_SRC_RGB, &value);
    EXPECT_EQ(value, GL_ONE);
    EXPECT_FALSE(glIsEnabled(GL_DEPTH_TEST));
    EXPECT_TRUE(glIsEnabled(GL_SCISSOR_TEST));
    glGetIntegerv(GL_VERTEX_ARRAY_BINDING, &value);
    EXPECT_EQ(GLuint(value), vao);
    glGetIntegerv(GL_ACTIVE_TEXTURE, &value);
    EXPECT_EQ(value, GL_TEXTURE2);
    glGetIntegerv(GL_TEXTURE_BINDING_2D, &value);
    EXPECT_EQ(GLuint(value), callers.texture());
    glGetIntegerv(GL_CURRENT_PROGRAM, &value);
    EXPECT_EQ(value, 0);
    glActiveTexture(GL_TEXTURE0);
    glGetIntegerv(GL_SAMPLER_BINDING, &value);
    EXPECT_EQ(GLuint(value), sampler);
    glBindSampler(0, 0);
    glDeleteSamplers(1, &sampler);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));

    glDisable(GL_SCISSOR_TEST);
    glDisable(GL_BLEND);
    glBindVertexArray(0);
    glDeleteVertexArrays(1, &vao);
}

TEST_F(FrameFixture, ExposureAcesAndSrgbOutputMatchTheReferenceCurve)
{
    const float greys[] = {0.02f, 0.18f, 0.5f, 1.0f, 4.0f};
    for (float exposure : {1.0f, 1.25f}) {
        for (float g : greys) {
            scene->clear();
            addBackdrop(Color(g, g, g));
            renderer->settings.exposure = exposure;
            const RgbaImage img = renderToImage(*renderer, *scene, camera, 16, 16);
            EXPECT_NEAR(pixelAt(img, 8, 8)[1], acesGrey(g, exposure), 2.0)
                << g << " at exposure " << exposure;
        }
    }
    // Without tone mapping the linear colour is only encoded as sRGB.
    scene->clear();
    addBackdrop(Color::fromHex(0x336699), false);
    const RgbaImage raw = renderToImage(*renderer, *scene, camera, 16, 16);
    EXPECT_NEAR(pixelAt(raw, 8, 8)[0], 0x33, 1);
    EXPECT_NEAR(pixelAt(raw, 8, 8)[2], 0x99, 1);
}

TEST_F(FrameFixture, ClearColourIsWrittenAsGiven)
{
    renderer->settings.clearColor = Color::fromHex(0x04060F);
    const RgbaImage img = renderToImage(*renderer, *scene, camera, 8, 8);
    EXPECT_NEAR(pixelAt(img, 4, 4)[0], 0x04, 1);
    EXPECT_NEAR(pixelAt(img, 4, 4)[1], 0x06, 1);
    EXPECT_NEAR(pixelAt(img, 4, 4)[2], 0x0F, 1);
    EXPECT_EQ(pixelAt(img, 4, 4)[3], 255);
}

TEST_F(FrameFixture, PointLightFadesWithRangeAndDecay)
{
    // A white plane lit head-on by a point light at distance 2; its brightness
    // with range r and decay k follows (1 − 2/r)^k.
    struct Case
    {
        float range;
        float decay;
        float expectedFactor;
    };
    const Case cases[] = {{0.0f, 2.0f, 1.0f}, {4.0f, 1.0f, 0.5f}, {4.0f, 2.0f, 0.25f}, {1.5f, 1.0f, 0.0f}};
    for (const Case& c : cases) {
        scene->clear();
        auto m = std::make_shared<StandardMaterial>();
        m->roughness = 1.0f;
        scene->add(std::make_shared<Mesh>(makePlane(20, 20), m));
        auto light = std::make_shared<PointLight>(Color(1, 1, 1), 0.4f, c.range, c.decay);
        light->position = {0, 0, 2};
        scene->add(light);
        renderer->settings.toneMapping = false;
        const RgbaImage img = renderToImage(*renderer, *scene, camera, 16, 16);
        // Diffuse 0.4 × factor plus a little GGX specular for this rough surface.
        const float value = float(pixelAt(img, 8, 8)[0]) / 255.0f;
        const float linear = srgbToLinear(value);
        EXPECT_NEAR(linear / 0.4f, c.expectedFactor, 0.06f + 0.1f * c.expectedFactor)
            << c.range << "/" << c.decay;
    }
}

TEST_F(FrameFixture, BlurredCopyIsSmallerAndSmooth)
{
    // Left half white, right half black: the blurred copy ramps across the edge.
    auto left = addBackdrop(Color(1, 1, 1), false);
    left->position = {-10.0f, 0, 0};
    // Resolved and blitted; drawn in the target's image and copied by a
    // program; drawn in the corner of a wider image, which is blitted too.
    const struct
    {
        int samples;
        int targetWidth;
    } cases[] = {{4, 128}, {1, 128}, {1, 256}};
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.samples << " samples, target " << c.targetWidth);
        renderer = std::make_unique<GlRenderer>(c.samples);
        renderer->blurEnabled = true;
        renderer->blurDownsample = 4;
        OffscreenTarget target(c.targetWidth, 64);
        {
            GlFrame frame(*renderer, target.fbo(), 128, 64);
            renderer->render(*scene, camera);
        }
        ASSERT_NE(renderer->blurTexture(), 0u);
        EXPECT_EQ(renderer->blurWidth(), 32);
        EXPECT_EQ(renderer->blurHeight(), 16);
        const std::string px = readTexturePixels(renderer->blurTexture(), 32, 16);
        auto red = [&px](int x) { return int(std::uint8_t(px[std::size_t((8 * 32 + x) * 4)])); };
        EXPECT_GT(red(2), 240);
        EXPECT_LT(red(29), 15);
        EXPECT_GT(red(15), 20); // the edge is spread over several texels
        EXPECT_LT(red(16), 235);
        for (int x = 1; x < 32; ++x)
            EXPECT_LE(red(x), red(x - 1) + 1); // monotonic ramp
    }
}

TEST_F(FrameFixture, CopiesTheBlurredFrameUprightOrUpsideDown)
{
    // Top half white, bottom half black.
    auto top = addBackdrop(Color(1, 1, 1), false);
    top->position = {0, 10.0f, 0};
    renderer = std::make_unique<GlRenderer>(1);
    renderer->blurEnabled = true;
    renderer->blurDownsample = 4;
    OffscreenTarget copy(32, 16);
    EXPECT_FALSE(renderer->copyBlur(copy.fbo(), true)); // nothing blurred yet
    OffscreenTarget target(128, 64);
    {
        GlFrame frame(*renderer, target.fbo(), 128, 64);
        renderer->render(*scene, camera);
        EXPECT_FALSE(renderer->copyBlur(copy.fbo(), true)); // not inside a frame
    }
    const std::string blurred = readTexturePixels(renderer->blurTexture(), 32, 16);
    const std::size_t row = 32 * 4;
    ASSERT_GT(std::uint8_t(blurred[row * 1]), 240);  // near the top: white
    ASSERT_LT(std::uint8_t(blurred[row * 14]), 15); // near the bottom: black
    for (const bool upsideDown : {false, true}) {
        SCOPED_TRACE(upsideDown);
        ASSERT_TRUE(renderer->copyBlur(copy.fbo(), upsideDown));
        const std::string copied = copy.readPixels();
        for (std::size_t y = 0; y < 16; ++y) {
            const std::size_t from = upsideDown ? 15 - y : y;
            EXPECT_EQ(copied.substr(row * y, row), blurred.substr(row * from, row)) << "row " << y;
        }
    }
}

TEST_F(FrameFixture, GpuObjectsAreReleasedWithTheirOwners)
{
    auto m = std::make_shared<BasicMaterial>();
    m->map = std::make_shared<Texture>();
    const std::uint8_t texel[4] = {255, 0, 0, 255};
    m->map->setPixels(1, 1, texel);
    auto mesh = std::make_shared<Mesh>(makeBox(1, 1, 1), m);
    scene->add(mesh);

    EXPECT_EQ(mesh->geometry->gpu, nullptr);
    renderer->prepare(*scene); // upload ahead of the first frame
    ASSERT_NE(mesh->geometry->gpu, nullptr);
    ASSERT_NE(m->map->gpu, nullptr);
    renderToImage(*renderer, *scene, camera, 8, 8);
    const auto* glGeo = dynamic_cast<const gl::GlGeometry*>(mesh->geometry->gpu.get());
    const auto* glTex = dynamic_cast<const gl::GlTexture*>(m->map->gpu.get());
    ASSERT_NE(glGeo, nullptr);
    ASSERT_NE(glTex, nullptr);
    const GLuint buffer = glGeo->buffers[0];
    const GLuint texture = glTex->name;
    EXPECT_TRUE(glIsBuffer(buffer));
    EXPECT_TRUE(glIsTexture(texture));

    // Dropping the scene drops the geometry and texture; the names go at the next frame.
    scene->clear();
    mesh.reset();
    m.reset();
    renderToImage(*renderer, *scene, camera, 8, 8);
    EXPECT_FALSE(glIsBuffer(buffer));
    EXPECT_FALSE(glIsTexture(texture));

    // Objects still alive when the renderer goes are deleted with it.
    auto survivor = makeSphere(1, 8, 8);
    scene->add(std::make_shared<Mesh>(survivor, std::make_shared<BasicMaterial>()));
    renderToImage(*renderer, *scene, camera, 8, 8);
    const GLuint survivorBuffer = dynamic_cast<const gl::GlGeometry*>(survivor->gpu.get())->buffers[0];
    renderer.reset();
    EXPECT_FALSE(glIsBuffer(survivorBuffer));
    survivor->gpu.reset(); // harmless after the renderer is gone
}

TEST_F(FrameFixture, BackdropPassThenMainPassOverIt)
{
    // The frame of the star map: the backdrop scene with its own camera, a
    // depth-only clear, then the main scene without clearing colour.
    auto backdrop = std::make_shared<Scene>();
    auto far = std::make_shared<BasicMaterial>();
    far->color = Color(1, 0, 0);
    far->toneMapped = false;
    auto wall = std::make_shared<Mesh>(makePlane(200, 200), far);
    wall->position = {0, 0, -0.5f}; // nearer than the box will be, in depth terms
    backdrop->add(wall);
    PerspectiveCamera backdropCamera(55.0f, 1.0f, 0.1f, 100.0f);

    auto near = std::make_shared<BasicMaterial>();
    near->color = Color(0, 0, 1);
    near->toneMapped = false;
    auto box = std::make_shared<Mesh>(makeBox(0.5f, 0.5f, 0.5f), near);
    scene->add(box);

    OffscreenTarget target(32, 32);
    {
        GlFrame frame(*renderer, target.fbo(), 32, 32);
        renderer->settings.autoClear = true;
        renderer->render(*backdrop, backdropCamera);
        renderer->clear(false, true);
        renderer->settings.autoClear = false;
        renderer->render(*scene, camera);
    }
    const std::string px = target.readPixels();
    auto at = [&px](int x, int y, int c) { return int(std::uint8_t(px[std::size_t((y * 32 + x) * 4 + c)])); };
    EXPECT_GT(at(16, 16, 2), 240); // the box in front, although the wall was drawn nearer in its own pass
    EXPECT_LT(at(16, 16, 0), 10);
    EXPECT_GT(at(1, 1, 0), 240); // the backdrop around it survived
}

TEST_F(FrameFixture, ImageTopLandsAtTheTopOfBuiltGeometry)
{
    // Top half of the image white, bottom half black, on a sphere and a plane
    // seen from the front: the white must be above the centre.
    std::vector<std::uint8_t> px(8 * 8 * 4, 0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 8; ++x)
            for (int c = 0; c < 4; ++c)
                px[std::size_t((y * 8 + x) * 4 + c)] = 255;
    for (int y = 4; y < 8; ++y)
        for (int x = 0; x < 8; ++x)
            px[std::size_t((y * 8 + x) * 4 + 3)] = 255;
    auto tex = std::make_shared<Texture>();
    tex->setPixels(8, 8, px.data());
    tex->generateMipmaps = false;
    for (int shape = 0; shape < 2; ++shape) {
        scene->clear();
        auto m = std::make_shared<BasicMaterial>();
        m->map = tex;
        m->toneMapped = false;
        scene->add(std::make_shared<Mesh>(shape == 0 ? makeSphere(1.0f, 32, 16) : makePlane(2.0f, 2.0f), m));
        const RgbaImage img = renderToImage(*renderer, *scene, camera, 32, 32);
        EXPECT_GT(pixelAt(img, 16, 12)[0], 200) << "shape " << shape;
        EXPECT_LT(pixelAt(img, 16, 20)[0], 50) << "shape " << shape;
    }
}

TEST_F(FrameFixture, TextureShowsItsImageOnceItArrivesAndFollowsRepaints)
{
    // A planet texture starts empty (the image is still loading): the material
    // colour shows. Then the image arrives, then the client repaints it.
    auto tex = std::make_shared<Texture>();
    tex->colorSpace = ColorSpace::Srgb;
    auto m = std::make_shared<BasicMaterial>();
    m->color = Color(0.5f, 0.5f, 0.5f);
    m->map = tex;
    m->toneMapped = false;
    scene->add(std::make_shared<Mesh>(makePlane(20, 20), m));
    const RgbaImage first = renderToImage(*renderer, *scene, camera, 8, 8);
    EXPECT_NEAR(pixelAt(first, 4, 4)[0], 188, 2); // linear 0.5 encoded as sRGB
    EXPECT_NEAR(pixelAt(first, 4, 4)[1], 188, 2);

    const std::uint8_t green[4] = {0, 255, 0, 255};
    tex->setPixels(1, 1, green);
    const RgbaImage second = renderToImage(*renderer, *scene, camera, 8, 8);
    EXPECT_LT(pixelAt(second, 4, 4)[0], 5);
    EXPECT_NEAR(pixelAt(second, 4, 4)[1], 188, 2);

    // A repaint of a 2D canvas (premultiplied BGRA): half-transparent blue.
    const std::uint8_t canvas[4] = {128, 0, 0, 128};
    tex->setPixels(1, 1, canvas, PixelLayout::Bgra8Premultiplied);
    const RgbaImage third = renderToImage(*renderer, *scene, camera, 8, 8);
    EXPECT_NEAR(pixelAt(third, 4, 4)[2], 188, 2);
    EXPECT_LT(pixelAt(third, 4, 4)[1], 5);
}

TEST_F(FrameFixture, BlurredCopyRaisesSaturationWhenAsked)
{
    addBackdrop(Color::fromHex(0x806040), false);
    renderer->blurEnabled = true;
    OffscreenTarget target(64, 64);
    auto spread = [&](float saturation) {
        renderer->blurSaturation = saturation;
        {
            GlFrame frame(*renderer, target.fbo(), 64, 64);
            renderer->render(*scene, camera);
        }
        const std::string px = readTexturePixels(renderer->blurTexture(), 16, 16);
        const int r = std::uint8_t(px[(8 * 16 + 8) * 4]), b = std::uint8_t(px[(8 * 16 + 8) * 4 + 2]);
        return r - b;
    };
    const int plain = spread(1.0f);
    EXPECT_NEAR(plain, 0x80 - 0x40, 3);
    EXPECT_GT(spread(1.4f), plain + 15);
}

TEST(CompatibilityContext, TexturedPointsAndStateRestoreWork)
{
    // Toolkits may hand over a compatibility-profile context.
    HeadlessContext compat(true);
    GLint mask = 0;
    glGetIntegerv(GL_CONTEXT_PROFILE_MASK, &mask);
    ASSERT_TRUE(mask & GL_CONTEXT_COMPATIBILITY_PROFILE_BIT);
    {
        GlRenderer renderer(4);
        auto scene = std::make_shared<Scene>();
        auto tex = std::make_shared<Texture>();
        const std::uint8_t texels[] = {255, 0, 0, 255, 0, 0, 255, 255}; // red left, blue right
        tex->setPixels(2, 1, texels);
        tex->generateMipmaps = false;
        tex->linearFilter = false;
        auto m = std::make_shared<PointsMaterial>();
        m->map = tex;
        m->size = 16.0f;
        m->sizeAttenuation = false;
        m->toneMapped = false;
        scene->add(std::make_shared<Points>(makePointSet({{0, 0, 0}}), m));
        PerspectiveCamera camera(55.0f, 1.0f, 0.1f, 100.0f);
        camera.position = {0, 0, 3};
        const RgbaImage img = renderToImage(renderer, *scene, camera, 32, 32);
        EXPECT_GT(pixelAt(img, 12, 16)[0], 200); // left half of the point: red
        EXPECT_GT(pixelAt(img, 19, 16)[2], 200); // right half: blue
        EXPECT_FALSE(glIsEnabled(GL_POINT_SPRITE));
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
    sharedContext().makeCurrent();
}

TEST_F(FrameFixture, OneSampleDrawsHardEdgesWhereFourSmoothThem)
{
    // A white ball on black: multisampling leaves grey pixels along its rim.
    renderer->settings.clearColor = Color(0, 0, 0);
    renderer->settings.toneMapping = false;
    auto white = std::make_shared<BasicMaterial>();
    white->color = Color(1, 1, 1);
    scene->add(std::make_shared<Mesh>(makeSphere(0.9f, 48, 24), white));
    auto rimShades = [this](GlRenderer& r) {
        const RgbaImage img = renderToImage(r, *scene, camera, 64, 64);
        int between = 0;
        for (int y = 0; y < 64; ++y)
            for (int x = 0; x < 64; ++x)
                between += pixelAt(img, x, y)[1] > 8 && pixelAt(img, x, y)[1] < 247;
        return between;
    };
    GlRenderer single(1);
    single.settings = renderer->settings;
    EXPECT_EQ(single.samples(), 1);
    EXPECT_EQ(rimShades(single), 0);
    EXPECT_GT(rimShades(*renderer), 20);
}

TEST_F(FrameFixture, WarmedUpRendererDrawsTheSameFrameAndKeepsItsSettings)
{
    renderer->settings.exposure = 0.8f;
    renderer->settings.shadows = false;
    addBackdrop(Color(0.3f, 0.5f, 0.7f));
    addLitBall();
    const RgbaImage fresh = renderToImage(*renderer, *scene, camera, 64, 64);

    GlRenderer warmed(renderer->samples());
    warmed.settings = renderer->settings;
    warmed.warmUp();
    EXPECT_FLOAT_EQ(warmed.settings.exposure, 0.8f);
    EXPECT_FALSE(warmed.settings.shadows);
    const RgbaImage after = renderToImage(warmed, *scene, camera, 64, 64);
    EXPECT_EQ(after.pixels, fresh.pixels);
}

// Programs kept between runs: a renderer that finds its programs stored
// compiles none and draws the same frame; a stored program the driver refuses
// is compiled afresh and stored again.
TEST_F(FrameFixture, StoredProgramsDrawTheSameFrameWithoutACompile)
{
    addBackdrop(Color(0.2f, 0.3f, 0.4f));
    addLitBall();
    renderer->blurEnabled = true;

    std::map<std::string, gl::ProgramBinary, std::less<>> kept;
    int loads = 0, saves = 0;
    auto storeOver = [&](std::map<std::string, gl::ProgramBinary, std::less<>>& programs) {
        gl::ProgramBinaryStore store;
        store.load = [&](std::string_view identity) -> std::optional<gl::ProgramBinary> {
            ++loads;
            const auto it = programs.find(identity);
            return it == programs.end() ? std::nullopt : std::optional(it->second);
        };
        store.save = [&](std::string_view identity, const gl::ProgramBinary& binary) {
            ++saves;
            programs[std::string(identity)] = binary;
        };
        return store;
    };
    auto rendererOver = [&](std::map<std::string, gl::ProgramBinary, std::less<>>& programs) {
        auto r = std::make_unique<GlRenderer>(renderer->samples());
        r->blurEnabled = true;
        r->setProgramBinaryStore(storeOver(programs));
        return r;
    };

    const RgbaImage compiled = renderToImage(*renderer, *scene, camera, 64, 64);
    {
        auto first = rendererOver(kept);
        EXPECT_EQ(renderToImage(*first, *scene, camera, 64, 64).pixels, compiled.pixels);
        if (saves == 0)
            GTEST_SKIP() << "this context hands out no program binaries";
        EXPECT_EQ(std::size_t(saves), first->compiledPrograms());
        EXPECT_EQ(kept.size(), first->compiledPrograms());
    }
    {
        loads = saves = 0;
        auto again = rendererOver(kept);
        EXPECT_EQ(renderToImage(*again, *scene, camera, 64, 64).pixels, compiled.pixels);
        EXPECT_EQ(std::size_t(loads), kept.size());
        EXPECT_EQ(saves, 0) << "a stored program was compiled again";
    }

    const std::vector<std::pair<const char*, std::function<void(gl::ProgramBinary&)>>> damages = {
        {"bytes changed", [](gl::ProgramBinary& b) {
             for (std::size_t i = b.bytes.size() / 3; i < b.bytes.size(); i += 7)
                 b.bytes[i] ^= 0x5a;
         }},
        {"cut short", [](gl::ProgramBinary& b) { b.bytes.resize(b.bytes.size() / 2); }},
        {"empty", [](gl::ProgramBinary& b) { b.bytes.clear(); }},
        {"unknown format", [](gl::ProgramBinary& b) { b.format += 0x1000; }},
    };
    for (const auto& [name, damage] : damages) {
        SCOPED_TRACE(name);
        auto damaged = kept;
        for (auto& [identity, binary] : damaged)
            damage(binary);
        loads = saves = 0;
        auto r = rendererOver(damaged);
        EXPECT_EQ(renderToImage(*r, *scene, camera, 64, 64).pixels, compiled.pixels);
        EXPECT_EQ(std::size_t(saves), kept.size()) << "each refused program is compiled and stored again";
        EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
    }
}

// Two views of different sizes share one renderer (the map and the
// calibration bench): each frame shows its own scene at its own size, never
// what a larger frame left in the renderer's buffer.
TEST_F(FrameFixture, ViewsOfSeveralSizesShareOneRenderer)
{
    addBackdrop(Color(1.0f, 0.0f, 0.0f), false);
    Scene empty;
    renderer->settings.clearColor = Color::fromHex(0x0000FF);
    renderer->settings.toneMapping = false;
    // Resolved from the renderer's own buffer, and drawn straight into the target.
    for (const int samples : {4, 1}) {
        GlRenderer shared(samples);
        shared.settings = renderer->settings;
        for (int round = 0; round < 2; ++round) {
            const RgbaImage large = renderToImage(shared, *scene, camera, 96, 64);
            EXPECT_EQ(pixelAt(large, 90, 60)[0], 255) << samples << " samples, round " << round;
            // A smaller frame of an empty scene: its clear colour everywhere.
            const RgbaImage small = renderToImage(shared, empty, camera, 40, 24);
            for (const auto& [x, y] :
                 {std::pair{0, 0}, std::pair{39, 23}, std::pair{39, 0}, std::pair{0, 23}}) {
                EXPECT_EQ(pixelAt(small, x, y)[0], 0) << samples << " samples, at " << x << ", " << y;
                EXPECT_EQ(pixelAt(small, x, y)[2], 255) << samples << " samples, at " << x << ", " << y;
            }
        }
    }
}

// A frame smaller than its target changes only its own lower left corner of
// the target, whether resolved into it or drawn straight into it.
TEST_F(FrameFixture, FrameChangesOnlyItsCornerOfALargerTarget)
{
    addBackdrop(Color(1.0f, 0.0f, 0.0f), false);
    renderer->settings.toneMapping = false;
    for (const int samples : {4, 1}) {
        GlRenderer drawing(samples);
        drawing.settings = renderer->settings;
        // A larger view drawn first: the renderer's buffers are larger than the frame.
        renderToImage(drawing, *scene, camera, 96, 64);
        OffscreenTarget target(96, 64);
        glBindFramebuffer(GL_FRAMEBUFFER, target.fbo());
        glClearColor(0.0f, 1.0f, 0.0f, 1.0f);
        glClear(GL_COLOR_BUFFER_BIT);
        glBindFramebuffer(GL_FRAMEBUFFER, 0);
        {
            GlFrame frame(drawing, target.fbo(), 40, 24);
            drawing.render(*scene, camera);
        }
        const std::string bytes = target.readPixels(); // top row first
        RgbaImage image;
        image.width = 96;
        image.height = 64;
        image.pixels.assign(bytes.begin(), bytes.end());
        const struct
        {
            int x, y;
            bool red; // inside the frame, else the target's own green
        } cases[] = {{0, 63, true}, {39, 40, true}, {40, 63, false}, {39, 39, false}, {95, 0, false}};
        for (const auto& c : cases) {
            const std::uint8_t* px = pixelAt(image, c.x, c.y);
            EXPECT_EQ(px[0], c.red ? 255 : 0) << samples << " samples, at " << c.x << ", " << c.y;
            EXPECT_EQ(px[1], c.red ? 0 : 255) << samples << " samples, at " << c.x << ", " << c.y;
        }
    }
}

// Smaller mipmap levels made on the CPU (software rasterizers): colour is
// averaged as light, alpha as is, and an odd last row or column folds into
// the level's last texel.
TEST(MipmapLevels, HalvedImagesAverageTheTexelsTheyCover)
{
    using Pixels = std::vector<std::uint8_t>;
    const struct
    {
        const char* name;
        Pixels source;
        int width, height;
        bool srgb;
        Pixels expected;
    } cases[] = {
        {"sRGB black and white: half the light, not half the code",
         {0, 0, 0, 255, 255, 255, 255, 255}, 2, 1, true, {188, 188, 188, 255}},
        {"linear data: the plain mean", {0, 0, 0, 255, 255, 255, 255, 255}, 2, 1, false, {128, 128, 128, 255}},
        {"alpha of an sRGB image: the plain mean", {255, 0, 0, 0, 255, 0, 0, 255}, 2, 1, true, {255, 0, 0, 128}},
        {"odd width: three texels into one", {0, 0, 0, 0, 0, 0, 0, 0, 255, 255, 255, 255}, 3, 1, false, {85, 85, 85, 85}},
        {"one column: two rows into one", {10, 20, 30, 40, 30, 40, 50, 60}, 1, 2, false, {20, 30, 40, 50}},
        {"a single texel stays", {7, 8, 9, 10}, 1, 1, true, {7, 8, 9, 10}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(gl::halveImage(c.source.data(), c.width, c.height, c.srgb), c.expected) << c.name;
    }
    // A 5 × 3 image halves to 2 × 1: the last column of the level takes three.
    Pixels wide(5 * 3 * 4, 0);
    for (int y = 0; y < 3; ++y)
        wide[(std::size_t(y) * 5 + 4) * 4] = 255; // red in the last column only
    const Pixels level = gl::halveImage(wide.data(), 5, 3, false);
    ASSERT_EQ(level.size(), 2u * 1u * 4u);
    EXPECT_EQ(level[0], 0);
    EXPECT_EQ(level[4], 85); // 3 of 9 texels red
}

/*
 * Builds the same scene graph on each call, because its random values come from one generator with
 * a fixed seed. Textures, planet radii, points and sprites draw from that generator in code order,
 * so one draw added, removed or moved changes what follows it. Nodes go to the scene as shared
 * pointers, and the camera is placed last, from the same spacing as the planets.
 */
#include "reference_scene.h"

#include "engine/geometry_builders.h"
#include "engine/light.h"

#include <cmath>
#include <random>

namespace velmora::engine::bench {

namespace {

// Each pixel takes three draws, whatever alphaFalloff says. With falloff, alpha drops linearly
// from 80 at the middle to 0 half a width away: on the centre row of a 512 texture, x = 128 gives
// 40. The clamp keeps the corners, where the term turns negative, at 0.
TexturePtr noiseTexture(int size, std::mt19937& rng, bool alphaFalloff)
{
    std::vector<std::uint8_t> px(std::size_t(size) * std::size_t(size) * 4);
    std::uniform_int_distribution<int> d(0, 255);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            std::uint8_t* p = &px[(std::size_t(y) * std::size_t(size) + std::size_t(x)) * 4];
            p[0] = std::uint8_t(d(rng));
            p[1] = std::uint8_t(d(rng));
            p[2] = std::uint8_t(d(rng));
            const float dx = float(x) / float(size) - 0.5f, dy = float(y) / float(size) - 0.5f;
            p[3] = alphaFalloff
                       ? std::uint8_t(std::max(0.0f, 1.0f - 2.0f * std::sqrt(dx * dx + dy * dy)) * 80.0f)
                       : 255;
        }
    }
    auto t = std::make_shared<Texture>();
    t->setPixels(size, size, px.data());
    t->colorSpace = ColorSpace::Srgb;
    return t;
}

} // namespace

ReferenceScene makeReferenceScene()
{
    ReferenceScene r;
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> u(0.0f, 1.0f);

    r.scene->add(std::make_shared<AmbientLight>(Color::fromHex(0x1A2D50), 1.2f));
    auto star = std::make_shared<PointLight>(Color::fromHex(0xFFD58A), 4.0f, 2500.0f, 1.8f);
    star->castShadow = true;
    r.scene->add(star);
    auto core = std::make_shared<StandardMaterial>();
    core->emissive = Color::fromHex(0xFFD58A);
    core->emissiveIntensity = 2.8f;
    r.scene->add(std::make_shared<Mesh>(makeSphere(4.5f, 32, 32), core));
    auto halo = std::make_shared<BasicMaterial>();
    halo->opacity = 0.12f;
    // Only the far inner faces are drawn, so the core in front covers the middle and a glow
    // remains around its rim.
    halo->side = Side::Back;
    halo->depthWrite = false;
    halo->blending = Blending::Additive;
    r.scene->add(std::make_shared<Mesh>(makeSphere(6.075f, 32, 32), halo));

    const GeometryPtr planetGeometry = makeSphere(1.0f, 52, 52);
    const GeometryPtr shellGeometry = makeSphere(1.1f, 32, 32);
    for (int i = 0; i < 20; ++i) {
        auto mat = std::make_shared<StandardMaterial>();
        mat->map = noiseTexture(256, rng, false);
        mat->roughness = 0.78f;
        // Planets wind outwards in the y = 0 plane: i = 5 is a quarter turn at distance 29.5, i =
        // 19 the outermost at 78.5.
        const float angle = float(i) / 20.0f * 6.2831853f;
        const float distance = 12.0f + 3.5f * float(i);
        const float radius = 1.2f + 2.4f * u(rng);
        auto planet = std::make_shared<Mesh>(planetGeometry, mat);
        planet->position = {distance * std::cos(angle), 0.0f, distance * std::sin(angle)};
        planet->scale = vec3(radius);
        planet->castShadow = true;
        r.scene->add(planet);
        // The list owns nothing: its pointers are good only while the scene keeps the planets
        // alive.
        r.planets.push_back(planet.get());
        auto atmo = std::make_shared<BasicMaterial>();
        atmo->color = Color::fromHex(0x60AAFF);
        atmo->opacity = 0.18f;
        atmo->transparent = true;
        atmo->side = Side::Back;
        atmo->depthWrite = false;
        atmo->blending = Blending::Additive;
        auto shell = std::make_shared<Mesh>(shellGeometry, atmo);
        shell->position = planet->position;
        shell->scale = planet->scale;
        r.scene->add(shell);
    }

    std::vector<vec3> points;
    std::vector<Color> colors;
    for (int i = 0; i < 8000; ++i) {
        // Taking acos of an even draw spreads the directions evenly over the sphere, where an even
        // phi would crowd the poles. A draw of 0.75 gives cos(phi) = 0.5, so 60 degrees.
        const float theta = u(rng) * 6.2831853f, phi = std::acos(2.0f * u(rng) - 1.0f),
                    d = 60.0f + 20.0f * u(rng);
        points.emplace_back(d * std::sin(phi) * std::cos(theta), d * std::sin(phi) * std::sin(theta),
                            d * std::cos(phi));
        const float s = u(rng);
        colors.emplace_back(0.75f + 0.25f * s, 0.8f + 0.18f * s, 0.9f + 0.1f * s);
    }
    auto pm = std::make_shared<PointsMaterial>();
    pm->size = 0.12f;
    pm->vertexColors = true;
    pm->transparent = true;
    pm->opacity = 0.9f;
    r.scene->add(std::make_shared<Points>(makePointSet(points, colors), pm));

    for (int i = 0; i < 60; ++i) {
        auto sm = std::make_shared<SpriteMaterial>();
        sm->map = noiseTexture(512, rng, true);
        sm->blending = Blending::Additive;
        sm->depthWrite = false;
        auto sprite = std::make_shared<Sprite>(sm);
        const float theta = u(rng) * 6.2831853f, phi = std::acos(2.0f * u(rng) - 1.0f);
        sprite->position =
            75.0f * vec3(std::sin(phi) * std::cos(theta), std::sin(phi) * std::sin(theta), std::cos(phi));
        const float b = 14.0f + 22.0f * u(rng);
        // Each side lies between 8.4 and 50.4. A braced list is evaluated left to right, so the
        // width's draw comes before the height's.
        sprite->scale = {b * (0.6f + 0.8f * u(rng)), b * (0.6f + 0.8f * u(rng)), 1.0f};
        r.scene->add(sprite);
    }

    // The overview pose over the outermost ring.
    const float outer = 12.0f + 3.5f * 19.0f;
    r.camera->position = {0.0f, 0.7f * outer, 1.15f * outer};
    r.camera->lookAt({0, 0, 0});
    return r;
}

} // namespace velmora::engine::bench

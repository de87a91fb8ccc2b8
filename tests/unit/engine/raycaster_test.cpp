#include "engine/geometry_builders.h"
#include "engine/nodes.h"
#include "engine/raycaster.h"

#include <gtest/gtest.h>

using namespace velmora::engine;

namespace {

std::shared_ptr<Mesh> sphere(float radius, vec3 at, Side side = Side::Front)
{
    auto mat = std::make_shared<BasicMaterial>();
    mat->side = side;
    auto m = std::make_shared<Mesh>(makeSphere(radius, 24, 16), mat);
    m->position = at;
    return m;
}

} // namespace

TEST(Raycaster, HitsThroughNestedTransformsNearestFirst)
{
    auto root = std::make_shared<Group>();
    root->position = {0, 0, -10};
    auto pivot = std::make_shared<Group>();
    pivot->scale = vec3(2.0f);
    pivot->setRotationFromEuler({0, 0.7f, 0});
    root->add(pivot);
    auto inner = sphere(1.0f, {0, 0, 0}); // world radius 2 at z = −10
    pivot->add(inner);
    auto front = sphere(0.5f, {0, 0, -3});
    root->add(front); // world centre z = −13, i.e. behind the first

    Raycaster rc;
    rc.set({0, 0, 0}, {0, 0, -1});
    const auto hits = rc.intersectObject(*root);
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(hits[0].object, inner.get());
    EXPECT_NEAR(hits[0].distance, 8.0f, 0.05f);
    EXPECT_NEAR(hits[0].point.z, -8.0f, 0.05f);
    EXPECT_GT(hits[0].faceNormal.z, 0.9f);
    EXPECT_EQ(hits[1].object, front.get());
    EXPECT_NEAR(hits[1].distance, 12.5f, 0.05f);

    EXPECT_TRUE(rc.intersectObject(*root, false).empty()); // the group itself has no geometry
}

TEST(Raycaster, HonoursMaterialSide)
{
    struct Case
    {
        Side side;
        std::size_t hitsFromOutside; // a ray through the whole sphere
        std::size_t hitsFromInside;  // a ray from its centre
    };
    const Case cases[] = {{Side::Front, 1, 0}, {Side::Back, 1, 1}, {Side::Double, 2, 1}};
    for (const Case& c : cases) {
        auto s = sphere(1.0f, {0, 0, -5}, c.side);
        Raycaster rc;
        rc.set({0, 0, 0}, {0, 0, -1});
        EXPECT_EQ(rc.intersectObject(*s).size(), c.hitsFromOutside) << int(c.side);
        rc.set({0, 0, -5}, {0, 0, -1});
        EXPECT_EQ(rc.intersectObject(*s).size(), c.hitsFromInside) << int(c.side);
    }
}

TEST(Raycaster, HiddenObjectsOnlyWhenAsked)
{
    auto parent = std::make_shared<Group>();
    auto s = sphere(1.0f, {0, 0, -5});
    parent->add(s);
    parent->visible = false;
    Raycaster rc;
    rc.set({0, 0, 0}, {0, 0, -1});
    EXPECT_TRUE(rc.intersectObject(*parent).empty());
    EXPECT_TRUE(rc.intersectObject(*s).empty()); // hidden through its parent
    rc.includeHidden = true;
    EXPECT_EQ(rc.intersectObject(*s).size(), 1u);
}

TEST(Raycaster, SpritesFaceTheCameraAndHonourSize)
{
    PerspectiveCamera cam(55.0f, 1.0f, 0.1f, 100.0f);
    cam.position = {0, 0, 10};
    cam.lookAt({0, 0, 0});
    auto scene = std::make_shared<Scene>();
    auto sprite = std::make_shared<Sprite>(std::make_shared<SpriteMaterial>());
    sprite->scale = {4, 2, 1};
    scene->add(sprite);

    Raycaster rc;
    rc.setFromCamera({0, 0}, cam);
    auto hits = rc.intersectObject(*scene);
    ASSERT_EQ(hits.size(), 1u);
    EXPECT_NEAR(hits[0].distance, 10.0f, 1e-3f);
    EXPECT_NEAR(hits[0].uv.x, 0.5f, 1e-4f);

    // 1.9 to the side is inside the 4-wide quad, 1.1 up is outside the 2-high one.
    rc.set({1.9f, 0, 10}, {0, 0, -1});
    EXPECT_EQ(rc.intersectObject(*scene).size(), 1u);
    rc.set({0, 1.1f, 10}, {0, 0, -1});
    EXPECT_TRUE(rc.intersectObject(*scene).empty());
}

TEST(Raycaster, CameraRayThroughNdcCorner)
{
    PerspectiveCamera cam(90.0f, 2.0f, 0.1f, 100.0f);
    cam.position = {0, 0, 0};
    cam.updateWorldMatrix();
    const Ray r = cam.rayFromNdc({1, 1});
    // tan(45°) = 1 vertically, aspect 2 horizontally.
    EXPECT_NEAR(r.direction.x / -r.direction.z, 2.0f, 1e-4f);
    EXPECT_NEAR(r.direction.y / -r.direction.z, 1.0f, 1e-4f);
}

TEST(RaySphere, HelpersAgreeOnInsideAndBehind)
{
    EXPECT_NEAR(*intersectRaySphere(Ray{{0, 0, 0}, {0, 0, -1}}, Sphere{{0, 0, -5}, 1}), 4.0f, 1e-5f);
    EXPECT_NEAR(*intersectRaySphere(Ray{{0, 0, -5}, {0, 0, -1}}, Sphere{{0, 0, -5}, 1}), 1.0f, 1e-5f);
    EXPECT_FALSE(intersectRaySphere(Ray{{0, 0, 0}, {0, 0, 1}}, Sphere{{0, 0, -5}, 1}));
    EXPECT_NEAR(*intersectRaySphere(glm::dvec3(0), glm::dvec3(0, 0, -2), glm::dvec3(0, 0, -5), 1.0), 4.0,
                1e-12);
}

TEST(Raycaster, TriangleHierarchyFindsWhatABruteForceScanFinds)
{
    auto mat = std::make_shared<BasicMaterial>();
    mat->side = Side::Double;
    auto torus = std::make_shared<Mesh>(makeTorus(1.2f, 0.4f, 16, 64), mat);
    const Geometry& g = *torus->geometry;
    std::uint32_t state = 12345;
    auto next = [&state] {
        state = state * 1664525u + 1013904223u;
        return float(state >> 8) / float(1u << 24);
    };
    int compared = 0;
    for (int i = 0; i < 400; ++i) {
        const vec3 origin(next() * 6 - 3, next() * 6 - 3, next() * 6 - 3);
        const vec3 target(next() * 2 - 1, next() * 2 - 1, next() * 0.8f - 0.4f);
        Raycaster rc;
        rc.set(origin, target - origin);
        std::size_t brute = 0;
        for (std::size_t t = 0; t + 2 < g.indices.size(); t += 3) {
            if (intersectRayTriangle(rc.ray, g.positions[g.indices[t]], g.positions[g.indices[t + 1]],
                                     g.positions[g.indices[t + 2]], Side::Double))
                ++brute;
        }
        EXPECT_EQ(rc.intersectObject(*torus).size(), brute) << "ray " << i;
        compared += brute > 0;
    }
    EXPECT_GT(compared, 100); // most rays do cross the torus
}

#include "engine/camera.h"
#include "engine/color.h"
#include "engine/geometry_builders.h"
#include "engine/nodes.h"
#include "engine/texture.h"

#include <gtest/gtest.h>

using namespace velmora::engine;

namespace {

void expectNear(const vec3& a, const vec3& b, float eps = 1e-4f)
{
    EXPECT_NEAR(a.x, b.x, eps);
    EXPECT_NEAR(a.y, b.y, eps);
    EXPECT_NEAR(a.z, b.z, eps);
}

} // namespace

TEST(SceneGraph, WorldMatrixComposesNestedTransforms)
{
    auto root = std::make_shared<Group>();
    auto arm = std::make_shared<Group>();
    auto hand = std::make_shared<Group>();
    root->add(arm);
    arm->add(hand);
    root->position = {10, 0, 0};
    root->scale = vec3(2.0f);
    arm->setRotationFromEuler({0, glm::half_pi<float>(), 0}); // +X turns to −Z
    arm->position = {0, 1, 0};
    hand->position = {1, 0, 0};
    root->updateWorldMatrix();
    // hand: (1,0,0) → rotated (0,0,−1) → +arm (0,1,−1) → ×2 → +root (10,2,−2)
    expectNear(hand->worldPosition(), {10, 2, -2});
    expectNear(hand->worldScale(), vec3(2.0f));
    expectNear(hand->worldToLocal({10, 2, -2}), {0, 0, 0});
}

TEST(SceneGraph, AddMovesChildBetweenParents)
{
    auto a = std::make_shared<Group>();
    auto b = std::make_shared<Group>();
    auto child = std::make_shared<Group>();
    a->add(child);
    b->add(child);
    EXPECT_TRUE(a->children().empty());
    ASSERT_EQ(b->children().size(), 1u);
    EXPECT_EQ(child->parent(), b.get());
    child->removeFromParent();
    EXPECT_EQ(child->parent(), nullptr);
    EXPECT_TRUE(b->children().empty());
    a->add(a); // a node is never its own child
    EXPECT_TRUE(a->children().empty());
}

TEST(SceneGraph, LookAtPointsCameraMinusZAndObjectsPlusZ)
{
    PerspectiveCamera cam;
    cam.position = {0, 0, 10};
    cam.lookAt({0, 0, 0});
    cam.updateWorldMatrix();
    expectNear(cam.worldQuaternion() * vec3(0, 0, -1), {0, 0, -1});

    Group g;
    g.position = {5, 0, 0};
    g.lookAt({5, 0, 10});
    g.updateWorldMatrix();
    expectNear(g.worldQuaternion() * vec3(0, 0, 1), {0, 0, 1});
}

TEST(SceneGraph, EulerRoundTripsInXyzOrder)
{
    const vec3 cases[] = {{0.3f, -0.4f, 1.2f}, {0, 0, 0}, {-1.0f, 0.2f, -2.5f}, {0.5f, 1.2f, 0.0f}};
    for (const vec3& e : cases) {
        Group g;
        g.setRotationFromEuler(e);
        expectNear(g.rotationEuler(), e);
    }
    Group g;
    g.setRotationFromEuler({0, 0, glm::half_pi<float>()});
    g.updateWorldMatrix();
    expectNear(g.worldQuaternion() * vec3(1, 0, 0), {0, 1, 0});
}

TEST(SceneGraph, CloneSharesResourcesUnlessAsked)
{
    auto geo = makeBox(1, 1, 1);
    auto mat = std::make_shared<StandardMaterial>();
    auto root = std::make_shared<Group>();
    auto mesh = std::make_shared<Mesh>(geo, mat);
    mesh->setTag("facilityId", std::int64_t(42));
    mesh->setTag("hotspotKey", std::string("3:7"));
    mesh->renderOrder = 5;
    mesh->position = {1, 2, 3};
    root->add(mesh);

    auto shared = root->clone();
    ASSERT_EQ(shared->children().size(), 1u);
    auto* copy = static_cast<Mesh*>(shared->children()[0].get());
    EXPECT_NE(copy, mesh.get());
    EXPECT_EQ(copy->geometry, geo);
    EXPECT_EQ(copy->materials[0], mat);
    EXPECT_EQ(copy->tagInt("facilityId"), 42);
    EXPECT_EQ(copy->tagString("hotspotKey"), "3:7");
    EXPECT_EQ(copy->renderOrder, 5);
    expectNear(copy->position, {1, 2, 3});
    EXPECT_EQ(copy->parent(), shared.get());

    auto own = root->clone({.cloneMaterials = true});
    auto* ownMesh = static_cast<Mesh*>(own->children()[0].get());
    EXPECT_NE(ownMesh->materials[0], mat);
    EXPECT_NE(ownMesh->materials[0]->id(), mat->id());
    EXPECT_EQ(ownMesh->materials[0]->kind(), MaterialKind::Standard);
    EXPECT_EQ(ownMesh->geometry, geo);
    // Editing the copy leaves the original alone.
    ownMesh->materials[0]->color = Color::fromHex(0x8c8c8c);
    EXPECT_EQ(mat->color, Color(1, 1, 1));
}

TEST(SceneGraph, TagsFallBackOnMissingOrOtherType)
{
    Group g;
    g.setTag("sharedModel", true);
    g.setTag("radius", 2.5);
    g.setTag("nA", vec3(0.0f, 1.0f, 0.0f));
    EXPECT_TRUE(g.tagBool("sharedModel"));
    EXPECT_EQ(g.tagVec3("nA"), vec3(0.0f, 1.0f, 0.0f));
    EXPECT_EQ(g.tagVec3("radius", vec3(7.0f)), vec3(7.0f));
    EXPECT_DOUBLE_EQ(g.tagNumber("nA", -1.0), -1.0);
    EXPECT_EQ(g.tagInt("sharedModel", -1), -1);
    EXPECT_DOUBLE_EQ(g.tagNumber("radius"), 2.5);
    EXPECT_EQ(g.tagString("missing", "none"), "none");
    EXPECT_FALSE(g.hasTag("missing"));
}

TEST(Color, HexIsSrgbAndStoredLinear)
{
    const Color c = Color::fromHex(0x808080);
    EXPECT_NEAR(c.r, 0.2158605f, 1e-5f);
    EXPECT_EQ(Color::fromHexString("#04060F").toHex(), 0x04060Fu);
    EXPECT_EQ(Color::fromHexString("F59E0B"), Color::fromHex(0xF59E0B));
    EXPECT_EQ(Color::fromHexString("#zz0000"), Color(0, 0, 0));
}

TEST(Texture, CanvasPixelsAreUnpremultipliedAndReordered)
{
    // One BGRA premultiplied pixel: red at half alpha, then a fully transparent one.
    const std::uint8_t canvas[] = {0, 0, 128, 128, 9, 9, 9, 0};
    Texture t;
    const auto before = t.version();
    t.setPixels(2, 1, canvas, PixelLayout::Bgra8Premultiplied);
    EXPECT_GT(t.version(), before);
    ASSERT_EQ(t.pixels().size(), 8u);
    EXPECT_EQ(t.pixels()[0], 255);
    EXPECT_EQ(t.pixels()[1], 0);
    EXPECT_EQ(t.pixels()[3], 128);
    EXPECT_EQ(t.pixels()[4], 0);
    EXPECT_EQ(t.pixels()[7], 0);
}

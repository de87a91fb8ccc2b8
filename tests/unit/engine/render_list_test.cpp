#include "engine/geometry_builders.h"
#include "engine/light.h"
#include "engine/nodes.h"
#include "engine/renderer.h"

#include <gtest/gtest.h>

using namespace velmora::engine;

namespace {

struct Fixture
{
    std::shared_ptr<Scene> scene = std::make_shared<Scene>();
    PerspectiveCamera camera{55.0f, 1.0f, 0.1f, 100.0f};
    GeometryPtr box = makeBox(1, 1, 1);

    Fixture() { camera.position = {0, 0, 10}; }

    std::shared_ptr<Mesh> add(const char* name, float z, bool transparent, int order = 0)
    {
        auto mat = std::make_shared<BasicMaterial>();
        mat->transparent = transparent;
        auto mesh = std::make_shared<Mesh>(box, mat);
        mesh->name = name;
        mesh->position = {0, 0, z};
        mesh->renderOrder = order;
        scene->add(mesh);
        return mesh;
    }
};

std::vector<std::string> names(const std::vector<RenderItem>& items)
{
    std::vector<std::string> out;
    for (const RenderItem& i : items)
        out.push_back(i.object->name);
    return out;
}

} // namespace

TEST(RenderList, OpaqueFrontToBackTransparentBackToFrontRenderOrderFirst)
{
    Fixture f;
    f.add("far", -20, false);
    f.add("near", 5, false);
    f.add("late", 6, false, 3);
    f.add("glassFar", -10, true);
    f.add("glassNear", 4, true);
    f.add("ghost", 8, true, 999); // nearest, but drawn last
    f.add("early", -30, true, -1);
    NullRenderer r;
    r.render(*f.scene, f.camera);
    EXPECT_EQ(names(r.lastList().opaque), (std::vector<std::string>{"near", "far", "late"}));
    EXPECT_EQ(names(r.lastList().transparent),
              (std::vector<std::string>{"early", "glassFar", "glassNear", "ghost"}));
}

TEST(RenderList, SkipsHiddenSubtreesOffscreenObjectsAndHiddenMaterials)
{
    Fixture f;
    auto hiddenParent = std::make_shared<Group>();
    hiddenParent->visible = false;
    f.scene->add(hiddenParent);
    auto child = f.add("child", 0, false);
    hiddenParent->add(child);
    f.add("behind", 20, false); // behind the camera
    auto noCull = f.add("always", 20, false);
    noCull->frustumCulled = false;
    auto invisibleMat = f.add("matHidden", 0, false);
    invisibleMat->material()->visible = false;
    f.add("shown", 0, false);
    NullRenderer r;
    r.render(*f.scene, f.camera);
    EXPECT_EQ(names(r.lastList().opaque), (std::vector<std::string>{"always", "shown"}));
}

TEST(RenderList, GeometryGroupsDrawWithTheirMaterialsAndLightsAreGathered)
{
    Fixture f;
    auto geo = makeBox(1, 1, 1);
    geo->groups = {{0, 18, 0}, {18, 18, 1}, {36, 99, 7}}; // the last names no material
    auto solid = std::make_shared<BasicMaterial>();
    auto glass = std::make_shared<BasicMaterial>();
    glass->transparent = true;
    auto mesh = std::make_shared<Mesh>(geo, solid);
    mesh->materials.push_back(glass);
    mesh->castShadow = true;
    f.scene->add(mesh);
    f.scene->add(std::make_shared<AmbientLight>(Color(1, 1, 1), 0.5f));
    f.scene->add(std::make_shared<AmbientLight>(Color(1, 0, 0), 1.0f));
    auto lamp = std::make_shared<PointLight>(Color(1, 1, 1), 4.0f, 2500.0f, 1.8f);
    lamp->position = {1, 2, 3};
    auto holder = std::make_shared<Group>();
    holder->position = {10, 0, 0};
    holder->add(lamp);
    f.scene->add(holder);

    NullRenderer r;
    r.render(*f.scene, f.camera);
    const RenderList& list = r.lastList();
    ASSERT_EQ(list.opaque.size(), 1u);
    EXPECT_EQ(list.opaque[0].count, 18u);
    ASSERT_EQ(list.transparent.size(), 1u);
    EXPECT_EQ(list.transparent[0].start, 18u);
    EXPECT_EQ(list.shadowCasters.size(), 1u);
    EXPECT_FLOAT_EQ(list.lights.ambient.r, 1.5f);
    EXPECT_FLOAT_EQ(list.lights.ambient.g, 0.5f);
    ASSERT_EQ(list.lights.points.size(), 1u);
    EXPECT_EQ(list.lights.points[0].position, vec3(11, 2, 3));
    EXPECT_FLOAT_EQ(list.lights.points[0].color.r, 4.0f);
    EXPECT_EQ(r.stats().drawCalls, 2);
}

// The committed models, loaded through the glTF loader (Draco-compressed and
// plain files) and drawn under the game's lighting.
#include "engine/gltf/gltf_loader.h"
#include "engine/light.h"
#include "engine/nodes.h"
#include "render_support.h"

#include <cstdlib>
#include <fstream>
#include <iterator>

using namespace velmora::engine;
using namespace velmora::engine::testing;

namespace {

std::string modelDir()
{
    // An empty variable counts as unset, so the lookup then falls back to the source tree and does
    // not search from the file system root.
    const char* dir = std::getenv("VELMORA_MODEL_DIR");
    return dir && *dir ? dir : std::string(VELMORA_SOURCE_DIR) + "/resources/models";
}

// Loads a model file; null (and a failure) when it cannot be read.
ObjectPtr loadModel(const std::string& relative)
{
    std::ifstream in(modelDir() + "/" + relative, std::ios::binary);
    if (!in)
        return nullptr;
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                          std::istreambuf_iterator<char>());
    ModelLoadResult r = loadGltf(bytes.data(), bytes.size(), relative);
    // EXPECT is used because ASSERT returns without a value and cannot stand in a function that
    // returns one. The caller checks the pointer for null.
    EXPECT_TRUE(r.ok()) << r.error;
    return r.root;
}

struct ModelCase
{
    const char* golden;
    std::vector<const char*> files; // combined into one group
};

} // namespace

class ModelRender : public ::testing::TestWithParam<ModelCase>
{
};

TEST_P(ModelRender, MatchesGolden)
{
    const ModelCase& c = GetParam();
    sharedContext().makeCurrent();
    auto group = std::make_shared<Group>();
    for (const char* file : c.files) {
        // Checked before loading so that a missing file skips the case. One missing part skips the
        // whole case, so an incomplete group is not compared.
        std::ifstream probe(modelDir() + "/" + file);
        if (!probe)
            GTEST_SKIP() << file << " is not in this checkout";
        ObjectPtr part = loadModel(file);
        ASSERT_NE(part, nullptr);
        group->add(part);
    }
    // Centre the model and frame it from the front-left, above.
    const Box3 box = subtreeBounds(*group);
    // An empty box has no usable centre or size, and the camera below is derived from both.
    ASSERT_FALSE(box.isEmpty());
    // Every child moves by the same offset, so the parts keep their places relative to each other.
    // A box from (0, 0, 0) to (4, 2, 2) shifts them by (-2, -1, -1) and gives a radius of about
    // 2.45.
    for (const ObjectPtr& child : group->children())
        child->position -= box.center();
    const float radius = glm::length(box.size()) * 0.5f;
    auto scene = std::make_shared<Scene>();
    scene->add(group);
    scene->add(std::make_shared<AmbientLight>(Color::fromHex(0x1A2D50), 10.0f));
    auto key = std::make_shared<DirectionalLight>(Color(1, 1, 1), 4.0f);
    key->position = {10, 10, 10};
    scene->add(key);
    // Clip planes and distance scale with the radius, so models of any size fill the frame alike.
    // The camera ends up about 2.5 radii away; a sphere of that radius needs about 2.17 to fit a
    // 55 degree view.
    PerspectiveCamera camera(55.0f, 1.0f, radius * 0.05f, radius * 20.0f);
    camera.position = vec3(-0.9f, 0.8f, 1.6f) * radius * 1.25f;
    camera.lookAt({0, 0, 0});
    GlRenderer renderer(4);
    renderer.settings.clearColor = Color::fromHex(0x04060F);
    renderer.settings.exposure = 1.25f;
    EXPECT_TRUE(matchesGolden(c.golden, renderToImage(renderer, *scene, camera)));
}

INSTANTIATE_TEST_SUITE_P(Committed, ModelRender,
                         ::testing::Values(ModelCase{"model_drone", {"drone.glb"}},
                                           ModelCase{"model_lab", {"facilities/research/lab.glb"}},
                                           ModelCase{"model_extractor",
                                                     {"facilities/extractor/BasePlatforme_v1.glb",
                                                      "facilities/extractor/Basereste_v1.glb",
                                                      "facilities/extractor/BaseLampes_v1.glb"}}),
                         [](const ::testing::TestParamInfo<ModelCase>& info) {
                             // The golden name also becomes the test name, so it must be unique
                             // and use only letters, digits and underscores.
                             return std::string(info.param.golden);
                         });

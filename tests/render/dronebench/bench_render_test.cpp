// The drone calibration bench's scene drawn by the real backend: the two
// extractor models, the guide arcing between them and the drone halfway
// with the default calibration, from the bench's own camera.

#include "bench_scene.h"
#include "engine/gl/gl_renderer.h"
#include "engine/gl/headless_context.h"
#include "golden_image.h"
#include "model_templates.h"
#include "resource_store.h"
#include "velmora_resources.h"

#include <QImage>
#include <QTest>
#include <gtest/gtest.h>
#include <optional>

using namespace velmora;
using namespace velmora::dronebench;

namespace {

constexpr int width = 800;
constexpr int height = 600;

engine::ObjectPtr load(surface::ModelTemplates& models, const QString& key)
{
    QFuture<engine::ObjectPtr> loading = models.ensureSurfaceModelTemplate(key);
    EXPECT_TRUE(QTest::qWaitFor([&] { return loading.isFinished(); }, 30000)) << key.toStdString();
    return loading.isFinished() ? loading.result() : nullptr;
}

} // namespace

TEST(DroneBenchRender, TheDroneBetweenTwoExtractors)
{
    std::optional<engine::HeadlessContext> context;
    try {
        context.emplace();
    } catch (const std::exception& error) {
        GTEST_SKIP() << "no headless OpenGL: " << error.what();
    }
    const ResourceStore store = ResourceStore::fromPack(velmoraResourcePack()).value();
    surface::ModelTemplates models([&store](const QString& path) { return store.open(path); });
    const engine::ObjectPtr extractor = load(models, QStringLiteral("extractor"));
    const engine::ObjectPtr drone = load(models, QStringLiteral("drone"));
    ASSERT_TRUE(extractor && drone);

    std::unique_ptr<BenchScene> bench = makeBenchScene(QSize(width, height), 1.0);
    addBenchModels(*bench, extractor, drone, surface::DroneCalibration{});
    ASSERT_EQ(bench->extractors.size(), 2u);
    ASSERT_TRUE(bench->drone);

    engine::GlRenderer renderer(engine::GlRenderer::preferredSamples());
    engine::OffscreenTarget target(width, height);
    advanceBench(*bench);
    renderer.beginFrame(target.fbo(), width, height);
    renderBench(*bench, renderer);
    renderer.endFrame();
    renderer.finish();
    const std::string pixels = target.readPixels();
    const QImage image =
        QImage(reinterpret_cast<const uchar*>(pixels.data()), width, height, QImage::Format_RGBA8888).copy();
    // The clear colour shows at a corner; the models cover more than a little of the view.
    EXPECT_EQ(image.pixelColor(2, 2).rgb() & 0xFFFFFF, 0x060A14u);
    EXPECT_GT(renderer.stats().triangles, 1000);
    const test::GoldenResult result = test::compareWithGolden(image, QStringLiteral("drone_bench"));
    EXPECT_TRUE(result.matches) << result.message.toStdString();
}

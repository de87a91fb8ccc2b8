/*
 * Draws a scene into an off-screen target and checks the resulting pixels against a stored PNG.
 * The pixels travel as one tightly packed RGBA buffer from the target into an RgbaImage, which is
 * then written out and compared. Two environment variables steer it: one picks the output folder,
 * the other turns the comparison into a rewrite of the golden.
 */
#include "render_support.h"

#include <cstdlib>
#include <filesystem>

namespace velmora::engine::testing {

HeadlessContext& sharedContext()
{
    static HeadlessContext context;
    return context;
}

std::string outputDir()
{
    const char* dir = std::getenv("VELMORA_TEST_OUTPUT_DIR");
    // A variable that is set but empty counts as unset, so the path never starts at the root by
    // accident.
    std::string out = dir && *dir ? std::string(dir) : std::filesystem::temp_directory_path().string();
    std::filesystem::create_directories(out);
    return out;
}

RgbaImage renderToImage(GlRenderer& renderer, Object3D& scene, PerspectiveCamera& camera, int width,
                        int height)
{
    OffscreenTarget target(width, height);
    {
        // The inner scope ends the frame before the pixels are read back.
        GlFrame frame(renderer, target.fbo(), width, height);
        renderer.render(scene, camera);
    }
    const std::string bytes = target.readPixels();
    RgbaImage image;
    image.width = width;
    image.height = height;
    image.pixels.assign(bytes.begin(), bytes.end());
    return image;
}

::testing::AssertionResult matchesGolden(const std::string& name, const RgbaImage& image,
                                         int channelTolerance, double maxDifferentFraction)
{
    const std::string actualPath = outputDir() + "/" + name + ".png";
    // Written before any check, so that the failure messages can point to a picture that exists.
    writePng(actualPath, image);
    const std::string goldenPath = std::string(VELMORA_GOLDEN_DIR) + "/" + name + ".png";
    const char* update = std::getenv("VELMORA_UPDATE_GOLDEN");
    if (update && std::string(update) == "1") {
        writePng(goldenPath, image);
        return ::testing::AssertionSuccess() << "golden rewritten";
    }
    const RgbaImage golden = readPng(goldenPath);
    if (golden.isNull())
        return ::testing::AssertionFailure()
               << "no golden " << goldenPath << " (actual image: " << actualPath << ")";
    // The loop below indexes both buffers with one offset, so the sizes must agree first.
    if (golden.width != image.width || golden.height != image.height)
        return ::testing::AssertionFailure()
               << "size " << image.width << "x" << image.height << " differs from golden";
    std::size_t different = 0;
    int worst = 0;
    for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
        int pixelWorst = 0;
        // Alpha, the fourth byte, is not compared.
        for (std::size_t c = 0; c < 3; ++c)
            pixelWorst = std::max(pixelWorst, std::abs(int(image.pixels[i + c]) - int(golden.pixels[i + c])));
        worst = std::max(worst, pixelWorst);
        if (pixelWorst > channelTolerance)
            ++different;
    }
    const double fraction = double(different) / double(image.pixels.size() / 4);
    // At 256 x 256 and 0.01 the limit is 655.36: 655 differing pixels pass, 656 fail.
    if (fraction > maxDifferentFraction)
        return ::testing::AssertionFailure() << name << ": " << different << " pixels differ (worst channel "
                                             << worst << "); see " << actualPath;
    return ::testing::AssertionSuccess();
}

} // namespace velmora::engine::testing

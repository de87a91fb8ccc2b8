#pragma once

#include "engine/camera.h"
#include "engine/gl/gl_renderer.h"
#include "engine/gl/headless_context.h"
#include "engine/image_io.h"
#include "engine/object3d.h"

#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace velmora::engine::testing {

// One headless context per test program, made on first use.
HeadlessContext& sharedContext();

// Renders a scene into a fresh size × size target and reads it back.
RgbaImage renderToImage(GlRenderer& renderer, Object3D& scene, PerspectiveCamera& camera, int width = 256,
                        int height = 256);

// Writes the image as <name>.png into the test output folder and compares it
// with the golden of that name: a pixel differs when a channel is off by more
// than `channelTolerance`; at most `maxDifferentFraction` of pixels may differ.
::testing::AssertionResult matchesGolden(const std::string& name, const RgbaImage& image,
                                         int channelTolerance = 24, double maxDifferentFraction = 0.01);

// Where actual images go (VELMORA_TEST_OUTPUT_DIR, else the temporary folder, as
// the other image tests do; never the working directory, often the source tree).
std::string outputDir();

// Pixel at (x, y) from the top left.
inline const std::uint8_t* pixelAt(const RgbaImage& image, int x, int y)
{
    return image.pixels.data() + (std::size_t(y) * std::size_t(image.width) + std::size_t(x)) * 4;
}

} // namespace velmora::engine::testing

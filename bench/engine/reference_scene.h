#pragma once

#include "engine/camera.h"
#include "engine/nodes.h"

#include <memory>
#include <vector>

namespace velmora::engine::bench {

// A scene of the game's size: a star with a halo and a shadow-casting point
// light, 20 textured planets (52 × 52 segments) with additive atmosphere
// shells, 8,000 coloured points and 60 additive 512² nebula sprites.
struct ReferenceScene
{
    std::shared_ptr<Scene> scene = std::make_shared<Scene>();
    std::shared_ptr<PerspectiveCamera> camera =
        std::make_shared<PerspectiveCamera>(55.0f, 1280.0f / 800.0f, 0.1f, 5000.0f);
    std::vector<Object3D*> planets; // the planet spheres, for picking
};

ReferenceScene makeReferenceScene();

} // namespace velmora::engine::bench

#pragma once

#include "engine/object3d.h"

#include <cstdint>
#include <string>
#include <vector>

namespace velmora::engine {

// Outcome of a model load: the scene subtree, or an error text.
struct ModelLoadResult
{
    ObjectPtr root;                    // a Group holding the model's default scene
    std::string error;                 // empty on success
    std::vector<std::string> warnings; // parts skipped (unsupported primitive modes…)

    bool ok() const { return root != nullptr && error.empty(); }
};

// Decodes a glTF 2.0 model (binary .glb, or .gltf JSON with embedded data)
// into a fresh scene subtree: nodes with TRS or matrix, meshes with several
// primitives, metal/rough materials and textures, and KHR_draco_mesh_compression.
// Touches no shared state and no GPU, so it may run on a worker thread; the
// renderer uploads geometry and textures when the subtree is first drawn.
// `label` names the model in error texts.
ModelLoadResult loadGltf(const std::uint8_t* data, std::size_t size, const std::string& label = "model");

} // namespace velmora::engine

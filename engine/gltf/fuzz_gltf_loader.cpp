// libFuzzer entry: any byte string handed to the model loader (binary .glb or .gltf text, with
// or without Draco) loads or fails with an error, without crashing; a model that loads gives
// geometry the renderer and the ray caster can walk without reading out of bounds.
#include "engine/gltf/gltf_loader.h"
#include "engine/nodes.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>

namespace {

using namespace velmora::engine;

void check(bool condition)
{
    if (!condition) {
        std::abort();
    }
}

void checkMesh(const Mesh& mesh)
{
    check(mesh.geometry != nullptr);
    const Geometry& g = *mesh.geometry;
    const std::size_t n = g.positions.size();
    check(g.normals.empty() || g.normals.size() == n);
    check(g.uvs.empty() || g.uvs.size() == n);
    check(g.colors.empty() || g.colors.size() == n);
    check(g.indices.size() % 3 == 0);
    for (const std::uint32_t index : g.indices) {
        check(index < n);
    }
    for (const GeometryGroup& group : g.groups) {
        check(std::uint64_t(group.start) + group.count <= g.elementCount());
        check(group.materialIndex >= 0 && std::size_t(group.materialIndex) < mesh.materials.size());
    }
    (void)g.boundingSphere();
}

void walk(const Object3D& node, int depth)
{
    check(depth < 4096);
    if (node.kind() == ObjectKind::Mesh) {
        checkMesh(static_cast<const Mesh&>(node));
    }
    for (const ObjectPtr& child : node.children()) {
        walk(*child, depth + 1);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const ModelLoadResult result = loadGltf(data, size, "fuzz");
    if (result.ok()) {
        walk(*result.root, 0);
    } else {
        check(!result.error.empty());
    }
    return 0;
}

// The engine reads models with tinygltf and Draco; this translation unit
// compiles that loader so the checks prove the files load there too.

#define TINYGLTF_IMPLEMENTATION
#define TINYGLTF_NO_STB_IMAGE
#define TINYGLTF_NO_STB_IMAGE_WRITE
#define TINYGLTF_NO_EXTERNAL_IMAGE
#define TINYGLTF_ENABLE_DRACO
#include "asset_test_support.h"

#include <tiny_gltf.h>

namespace velmora::assets::test {

// Every failure returns −1 and drops whatever was counted so far. The error pointer must be valid,
// since messages are written straight through it.
long long tinygltfVertexCount(const QByteArray& bytes, std::string* error)
{
    tinygltf::TinyGLTF loader;
    tinygltf::Model model;
    std::string warning;
    if (!loader.LoadBinaryFromMemory(&model, error, &warning,
                                     reinterpret_cast<const unsigned char*>(bytes.constData()),
                                     static_cast<unsigned int>(bytes.size()))) {
        return -1;
    }
    long long vertices = 0;
    for (const tinygltf::Mesh& mesh : model.meshes) {
        for (const tinygltf::Primitive& prim : mesh.primitives) {
            // Attributes map a name to an accessor index, which is then looked up in the model's
            // own list.
            const auto it = prim.attributes.find("POSITION");
            if (it == prim.attributes.end()) {
                *error = "primitive without positions";
                return -1;
            }
            const tinygltf::Accessor& accessor = model.accessors[it->second];
            // A Draco primitive's accessor may come without a buffer view; the loader adds one
            // when it decodes the data. A negative index here therefore means that there are no
            // positions to read, although the accessor still states a count.
            if (accessor.bufferView < 0) {
                *error = "positions were not decoded";
                return -1;
            }
            // The count is in vertices, not floats: a primitive of 100 positions adds 100, not
            // 300.
            vertices += static_cast<long long>(accessor.count);
        }
    }
    return vertices;
}

} // namespace velmora::assets::test

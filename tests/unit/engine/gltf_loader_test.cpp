/*
 * Builds small glTF models in memory, feeds them to the loader and checks the scene it returns or
 * the error it gives. One model covers nodes, materials and an embedded texture. The other is a
 * cube compressed with Draco, which can be packed as .glb or as text and damaged on request. The
 * tests read the results through the node tree from the root down, and the last one runs both
 * models on several threads at once.
 */
#include "engine/gltf/gltf_loader.h"
#include "engine/image_io.h"
#include "engine/nodes.h"
#include "glb_builder.h"

#include <draco/compression/encode.h>
#include <draco/mesh/triangle_soup_mesh_builder.h>
#include <future>
#include <gtest/gtest.h>

using namespace velmora::engine;

namespace {

// Two primitives (indexed triangle with a texture; unindexed triangle) on a
// child node under a parent placed by matrix.
std::vector<std::uint8_t> texturedModel()
{
    // The offsets noted here are repeated as plain numbers in the JSON below, so a change in one
    // of these blocks means changing the views after it too.
    std::vector<std::uint8_t> bin;
    appendValues<float>(bin, {0, 0, 0, 1, 0, 0, 0, 1, 0});   // positions, offset 0
    appendValues<float>(bin, {0, 0, 1, 0, 0, 1, 0, 0, 1});   // normals, offset 36
    appendValues<float>(bin, {0, 0, 1, 0, 0, 1});            // uvs, offset 72
    // Three 16-bit indices take 6 bytes. The fourth value fills up to 8, so the floats that follow
    // start at 104, a multiple of their own size. The view still names 6 bytes, and the padding is
    // not read as an index.
    appendValues<std::uint16_t>(bin, {0, 1, 2, 0});          // indices (+pad), offset 96
    appendValues<float>(bin, {0, 0, 0, -1, 0, 0, 0, -1, 0}); // second positions, offset 104
    RgbaImage img;
    img.width = img.height = 2;
    // Two rows of two RGBA texels: red and green, then blue and white. They differ, so a swapped
    // or flipped image shows up in the texel check.
    img.pixels = {255, 0, 0, 255, 0, 255, 0, 255, 0, 0, 255, 255, 255, 255, 255, 255};
    const std::vector<std::uint8_t> png = encodePng(img);
    // The image goes last because its encoded size is known only at run time. Its offset and
    // length are pasted into the JSON, while the earlier views keep fixed numbers.
    const std::size_t pngOffset = bin.size();
    bin.insert(bin.end(), png.begin(), png.end());
    // The parent's matrix is stored column by column: a scale of 2 with a shift of 5 along x. The
    // child has separate translation and rotation instead, so both ways of placing a node are
    // read. The two primitives differ on purpose: one has indices, normals and a textured
    // material, the other has bare positions and an unlit material.
    const std::string json = R"({
      "asset": {"version": "2.0"},
      "scene": 0,
      "scenes": [{"nodes": [0]}],
      "nodes": [
        {"name": "parent", "matrix": [2,0,0,0, 0,2,0,0, 0,0,2,0, 5,0,0,1], "children": [1]},
        {"name": "part", "mesh": 0, "translation": [0, 1, 0], "rotation": [0, 0, 0.7071068, 0.7071068]}
      ],
      "meshes": [{"name": "body", "primitives": [
        {"attributes": {"POSITION": 0, "NORMAL": 1, "TEXCOORD_0": 2}, "indices": 3, "material": 0},
        {"attributes": {"POSITION": 4}, "material": 1}
      ]}],
      "materials": [
        {"name": "hull", "doubleSided": true, "alphaMode": "BLEND",
         "pbrMetallicRoughness": {"baseColorFactor": [0.5, 0.25, 1, 0.5], "baseColorTexture": {"index": 0},
                                  "metallicFactor": 0.2, "roughnessFactor": 0.7},
         "emissiveFactor": [1, 0.5, 0]},
        {"name": "lamp", "alphaMode": "MASK", "alphaCutoff": 0.3, "extensions": {"KHR_materials_unlit": {}}}
      ],
      "textures": [{"source": 0, "sampler": 0}],
      "samplers": [{"wrapS": 33071, "wrapT": 10497}],
      "images": [{"bufferView": 5, "mimeType": "image/png"}],
      "accessors": [
        {"bufferView": 0, "componentType": 5126, "count": 3, "type": "VEC3", "min": [0,0,0], "max": [1,1,0]},
        {"bufferView": 1, "componentType": 5126, "count": 3, "type": "VEC3"},
        {"bufferView": 2, "componentType": 5126, "count": 3, "type": "VEC2"},
        {"bufferView": 3, "componentType": 5123, "count": 3, "type": "SCALAR"},
        {"bufferView": 4, "componentType": 5126, "count": 3, "type": "VEC3", "min": [-1,-1,0], "max": [0,0,0]}
      ],
      "bufferViews": [
        {"buffer": 0, "byteOffset": 0, "byteLength": 36},
        {"buffer": 0, "byteOffset": 36, "byteLength": 36},
        {"buffer": 0, "byteOffset": 72, "byteLength": 24},
        {"buffer": 0, "byteOffset": 96, "byteLength": 6},
        {"buffer": 0, "byteOffset": 104, "byteLength": 36},
        {"buffer": 0, "byteOffset": )" +
                             std::to_string(pngOffset) + R"(, "byteLength": )" + std::to_string(png.size()) +
                             R"(}
      ],
      "buffers": [{"byteLength": )" +
                             std::to_string(bin.size()) + R"(}]
    })";
    return makeGlb(json, bin);
}

// Encodes bytes as base64 for a data: URI. Three bytes form a number of 24 bits, which is cut into
// four digits of 6 bits. At the end, missing bytes count as 0 and their digits become '='. The
// single byte 255, for example, gives the digits 63 and 48 and so "/w==".
std::string base64(const std::vector<std::uint8_t>& bytes)
{
    static const char digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string out;
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::uint32_t chunk = std::uint32_t(bytes[i]) << 16 |
                                    (i + 1 < bytes.size() ? std::uint32_t(bytes[i + 1]) << 8 : 0) |
                                    (i + 2 < bytes.size() ? std::uint32_t(bytes[i + 2]) : 0);
        out += digits[chunk >> 18 & 63];
        out += digits[chunk >> 12 & 63];
        out += i + 1 < bytes.size() ? digits[chunk >> 6 & 63] : '=';
        out += i + 2 < bytes.size() ? digits[chunk & 63] : '=';
    }
    return out;
}

// Describes how the cube departs from a valid one. The defaults give a cube that loads, and a test
// names only the fields it changes, so a fault can be combined with either container.
struct DracoCubeShape
{
    bool corrupt = false;    // the compressed data cut to a third
    int badAttributeId = -1; // POSITION names this Draco attribute instead
    int indicesAccessor = 2; // the primitive's "indices"
    bool text = false;       // a .gltf text with its buffer as a data: URI, not a .glb
};

// A unit cube (12 triangles) compressed with Draco, positions and normals.
std::vector<std::uint8_t> dracoCube(const DracoCubeShape& shape = {})
{
    const bool corrupt = shape.corrupt;
    const int badAttributeId = shape.badAttributeId;
    const float c[8][3] = {{-0.5f, -0.5f, -0.5f}, {0.5f, -0.5f, -0.5f}, {0.5f, 0.5f, -0.5f},
                           {-0.5f, 0.5f, -0.5f},  {-0.5f, -0.5f, 0.5f}, {0.5f, -0.5f, 0.5f},
                           {0.5f, 0.5f, 0.5f},    {-0.5f, 0.5f, 0.5f}};
    // The corners of each triangle run counter-clockwise seen from outside. The normals are
    // computed from this order, and the test for outward faces relies on it.
    const int faces[12][3] = {{0, 2, 1}, {0, 3, 2}, {4, 5, 6}, {4, 6, 7}, {0, 1, 5}, {0, 5, 4},
                              {3, 7, 6}, {3, 6, 2}, {1, 2, 6}, {1, 6, 5}, {0, 4, 7}, {0, 7, 3}};
    draco::TriangleSoupMeshBuilder builder;
    // The number of faces is given up front and has to match the loop below.
    builder.Start(12);
    const int pos = builder.AddAttribute(draco::GeometryAttribute::POSITION, 3, draco::DT_FLOAT32);
    const int nrm = builder.AddAttribute(draco::GeometryAttribute::NORMAL, 3, draco::DT_FLOAT32);
    for (int f = 0; f < 12; ++f) {
        const float* a = c[faces[f][0]];
        const float* b = c[faces[f][1]];
        const float* d = c[faces[f][2]];
        const float e1[3] = {b[0] - a[0], b[1] - a[1], b[2] - a[2]};
        const float e2[3] = {d[0] - a[0], d[1] - a[1], d[2] - a[2]};
        // The cross product of two edges, divided by its length, is the normal of the face. For
        // the first triangle the edges are (1, 1, 0) and (1, 0, 0), which gives (0, 0, -1),
        // outwards from the side at z = -0.5.
        float n[3] = {e1[1] * e2[2] - e1[2] * e2[1], e1[2] * e2[0] - e1[0] * e2[2],
                      e1[0] * e2[1] - e1[1] * e2[0]};
        const float len = std::sqrt(n[0] * n[0] + n[1] * n[1] + n[2] * n[2]);
        for (float& v : n)
            v /= len;
        builder.SetAttributeValuesForFace(pos, draco::FaceIndex(f), a, b, d);
        // The three corners share the normal of their face, so the cube has hard edges. A corner
        // of the cube then needs three vertices, one for each side it touches: 8 × 3 = 24, the
        // count the accessors declare.
        builder.SetAttributeValuesForFace(nrm, draco::FaceIndex(f), n, n, n);
    }
    std::unique_ptr<draco::Mesh> mesh = builder.Finalize();
    draco::Encoder encoder;
    // Quantisation loses a little precision. 14 bits over a side of length 1 make steps of about
    // 0.00006, well within the 0.001 that the test allows for the bounds.
    encoder.SetAttributeQuantization(draco::GeometryAttribute::POSITION, 14);
    encoder.SetAttributeQuantization(draco::GeometryAttribute::NORMAL, 10);
    draco::EncoderBuffer buffer;
    EXPECT_TRUE(encoder.EncodeMeshToBuffer(*mesh, &buffer).ok());
    std::vector<std::uint8_t> bin(buffer.data(), buffer.data() + buffer.size());
    // The cut comes before the JSON is written, so the view and buffer lengths match the shortened
    // data. The container stays consistent, and the fault is left for the Draco decoder to find.
    if (corrupt)
        bin.resize(bin.size() / 3);
    // The extension refers to Draco attributes by their unique id, so the ids are read from the
    // mesh and not assumed. Zero is a possible id, which is why a negative number stands for "no
    // replacement".
    const int posId = badAttributeId >= 0 ? badAttributeId : int(mesh->attribute(pos)->unique_id());
    const int nrmId = int(mesh->attribute(nrm)->unique_id());
    // The accessors name no buffer view, because their data comes out of the compressed block.
    // They only declare type and count: 24 vertices, and 36 indices for 12 triangles. The indices
    // accessor is pasted in, so that a number past the three listed here can be tried.
    const std::string json =
        R"({
      "asset": {"version": "2.0"},
      "extensionsUsed": ["KHR_draco_mesh_compression"],
      "extensionsRequired": ["KHR_draco_mesh_compression"],
      "scenes": [{"nodes": [0]}],
      "nodes": [{"name": "cube", "mesh": 0}],
      "meshes": [{"primitives": [{"attributes": {"POSITION": 0, "NORMAL": 1}, "indices": )" +
        std::to_string(shape.indicesAccessor) + R"(,
        "extensions": {"KHR_draco_mesh_compression": {"bufferView": 0,
          "attributes": {"POSITION": )" +
        std::to_string(posId) + R"(, "NORMAL": )" + std::to_string(nrmId) + R"(}}}}]}],
      "accessors": [
        {"componentType": 5126, "count": 24, "type": "VEC3", "min": [-0.5,-0.5,-0.5], "max": [0.5,0.5,0.5]},
        {"componentType": 5126, "count": 24, "type": "VEC3"},
        {"componentType": 5125, "count": 36, "type": "SCALAR"}
      ],
      "bufferViews": [{"buffer": 0, "byteOffset": 0, "byteLength": )" +
        std::to_string(bin.size()) + R"(}],
      "buffers": [{"byteLength": )" +
        std::to_string(bin.size()) +
        (shape.text ? R"(, "uri": "data:application/octet-stream;base64,)" + base64(bin) + "\"" : "") +
        R"(}]
    })";
    // The text form carries the buffer inside its URI, so the JSON alone is the whole file. In the
    // other form the buffer has no URI and travels as the container's binary chunk.
    if (shape.text)
        return {json.begin(), json.end()};
    return makeGlb(json, bin);
}

// The name given here turns up in error messages, and the tests for errors look for it.
ModelLoadResult load(const std::vector<std::uint8_t>& bytes)
{
    return loadGltf(bytes.data(), bytes.size(), "fixture");
}

} // namespace

TEST(GltfLoader, NodesPrimitivesMaterialsAndTextures)
{
    const ModelLoadResult r = load(texturedModel());
    ASSERT_TRUE(r.ok()) << r.error;
    // Ends the test unless there is exactly one child, since the next line takes the first.
    ASSERT_EQ(r.root->children().size(), 1u);
    Object3D* parent = r.root->children()[0].get();
    EXPECT_EQ(parent->name, "parent");
    EXPECT_NEAR(parent->position.x, 5.0f, 1e-5f);
    EXPECT_NEAR(parent->scale.y, 2.0f, 1e-5f);
    Object3D* part = r.root->findByName("part");
    ASSERT_NE(part, nullptr);
    ASSERT_EQ(part->kind(), ObjectKind::Group); // two primitives: a group of two meshes
    ASSERT_EQ(part->children().size(), 2u);
    // The world positions below combine parent and child, so the matrices are brought up to date
    // from the root first.
    r.root->updateWorldMatrix();
    // The child's (0,1,0) offset is scaled by 2 and moved by 5 along x.
    EXPECT_NEAR(part->worldPosition().y, 2.0f, 1e-5f);
    EXPECT_NEAR(part->worldPosition().x, 5.0f, 1e-5f);

    const auto& first = static_cast<const Mesh&>(*part->children()[0]);
    ASSERT_EQ(first.geometry->indices.size(), 3u);
    EXPECT_EQ(first.geometry->uvs.size(), 3u);
    // The cast gives null for another kind of material, so the check that follows also proves that
    // a material without the unlit extension becomes a standard one.
    const auto* hull = dynamic_cast<const StandardMaterial*>(first.material());
    ASSERT_NE(hull, nullptr);
    EXPECT_FLOAT_EQ(hull->color.g, 0.25f); // factors are linear, kept as they are
    // The opacity is the fourth number of the base colour factor.
    EXPECT_FLOAT_EQ(hull->opacity, 0.5f);
    // Alpha mode BLEND makes the material transparent and also turns off its depth writes, so that
    // it does not hide what is drawn behind it later.
    EXPECT_TRUE(hull->transparent);
    EXPECT_FALSE(hull->depthWrite);
    EXPECT_EQ(hull->side, Side::Double);
    EXPECT_FLOAT_EQ(hull->metalness, 0.2f);
    EXPECT_FLOAT_EQ(hull->emissive.g, 0.5f);
    ASSERT_NE(hull->map, nullptr);
    EXPECT_EQ(hull->map->width(), 2);
    // A base colour texture holds sRGB values, unlike the linear factors above.
    EXPECT_EQ(hull->map->colorSpace, ColorSpace::Srgb);
    EXPECT_FALSE(hull->map->flipY);
    EXPECT_EQ(hull->map->wrapS, Wrap::ClampToEdge);
    // Texel 1, channel 1, with four bytes to a texel: byte 5 is the green of the second texel. The
    // first would have 0 there.
    EXPECT_EQ(hull->map->pixels()[4 * 1 + 1], 255); // second texel green

    const auto& second = static_cast<const Mesh&>(*part->children()[1]);
    EXPECT_TRUE(second.geometry->indices.empty());
    EXPECT_EQ(second.material()->kind(), MaterialKind::Basic); // KHR_materials_unlit
    // Comes from the alphaCutoff of the MASK mode, which is read for the unlit material as well.
    EXPECT_FLOAT_EQ(second.material()->alphaTest, 0.3f);
}

TEST(GltfLoader, DracoCompressedPrimitive)
{
    // The same cube in both containers, with the same checks, since the compressed data reaches
    // the loader by two routes: as a binary chunk and as base64 text.
    for (const bool text : {false, true}) {
        SCOPED_TRACE(text ? ".gltf" : ".glb");
        const ModelLoadResult r = load(dracoCube({.text = text}));
        ASSERT_TRUE(r.ok()) << r.error;
        auto* cube = r.root->findByName("cube");
        ASSERT_NE(cube, nullptr);
        ASSERT_EQ(cube->kind(), ObjectKind::Mesh);
        const Geometry& g = *static_cast<Mesh*>(cube)->geometry;
        EXPECT_EQ(g.indices.size(), 36u);
        EXPECT_EQ(g.normals.size(), g.positions.size());
        EXPECT_NEAR(g.boundingBox().min.x, -0.5f, 1e-3f);
        EXPECT_NEAR(g.boundingBox().max.y, 0.5f, 1e-3f);
        // Each triangle still faces out after quantisation.
        for (std::size_t t = 0; t < 12; ++t) {
            const vec3 a = g.positions[g.indices[3 * t]], b = g.positions[g.indices[3 * t + 1]],
                       c = g.positions[g.indices[3 * t + 2]];
            // The cube is centred on the origin, so the middle of a face points outwards. The
            // first line tests the winding, the next one the decoded normal.
            EXPECT_GT(glm::dot(glm::cross(b - a, c - a), (a + b + c) / 3.0f), 0.0f);
            EXPECT_GT(glm::dot(g.normals[g.indices[3 * t]], (a + b + c) / 3.0f), 0.0f);
        }
    }
}

TEST(GltfLoader, ClearErrorsForWhatItCannotRead)
{
    struct Case
    {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* expected; // part of the error text
    };
    std::vector<std::uint8_t> truncated = texturedModel();
    // Half the file keeps a valid start, but the total length in its header no longer fits the
    // bytes given.
    truncated.resize(truncated.size() / 2);
    // Nodes 0 and 1 are each other's children. Following them without a check would not end, so
    // the loader has to recognise the loop.
    const std::string cycleJson = R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}],
        "nodes": [{"children": [1]}, {"children": [0]}]})";
    // 1000 vectors of three floats need 12000 bytes, while the view and its buffer hold 12.
    const std::string outOfRange = R"({"asset": {"version": "2.0"}, "scenes": [{"nodes": [0]}],
        "nodes": [{"mesh": 0}], "meshes": [{"primitives": [{"attributes": {"POSITION": 0}}]}],
        "accessors": [{"bufferView": 0, "componentType": 5126, "count": 1000, "type": "VEC3"}],
        "bufferViews": [{"buffer": 0, "byteLength": 12}], "buffers": [{"byteLength": 12}]})";
    // The buffer lies in another file, named by a relative path. The load has to end in an error.
    const std::string externalFile = R"({"asset": {"version": "2.0"},
        "buffers": [{"byteLength": 12, "uri": "../../etc/passwd"}]})";
    // The Draco faults appear once for each container, because both have to report the same cause.
    // The expected texts are only parts of the messages, so the wording around them may change.
    const std::vector<Case> cases = {
        {"empty", {}, "empty"},
        {"garbage", {'n', 'o', 'p', 'e', '!', '!'}, "cannot read fixture"},
        {"truncated glb", truncated, "cannot read fixture"},
        {"cycle", makeGlb(cycleJson, {}), "cycle"},
        {"accessor past its buffer", makeGlb(outOfRange, std::vector<std::uint8_t>(12, 0)), "past the end"},
        {"external file", makeGlb(externalFile, {}), "cannot read fixture"},
        {"corrupt draco", dracoCube({.corrupt = true}), "Draco"},
        {"unknown draco attribute", dracoCube({.badAttributeId = 99}), "no attribute"},
        {"draco indices past the accessors", dracoCube({.indicesAccessor = 7}), "missing accessor"},
        {"text: corrupt draco", dracoCube({.corrupt = true, .text = true}), "Draco"},
        {"text: unknown draco attribute", dracoCube({.badAttributeId = 99, .text = true}), "no attribute"},
        {"text: draco indices past the accessors", dracoCube({.indicesAccessor = 7, .text = true}),
         "missing accessor"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The length is passed along with the pointer, and for the empty case it is 0, so the
        // loader must look at it before it reads a byte.
        const ModelLoadResult r = loadGltf(c.bytes.data(), c.bytes.size(), "fixture");
        EXPECT_FALSE(r.ok());
        // A failed load gives no root at all, not a partly built scene, and the reason is in the
        // error text.
        EXPECT_EQ(r.root, nullptr);
        EXPECT_NE(r.error.find(c.expected), std::string::npos) << r.error;
    }
}

TEST(GltfLoader, DecodesOnWorkerThreadsAtOnce)
{
    // Models load off the UI thread; several loads may overlap.
    const std::vector<std::uint8_t> plain = texturedModel();
    // Two kinds of model, so that image decoding and Draco decoding run side by side.
    const std::vector<std::uint8_t> draco = dracoCube();
    std::vector<std::future<ModelLoadResult>> loads;
    for (int i = 0; i < 8; ++i) {
        // Even turns load the textured model and odd ones the cube, four of each, so several
        // threads also read the same bytes at once.
        const auto& bytes = i % 2 ? draco : plain;
        // The async policy starts a thread for each load instead of putting the work off until
        // get(). The tasks hold references to the two buffers, which are declared before the
        // futures and so destroyed after them. Such a future waits for its task when it is
        // destroyed, so the bytes outlive the threads even if the test stops early.
        loads.push_back(
            std::async(std::launch::async, [&bytes] { return loadGltf(bytes.data(), bytes.size()); }));
    }
    for (auto& f : loads) {
        const ModelLoadResult r = f.get();
        EXPECT_TRUE(r.ok()) << r.error;
    }
}

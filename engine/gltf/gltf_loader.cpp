/*
 * Loads glTF models from memory, text or binary, into a tree of engine nodes. loadGltf() rejects
 * bad sizes, lets checkDracoPrimitives() test the compressed meshes, has tinygltf parse the bytes,
 * and then runs a Converter over the parsed model. The converter walks the node tree from the
 * scene's roots, building meshes, materials and textures as nodes refer to them and sharing them
 * through caches. Inconsistent data raises LoadError deep in that walk, and loadGltf() turns it
 * into an error text.
 */
#include "engine/gltf/gltf_loader.h"

#include "engine/gltf/tinygltf_config.h"
#include "engine/image_io.h"
#include "engine/nodes.h"

#include <draco/compression/decode.h>
#include <draco/core/decoder_buffer.h>
#include <glm/gtx/matrix_decompose.hpp>
#include <map>
#include <nlohmann/json.hpp>
#include <stdexcept>

namespace velmora::engine {

namespace {

// A load error with its text; caught at the top and turned into the result.
struct LoadError : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Takes the place of tinygltf's own image decoding. Whatever channels the source has, the result
// is described as 8-bit RGBA, the layout on which the size check in texture() rests.
bool decodeImageForGltf(tinygltf::Image* image, const int, std::string* err, std::string*, int, int,
                        const unsigned char* bytes, int size, void*)
{
    // A negative size becomes 0 here instead of a huge unsigned number.
    RgbaImage decoded = decodeImage(bytes, std::size_t(std::max(size, 0)));
    if (decoded.isNull()) {
        if (err)
            *err += "an embedded image cannot be decoded (PNG and JPEG are supported)";
        return false;
    }
    image->width = decoded.width;
    image->height = decoded.height;
    image->component = 4;
    image->bits = 8;
    image->pixel_type = TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE;
    image->image = std::move(decoded.pixels);
    return true;
}

// Raw vertex data of one primitive, before it becomes a Geometry.
struct PrimitiveData
{
    // Only positions are required. The other arrays stay empty when absent and may differ in
    // length; buildMesh() keeps the attributes that fit.
    std::vector<vec3> positions, normals;
    std::vector<vec2> uvs;
    std::vector<vec4> colors;
    std::vector<std::uint32_t> indices;
};

// Serves one load: it refers to the model and the warning list without owning them, so both must
// outlive it. Broken node or geometry references throw LoadError, after which the object is
// abandoned, whereas an unusable texture is just left out.
class Converter
{
public:
    Converter(const tinygltf::Model& model, std::vector<std::string>& warnings) : m(model), warnings(warnings)
    {}

    ObjectPtr convert(const std::string& label);

private:
    ObjectPtr buildNode(int index, int depth);
    std::vector<ObjectPtr> buildMesh(int meshIndex);
    PrimitiveData readPrimitive(const tinygltf::Primitive& p);
    MaterialPtr material(int index, bool vertexColors, bool flat);
    TexturePtr texture(int index, ColorSpace space);

    template <int N>
    std::vector<glm::vec<N, float>> readFloats(int accessorIndex, bool allowNarrower = false);
    std::vector<std::uint32_t> readIndices(int accessorIndex);
    // Bytes of an accessor's element i, bounds-checked.
    const unsigned char* element(const tinygltf::Accessor& a, std::size_t i, std::size_t elementSize);

    const tinygltf::Model& m;
    std::vector<std::string>& warnings;
    // Marks the nodes between a root and the one being built; meeting a marked node again means a
    // cycle.
    std::vector<bool> onPath;
    // Holds one slot per primitive of a mesh; a null geometry means that it has not been read yet.
    std::map<std::pair<int, bool>, std::vector<std::pair<GeometryPtr, std::pair<int, int>>>> meshCache;
    // The two flags belong in the key because they are stored in the material: primitives with and
    // without vertex colours cannot share one object.
    std::map<std::tuple<int, bool, bool>, MaterialPtr> materialCache;
    // Keyed by colour space too, as one image may serve both as colour and as plain data.
    std::map<std::pair<int, ColorSpace>, TexturePtr> textureCache;
};

// Finds the element through accessor, buffer view and buffer. With a view offset of 100, an
// accessor offset of 12 and a stride of 32, element 2 starts at 100 + 12 + 64 = 176; if it has 12
// bytes it ends at 188, which must lie within both the view and the buffer. The pointer may be
// unaligned, so callers copy multi-byte values out with memcpy.
const unsigned char* Converter::element(const tinygltf::Accessor& a, std::size_t i, std::size_t elementSize)
{
    if (a.bufferView < 0 || std::size_t(a.bufferView) >= m.bufferViews.size())
        throw LoadError("an accessor has no buffer view");
    const tinygltf::BufferView& view = m.bufferViews[std::size_t(a.bufferView)];
    if (view.buffer < 0 || std::size_t(view.buffer) >= m.buffers.size())
        throw LoadError("a buffer view points to no buffer");
    const auto& data = m.buffers[std::size_t(view.buffer)].data;
    // A stride of 0 means that the elements are tightly packed.
    const std::size_t stride = view.byteStride ? view.byteStride : elementSize;
    const std::size_t offset = view.byteOffset + a.byteOffset + stride * i;
    if (offset + elementSize > view.byteOffset + view.byteLength || offset + elementSize > data.size())
        throw LoadError("an accessor reads past the end of its buffer");
    return data.data() + offset;
}

// Converts an accessor of any component type handled below to float vectors. N is the wanted
// number of components; with allowNarrower an accessor with one fewer passes as well, and its last
// component keeps the fill value.
template <int N> std::vector<glm::vec<N, float>> Converter::readFloats(int accessorIndex, bool allowNarrower)
{
    if (accessorIndex < 0 || std::size_t(accessorIndex) >= m.accessors.size())
        throw LoadError("a primitive names a missing accessor");
    const tinygltf::Accessor& a = m.accessors[std::size_t(accessorIndex)];
    if (a.sparse.isSparse)
        throw LoadError("sparse accessors are not supported");
    // An unknown type comes back as -1 and so fails the comparison that follows.
    const int components = tinygltf::GetNumComponentsInType(std::uint32_t(a.type));
    if (components != N && !(allowNarrower && components == N - 1))
        throw LoadError("an attribute has an unexpected element type");
    const int componentSize = tinygltf::GetComponentSizeInBytes(std::uint32_t(a.componentType));
    if (componentSize <= 0)
        throw LoadError("an attribute has an unknown component type");
    // Filling with 1 gives RGB colours an alpha of 1, since the loop writes only the components
    // present.
    std::vector<glm::vec<N, float>> out(a.count, glm::vec<N, float>(1.0f));
    const std::size_t elementSize = std::size_t(components * componentSize);
    for (std::size_t i = 0; i < a.count; ++i) {
        const unsigned char* p = element(a, i, elementSize);
        for (int c = 0; c < components; ++c) {
            const unsigned char* q = p + c * componentSize;
            float v = 0.0f;
            switch (a.componentType) {
            case TINYGLTF_COMPONENT_TYPE_FLOAT:
                std::memcpy(&v, q, 4);
                break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_BYTE:
                // Normalized integers map their range to 0 to 1, so 255 becomes 1; otherwise the
                // number is taken as it is.
                v = float(*q) / (a.normalized ? 255.0f : 1.0f);
                break;
            case TINYGLTF_COMPONENT_TYPE_BYTE:
                // Signed types reach one step further below zero than above: -128 / 127 is about
                // -1.008, which is raised to -1. The 16-bit case does the same with -32768.
                v = a.normalized ? std::max(float(std::int8_t(*q)) / 127.0f, -1.0f) : float(std::int8_t(*q));
                break;
            case TINYGLTF_COMPONENT_TYPE_UNSIGNED_SHORT: {
                std::uint16_t s;
                std::memcpy(&s, q, 2);
                v = float(s) / (a.normalized ? 65535.0f : 1.0f);
                break;
            }
            case TINYGLTF_COMPONENT_TYPE_SHORT: {
                std::int16_t s;
                std::memcpy(&s, q, 2);
                v = a.normalized ? std::max(float(s) / 32767.0f, -1.0f) : float(s);
                break;
            }
            default:
                throw LoadError("an attribute has an unsupported component type");
            }
            out[i][c] = v;
        }
    }
    return out;
}

// Widens indices of 1, 2 or 4 bytes to 32 bits. The values are not compared with the vertex count
// here; buildMesh() does that.
std::vector<std::uint32_t> Converter::readIndices(int accessorIndex)
{
    if (accessorIndex < 0 || std::size_t(accessorIndex) >= m.accessors.size())
        throw LoadError("a primitive names a missing index accessor");
    const tinygltf::Accessor& a = m.accessors[std::size_t(accessorIndex)];
    const int size = tinygltf::GetComponentSizeInBytes(std::uint32_t(a.componentType));
    if (size != 1 && size != 2 && size != 4)
        throw LoadError("indices have an unsupported component type");
    std::vector<std::uint32_t> out(a.count);
    for (std::size_t i = 0; i < a.count; ++i) {
        const unsigned char* p = element(a, i, std::size_t(size));
        if (size == 1) {
            out[i] = *p;
        } else if (size == 2) {
            std::uint16_t s;
            std::memcpy(&s, p, 2);
            out[i] = s;
        } else {
            std::memcpy(&out[i], p, 4);
        }
    }
    return out;
}

PrimitiveData Converter::readPrimitive(const tinygltf::Primitive& p)
{
    // Draco primitives arrive here already decoded into plain accessors.
    PrimitiveData out;
    // Gives the accessor index of an attribute, or -1 if the primitive lacks it.
    const auto attr = [&p](const char* name) {
        const auto it = p.attributes.find(name);
        return it == p.attributes.end() ? -1 : it->second;
    };
    if (attr("POSITION") < 0)
        throw LoadError("a primitive has no positions");
    out.positions = readFloats<3>(attr("POSITION"));
    if (attr("NORMAL") >= 0)
        out.normals = readFloats<3>(attr("NORMAL"));
    if (attr("TEXCOORD_0") >= 0)
        out.uvs = readFloats<2>(attr("TEXCOORD_0"));
    // Colours may come as RGB or RGBA, hence the allowance for three components.
    if (attr("COLOR_0") >= 0)
        out.colors = readFloats<4>(attr("COLOR_0"), true);
    if (p.indices >= 0)
        out.indices = readIndices(p.indices);
    return out;
}

// Returns null for a missing texture, source or pixel data, so the material goes without that map.
// Null results are not cached.
TexturePtr Converter::texture(int index, ColorSpace space)
{
    if (index < 0 || std::size_t(index) >= m.textures.size())
        return nullptr;
    const auto key = std::make_pair(index, space);
    if (const auto it = textureCache.find(key); it != textureCache.end())
        return it->second;
    const tinygltf::Texture& t = m.textures[std::size_t(index)];
    if (t.source < 0 || std::size_t(t.source) >= m.images.size())
        return nullptr;
    const tinygltf::Image& img = m.images[std::size_t(t.source)];
    // A 2 × 2 image needs 16 bytes; a shorter array must not reach setPixels(), which is given
    // only a pointer and the size in texels.
    if (img.image.size() < std::size_t(img.width) * std::size_t(img.height) * 4)
        return nullptr;
    auto tex = std::make_shared<Texture>();
    tex->setPixels(img.width, img.height, img.image.data());
    tex->colorSpace = space;
    tex->flipY = false; // glTF puts v = 0 at the top of the image
    auto wrap = [](int mode) {
        // Modes other than clamp and mirror count as repeat, glTF's default.
        return mode == TINYGLTF_TEXTURE_WRAP_CLAMP_TO_EDGE
                   ? Wrap::ClampToEdge
                   : (mode == TINYGLTF_TEXTURE_WRAP_MIRRORED_REPEAT ? Wrap::MirroredRepeat : Wrap::Repeat);
    };
    tex->wrapS = tex->wrapT = Wrap::Repeat;
    if (t.sampler >= 0 && std::size_t(t.sampler) < m.samplers.size()) {
        tex->wrapS = wrap(m.samplers[std::size_t(t.sampler)].wrapS);
        tex->wrapT = wrap(m.samplers[std::size_t(t.sampler)].wrapT);
    }
    textureCache[key] = tex;
    return tex;
}

// The index is negative when a primitive names no material. Cached materials are shared, so
// changing one after the load affects all objects that use it.
MaterialPtr Converter::material(int index, bool vertexColors, bool flat)
{
    const auto key = std::make_tuple(index, vertexColors, flat);
    if (const auto it = materialCache.find(key); it != materialCache.end())
        return it->second;
    MaterialPtr result;
    if (index < 0 || std::size_t(index) >= m.materials.size()) {
        auto s = std::make_shared<StandardMaterial>();
        s->metalness = 1.0f; // glTF's default material
        s->roughness = 1.0f;
        s->flatShading = flat;
        result = s;
    } else {
        const tinygltf::Material& src = m.materials[std::size_t(index)];
        const auto& pbr = src.pbrMetallicRoughness;
        // An unlit material shows its base colour alone, so metalness, roughness and emission are
        // not read for it.
        const bool unlit = src.extensions.count("KHR_materials_unlit") > 0;
        if (unlit) {
            result = std::make_shared<BasicMaterial>();
        } else {
            auto s = std::make_shared<StandardMaterial>();
            s->metalness = float(pbr.metallicFactor);
            s->roughness = float(pbr.roughnessFactor);
            // Metalness and roughness are data and not colour, so they must not be decoded from
            // sRGB.
            s->metalRoughMap = texture(pbr.metallicRoughnessTexture.index, ColorSpace::Linear);
            if (src.emissiveFactor.size() == 3)
                s->emissive = Color(float(src.emissiveFactor[0]), float(src.emissiveFactor[1]),
                                    float(src.emissiveFactor[2]));
            s->emissiveMap = texture(src.emissiveTexture.index, ColorSpace::Srgb);
            // glTF multiplies the emissive texture by the factor, so with a black factor the map
            // could add nothing.
            if (s->emissiveMap && s->emissive == Color(0, 0, 0))
                s->emissiveMap = nullptr;
            s->flatShading = flat;
            result = s;
        }
        result->name = src.name;
        // glTF factors are already linear.
        if (pbr.baseColorFactor.size() == 4) {
            result->color = Color(float(pbr.baseColorFactor[0]), float(pbr.baseColorFactor[1]),
                                  float(pbr.baseColorFactor[2]));
            result->opacity = float(pbr.baseColorFactor[3]);
        }
        result->map = texture(pbr.baseColorTexture.index, ColorSpace::Srgb);
        result->side = src.doubleSided ? Side::Double : Side::Front;
        if (src.alphaMode == "BLEND") {
            result->transparent = true;
            // Without depth writes, a blended surface does not hide things behind it that are
            // drawn later.
            result->depthWrite = false;
        } else if (src.alphaMode == "MASK") {
            result->alphaTest = float(src.alphaCutoff);
        }
    }
    // Set after both branches, so that the default material gets it too.
    result->vertexColors = vertexColors;
    materialCache[key] = result;
    return result;
}

// Returns one object per supported primitive. Skipped modes leave a warning, so the result can be
// shorter than the primitive list and even empty. buildNode() has already checked meshIndex.
std::vector<ObjectPtr> Converter::buildMesh(int meshIndex)
{
    const tinygltf::Mesh& mesh = m.meshes[std::size_t(meshIndex)];
    std::vector<ObjectPtr> out;
    for (std::size_t pi = 0; pi < mesh.primitives.size(); ++pi) {
        const tinygltf::Primitive& p = mesh.primitives[pi];
        const int mode = p.mode;
        if (mode != TINYGLTF_MODE_TRIANGLES && mode != TINYGLTF_MODE_POINTS && mode != TINYGLTF_MODE_LINE &&
            mode != TINYGLTF_MODE_LINE_STRIP) {
            warnings.push_back("mesh " + std::to_string(meshIndex) + ": primitive mode " +
                               std::to_string(mode) + " skipped");
            continue;
        }
        // Geometry is shared by every node that uses the mesh.
        auto& cached = meshCache[{meshIndex, false}];
        // Sized for the whole mesh at once, so slot pi belongs to primitive pi even where others
        // were skipped.
        if (cached.size() <= pi)
            cached.resize(mesh.primitives.size());
        GeometryPtr geometry = cached[pi].first;
        if (!geometry) {
            PrimitiveData data = readPrimitive(p);
            // With 3 vertices the highest valid index is 2. The check comes before the geometry is
            // cached, so code that follows the indices later stays within the arrays.
            for (std::uint32_t i : data.indices) {
                if (i >= data.positions.size())
                    throw LoadError("an index points past the vertices");
            }
            geometry = std::make_shared<Geometry>();
            geometry->positions = std::move(data.positions);
            // Optional arrays of the wrong length are left out instead of failing the load.
            if (data.normals.size() == geometry->positions.size())
                geometry->normals = std::move(data.normals);
            if (data.uvs.size() == geometry->positions.size())
                geometry->uvs = std::move(data.uvs);
            if (data.colors.size() == geometry->positions.size())
                geometry->colors = std::move(data.colors);
            geometry->indices = std::move(data.indices);
            // Must follow the filling of the arrays: uploadGeometry() compares versions to tell
            // whether its GL copy is out of date.
            geometry->markChanged();
            cached[pi].first = geometry;
        }
        // glTF asks for flat shading where triangles come without normals. Points and lines have
        // no faces, so the flag stays off for them.
        const bool flat = geometry->normals.empty() && mode == TINYGLTF_MODE_TRIANGLES;
        MaterialPtr mat = material(p.material, !geometry->colors.empty(), flat);
        ObjectPtr obj;
        if (mode == TINYGLTF_MODE_TRIANGLES) {
            obj = std::make_shared<Mesh>(geometry, mat);
        } else if (mode == TINYGLTF_MODE_POINTS) {
            // Points and lines take just the colour and the vertex colour flag from the converted
            // glTF material.
            auto pm = std::make_shared<PointsMaterial>();
            pm->color = mat->color;
            pm->vertexColors = mat->vertexColors;
            pm->sizeAttenuation = false;
            obj = std::make_shared<Points>(geometry, pm);
        } else {
            auto lm = std::make_shared<LineMaterial>();
            lm->color = mat->color;
            lm->vertexColors = mat->vertexColors;
            // Line mode pairs the vertices, so 4 of them make 2 separate segments, while a strip
            // joins them into 3.
            obj = std::make_shared<Line>(
                geometry, lm, mode == TINYGLTF_MODE_LINE ? Line::Mode::Segments : Line::Mode::Strip);
        }
        obj->name = mesh.name;
        out.push_back(obj);
    }
    return out;
}

// Builds one node with its mesh, its transform and, by recursion, its children. A node reached
// through two parents without a cycle is built twice, but its geometry comes from the cache.
ObjectPtr Converter::buildNode(int index, int depth)
{
    if (index < 0 || std::size_t(index) >= m.nodes.size())
        throw LoadError("a node names a missing child");
    // onPath may be indexed only after the range check above. The depth limit bounds the
    // recursion: depth 256 still passes, 257 throws.
    if (onPath[std::size_t(index)] || depth > 256)
        throw LoadError("the node hierarchy has a cycle");
    onPath[std::size_t(index)] = true;
    const tinygltf::Node& node = m.nodes[std::size_t(index)];
    ObjectPtr obj;
    if (node.mesh >= 0) {
        if (std::size_t(node.mesh) >= m.meshes.size())
            throw LoadError("a node names a missing mesh");
        std::vector<ObjectPtr> prims = buildMesh(node.mesh);
        // A single object becomes the node itself, which saves a level in the tree; the node's
        // name then replaces the mesh's. With none or several, a group stands for the node.
        if (prims.size() == 1) {
            obj = prims.front();
        } else {
            obj = std::make_shared<Group>();
            for (ObjectPtr& p : prims)
                obj->add(p);
        }
    } else {
        obj = std::make_shared<Group>();
    }
    obj->name = node.name;
    // glTF stores matrices column by column, as glm does: element 13 is column 3, row 1, the y
    // translation.
    if (node.matrix.size() == 16) {
        mat4 matrix;
        for (int c = 0; c < 4; ++c)
            for (int r = 0; r < 4; ++r)
                matrix[c][r] = float(node.matrix[std::size_t(c * 4 + r)]);
        // decompose() demands these two, but a node keeps only scale, rotation and position, so
        // they are discarded.
        vec3 skew;
        vec4 perspective;
        glm::decompose(matrix, obj->scale, obj->quaternion, obj->position, skew, perspective);
    } else {
        // Parts that the file leaves out keep the object's initial values.
        if (node.translation.size() == 3)
            obj->position =
                vec3(float(node.translation[0]), float(node.translation[1]), float(node.translation[2]));
        // glTF lists x, y, z, w while glm's constructor takes w first: [0, 0, 0, 1] becomes
        // quat(1, 0, 0, 0), which is no rotation.
        if (node.rotation.size() == 4)
            obj->quaternion = glm::normalize(quat(float(node.rotation[3]), float(node.rotation[0]),
                                                  float(node.rotation[1]), float(node.rotation[2])));
        if (node.scale.size() == 3)
            obj->scale = vec3(float(node.scale[0]), float(node.scale[1]), float(node.scale[2]));
    }
    for (int child : node.children)
        obj->add(buildNode(child, depth + 1));
    // Taken off the path again, so that another branch may use the same node.
    onPath[std::size_t(index)] = false;
    return obj;
}

// Puts the roots under one new group named after label. They come from the default scene, or from
// scene 0 when the file names no valid default.
ObjectPtr Converter::convert(const std::string& label)
{
    // buildNode() indexes this by node number, so it needs its full size before the first call.
    onPath.assign(m.nodes.size(), false);
    auto root = std::make_shared<Group>();
    root->name = label;
    std::vector<int> roots;
    if (!m.scenes.empty()) {
        const int sceneIndex =
            m.defaultScene >= 0 && std::size_t(m.defaultScene) < m.scenes.size() ? m.defaultScene : 0;
        roots = m.scenes[std::size_t(sceneIndex)].nodes;
    } else {
        // Without scenes, the roots are the nodes that no other lists as a child: if node 0 has
        // child 1 and node 2 stands alone, they are 0 and 2. Child indices out of range are passed
        // over here; buildNode() throws when it meets one.
        std::vector<bool> isChild(m.nodes.size(), false);
        for (const auto& n : m.nodes)
            for (int c : n.children)
                if (c >= 0 && std::size_t(c) < isChild.size())
                    isChild[std::size_t(c)] = true;
        for (std::size_t i = 0; i < m.nodes.size(); ++i)
            if (!isChild[i])
                roots.push_back(int(i));
    }
    for (int n : roots)
        root->add(buildNode(n, 0));
    return root;
}

// tinygltf decodes Draco primitives while it parses, but ignores a failed
// decode and dereferences attribute ids it does not find. Check every Draco
// primitive first, so a bad one becomes an error text: the JSON of a binary
// model with its binary chunk, or a text model with its data: URI buffers.
std::string checkDracoPrimitives(const std::uint8_t* data, std::size_t size)
{
    // Reads four bytes, lowest first. It checks no range itself, so each caller has to make sure
    // that at + 4 does not exceed size.
    auto u32 = [data](std::size_t at) {
        return std::uint32_t(data[at]) | std::uint32_t(data[at + 1]) << 8 |
               std::uint32_t(data[at + 2]) << 16 | std::uint32_t(data[at + 3]) << 24;
    };
    const std::uint8_t* jsonBegin = data;
    const std::uint8_t* jsonEnd = data + size;
    const std::uint8_t* bin = nullptr;
    std::size_t binLength = 0;
    if (size >= 4 && std::memcmp(data, "glTF", 4) == 0) {
        // The first chunk's data begins at byte 20, after 12 bytes of file header and 8 of chunk
        // header. An empty result means no complaint about Draco data; a broken container is left
        // to tinygltf.
        if (size < 20)
            return {};
        const std::size_t jsonLength = u32(12);
        if (u32(16) != 0x4E4F534A || 20 + jsonLength > size)
            return {};
        // Chunks are padded to 4 bytes: a JSON length of 37 rounds up to 40, so the next chunk's
        // header starts at 60 and its data at 68.
        const std::size_t binHeader = 20 + ((jsonLength + 3) & ~std::size_t(3));
        if (binHeader + 8 <= size && u32(binHeader + 4) == 0x004E4942) {
            // The stated length is capped at the bytes that are really there.
            binLength = std::min<std::size_t>(u32(binHeader), size - binHeader - 8);
            bin = data + binHeader + 8;
        }
        jsonBegin = data + 20;
        jsonEnd = data + 20 + jsonLength;
    }
    // The last argument turns parse exceptions off; a syntax error yields a discarded value
    // instead.
    const nlohmann::json doc = nlohmann::json::parse(jsonBegin, jsonEnd, nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("meshes") || !doc["meshes"].is_array())
        return {};
    // The bytes of buffer i: the binary chunk (buffer 0 of a binary model
    // without a URI) or a decoded data: URI; empty when neither.
    std::map<std::size_t, std::vector<unsigned char>> decodedBuffers;
    // The pointer refers to the input or to decodedBuffers and lasts as long as they do. Adding
    // entries later does not disturb it, because std::map never moves its elements.
    const auto bufferBytes = [&](std::size_t index) -> std::pair<const std::uint8_t*, std::size_t> {
        if (!doc.contains("buffers") || !doc["buffers"].is_array() || index >= doc["buffers"].size())
            return {nullptr, 0};
        const auto& buffer = doc["buffers"][index];
        const bool hasUri = buffer.contains("uri") && buffer["uri"].is_string();
        if (!hasUri)
            return index == 0 && bin ? std::pair{bin, binLength} : std::pair{nullptr, std::size_t(0)};
        const std::string uri = buffer["uri"].get<std::string>();
        if (!tinygltf::IsDataURI(uri))
            return {nullptr, 0};
        // Decodes each URI once, however many primitives use it. A failed decode stays stored as
        // an empty vector.
        auto [it, added] = decodedBuffers.try_emplace(index);
        if (added) {
            std::string mime;
            if (!tinygltf::DecodeDataURI(&it->second, mime, uri, 0, false))
                it->second.clear();
        }
        return {it->second.data(), it->second.size()};
    };
    try {
        for (const auto& mesh : doc["meshes"]) {
            if (!mesh.contains("primitives") || !mesh["primitives"].is_array())
                continue;
            for (const auto& prim : mesh["primitives"]) {
                if (!prim.contains("extensions") ||
                    !prim["extensions"].contains("KHR_draco_mesh_compression"))
                    continue;
                const auto& ext = prim["extensions"]["KHR_draco_mesh_compression"];
                // tinygltf fills a Draco primitive's accessors by index without looking at the index.
                const std::size_t accessorCount =
                    doc.contains("accessors") && doc["accessors"].is_array() ? doc["accessors"].size() : 0;
                const auto knownAccessor = [accessorCount](const nlohmann::json& index) {
                    // The tests run from left to right, so only a non-negative integer is
                    // converted to unsigned.
                    return index.is_number_integer() && index.get<std::int64_t>() >= 0 &&
                           std::size_t(index.get<std::int64_t>()) < accessorCount;
                };
                if (prim.contains("indices") && !knownAccessor(prim["indices"]))
                    return "a Draco primitive names a missing accessor";
                if (prim.contains("attributes") && prim["attributes"].is_object()) {
                    for (const auto& [name, index] : prim["attributes"].items()) {
                        if (!knownAccessor(index))
                            return "a Draco primitive names a missing accessor for " + name;
                    }
                }
                if (!ext.contains("bufferView") || !ext["bufferView"].is_number_integer() ||
                    !ext.contains("attributes") || !ext["attributes"].is_object())
                    return "a Draco primitive lacks its buffer view or attributes";
                const auto viewIndex = ext["bufferView"].get<std::int64_t>();
                const bool hasViews = doc.contains("bufferViews") && doc["bufferViews"].is_array();
                if (!hasViews || viewIndex < 0 || std::size_t(viewIndex) >= doc["bufferViews"].size())
                    return "a Draco primitive names a missing buffer view";
                const auto& view = doc["bufferViews"][std::size_t(viewIndex)];
                // A missing entry reads as -1 and is refused by the next test; one of the wrong
                // type throws and ends in the catch below.
                const std::int64_t bufferIndex = view.value("buffer", std::int64_t(-1));
                if (bufferIndex < 0)
                    return "a Draco buffer view names a missing buffer";
                const auto [bytes, bytesLength] = bufferBytes(std::size_t(bufferIndex));
                if (!bytes)
                    return "a Draco primitive's buffer cannot be read";
                const std::size_t offset = view.value("byteOffset", std::size_t(0));
                const std::size_t length = view.value("byteLength", std::size_t(0));
                // Written as a subtraction because offset + length could wrap around. With 100
                // bytes, offset 90 and length 20, the 20 exceeds the 10 left and the view is
                // refused.
                if (offset > bytesLength || length > bytesLength - offset)
                    return "a Draco buffer view lies outside its buffer";
                draco::DecoderBuffer buffer;
                // Init() keeps just the pointer, so the bytes must stay in place until decoding
                // ends.
                buffer.Init(reinterpret_cast<const char*>(bytes + offset), length);
                draco::Decoder decoder;
                // The decoded mesh serves only these checks and is then thrown away; tinygltf
                // decodes the same data again.
                auto decoded = decoder.DecodeMeshFromBuffer(&buffer);
                if (!decoded.ok())
                    return "Draco decoding failed: " + decoded.status().error_msg_string();
                for (const auto& [name, id] : ext["attributes"].items()) {
                    // These are Draco's unique ids, not positions in its attribute list, and the
                    // lookup gives null for an unknown one.
                    if (!id.is_number_integer() || id.get<std::int64_t>() < 0 ||
                        !decoded.value()->GetAttributeByUniqueId(std::uint32_t(id.get<std::int64_t>())))
                        return "the Draco data has no attribute for " + name;
                    if (!prim.contains("attributes") || !prim["attributes"].contains(name))
                        return "the Draco attribute " + name + " is not an attribute of its primitive";
                }
            }
        }
    } catch (const nlohmann::json::exception&) {
        return {}; // malformed JSON: tinygltf reports it
    }
    return {};
}

} // namespace

// Failures found by the checks, the parser or the converter come back in result.error with label
// in the text, not as exceptions.
ModelLoadResult loadGltf(const std::uint8_t* data, std::size_t size, const std::string& label)
{
    ModelLoadResult result;
    // Four bytes are what the comparison with the binary signature reads, so shorter input must
    // stop here.
    if (!data || size < 4) {
        result.error = "cannot read " + label + ": empty file";
        return result;
    }
    // tinygltf takes the length as unsigned: a size of 4294967306 would be cut to 10 by the casts
    // below.
    if (size > 0xFFFFFFFFu) {
        result.error = "cannot read " + label + ": file too large";
        return result;
    }
    if (const std::string dracoError = checkDracoPrimitives(data, size); !dracoError.empty()) {
        result.error = "cannot read " + label + ": " + dracoError;
        return result;
    }
    tinygltf::TinyGLTF reader;
    // Must be set before loading, since tinygltf decodes images while it parses.
    reader.SetImageLoader(decodeImageForGltf, nullptr);
    tinygltf::Model model;
    std::string err, warn;
    const bool binary = std::memcmp(data, "glTF", 4) == 0;
    bool loaded = false;
    if (binary) {
        loaded = reader.LoadBinaryFromMemory(&model, &err, &warn, data, unsigned(size), "");
    } else {
        loaded = reader.LoadASCIIFromString(&model, &err, &warn, reinterpret_cast<const char*>(data),
                                            unsigned(size), "");
    }
    if (!loaded) {
        result.error = "cannot read " + label + ": " + (err.empty() ? "not a glTF 2.0 file" : err);
        return result;
    }
    if (!warn.empty())
        result.warnings.push_back(warn);
    try {
        // The converter writes straight into result.warnings, so warnings gathered before a
        // failure are kept.
        Converter converter(model, result.warnings);
        result.root = converter.convert(label);
    } catch (const LoadError& e) {
        result.root.reset();
        result.error = "cannot read " + label + ": " + e.what();
    }
    return result;
}

} // namespace velmora::engine

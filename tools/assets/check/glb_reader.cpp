/*
 * Turns the bytes of a binary glTF file into a GlbFile with flattened, scene-space geometry.
 * readGlb checks the header and chunks, parses the JSON, copies the binary chunk and collects the
 * materials. It then walks the node tree from the chosen scene, multiplying matrices on the way
 * down, and asks Parser for the geometry of the meshes it meets. Parser reads plain accessors or a
 * Draco stream into the same vectors, and readGlb transforms them before storing. Failures travel
 * up as false with a message in *error, and end as an empty optional.
 */
#include "glb_reader.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <draco/compression/decode.h>
#include <draco/mesh/mesh.h>
#include <functional>

namespace velmora::assets {

// An empty box starts inverted, with min at 1e30 and max at -1e30, so the first point sets both
// corners. After (2, 0, 5) alone, min and max are both (2, 0, 5).
void GlbBox::include(GlbVec3 p)
{
    min = {std::min(min.x, p.x), std::min(min.y, p.y), std::min(min.z, p.z)};
    max = {std::max(max.x, p.x), std::max(max.y, p.y), std::max(max.z, p.z)};
}

// The two extreme corners are enough, because no point of an axis-aligned box lies outside the
// range they span on an axis.
void GlbBox::include(const GlbBox& other)
{
    include(other.min);
    include(other.max);
}

// Recomputed from the positions on each call, so keep the result when it is needed repeatedly.
// Without positions the box stays inverted.
GlbBox GlbPrimitive::bounds() const
{
    GlbBox box;
    for (const GlbVec3& p : positions) {
        box.include(p);
    }
    return box;
}

// Boxes of different primitives can be merged directly because readGlb has already moved their
// positions into the shared scene frame.
GlbBox GlbFile::bounds() const
{
    GlbBox box;
    for (const GlbPrimitive& p : primitives) {
        box.include(p.bounds());
    }
    return box;
}

std::size_t GlbFile::triangleCount() const
{
    std::size_t n = 0;
    for (const GlbPrimitive& p : primitives) {
        n += p.triangleCount();
    }
    return n;
}

namespace {

// Column-major 4 × 4 matrix, as glTF stores it.
using Mat4 = std::array<float, 16>;

Mat4 identity()
{
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
}

// Computes a × b, so the result applies b to a point first and a second. Element (row, c) sits at
// index c * 4 + row; swapping the arguments would apply a child's transform outside its parent's.
Mat4 multiply(const Mat4& a, const Mat4& b)
{
    Mat4 r{};
    for (int c = 0; c < 4; ++c) {
        for (int row = 0; row < 4; ++row) {
            float s = 0;
            for (int k = 0; k < 4; ++k) {
                s += a[k * 4 + row] * b[c * 4 + k];
            }
            r[c * 4 + row] = s;
        }
    }
    return r;
}

Mat4 nodeMatrix(const QJsonObject& node)
{
    // An explicit matrix wins, and translation, rotation and scale are then ignored. Starting from
    // identity means an array shorter than 16 keeps identity values in the remaining slots.
    if (node.contains("matrix")) {
        const QJsonArray m = node["matrix"].toArray();
        Mat4 r = identity();
        for (int i = 0; i < 16 && i < m.size(); ++i) {
            r[i] = static_cast<float>(m[i].toDouble());
        }
        return r;
    }
    // Missing properties fall back to no translation, the identity quaternion (x, y, z, w order)
    // and unit scale, so a node with none of them yields the identity matrix.
    const QJsonArray t = node["translation"].toArray({0, 0, 0});
    const QJsonArray q = node["rotation"].toArray({0, 0, 0, 1});
    const QJsonArray s = node["scale"].toArray({1, 1, 1});
    const float x = static_cast<float>(q[0].toDouble());
    const float y = static_cast<float>(q[1].toDouble());
    const float z = static_cast<float>(q[2].toDouble());
    const float w = static_cast<float>(q[3].toDouble());
    const float sx = static_cast<float>(s[0].toDouble());
    const float sy = static_cast<float>(s[1].toDouble());
    const float sz = static_cast<float>(s[2].toDouble());
    // Equals translation × rotation × scale: each of the first three columns is a rotated axis
    // times its scale factor. With rotation (0, 0, 0.7071, 0.7071) and scale (2, 2, 2), the first
    // column becomes about (0, 2, 0), so local X turns to +Y at double length.
    return {(1 - 2 * (y * y + z * z)) * sx,
            2 * (x * y + z * w) * sx,
            2 * (x * z - y * w) * sx,
            0,
            2 * (x * y - z * w) * sy,
            (1 - 2 * (x * x + z * z)) * sy,
            2 * (y * z + x * w) * sy,
            0,
            2 * (x * z + y * w) * sz,
            2 * (y * z - x * w) * sz,
            (1 - 2 * (x * x + y * y)) * sz,
            0,
            static_cast<float>(t[0].toDouble()),
            static_cast<float>(t[1].toDouble()),
            static_cast<float>(t[2].toDouble()),
            1};
}

// Treats the point as having w = 1, which brings in the translation at m[12] to m[14]. The bottom
// row is not evaluated, so there is no perspective divide.
GlbVec3 transformPoint(const Mat4& m, GlbVec3 p)
{
    return {m[0] * p.x + m[4] * p.y + m[8] * p.z + m[12], m[1] * p.x + m[5] * p.y + m[9] * p.z + m[13],
            m[2] * p.x + m[6] * p.y + m[10] * p.z + m[14]};
}

// Leaves out the translation, since a direction has no position.
GlbVec3 transformNormal(const Mat4& m, GlbVec3 n)
{
    // Good enough for rotations and uniform scales, which is all our files use.
    GlbVec3 r{m[0] * n.x + m[4] * n.y + m[8] * n.z, m[1] * n.x + m[5] * n.y + m[9] * n.z,
              m[2] * n.x + m[6] * n.y + m[10] * n.z};
    const float len = std::sqrt(r.x * r.x + r.y * r.y + r.z * r.z);
    // A zero-length normal is returned as zero; dividing by its length would give NaN.
    if (len > 0) {
        r = {r.x / len, r.y / len, r.z / len};
    }
    return r;
}

// Keeps references, not copies, so the JSON object and the binary chunk must outlive the parser
// and stay unchanged while it is in use. In readGlb all three are locals of the same call.
class Parser
{
public:
    Parser(const QJsonObject& json, const QByteArray& bin) : m_json(json), m_bin(bin) {}

    // Fills the vectors of out in the mesh's local space; the caller applies the node transform.
    // On failure out may be partly filled, so the caller has to drop it.
    bool primitive(const QJsonObject& prim, GlbPrimitive& out, QString* error)
    {
        const QJsonObject attributes = prim["attributes"].toObject();
        const QJsonObject draco = prim["extensions"].toObject()["KHR_draco_mesh_compression"].toObject();
        // The Draco extension takes precedence: its own attribute map and buffer view are used,
        // and the accessors named by the primitive are not read.
        if (!draco.isEmpty()) {
            out.draco = true;
            return decodeDraco(draco, out, error);
        }
        if (!readVec3(attributes["POSITION"].toInt(-1), out.positions, error)) {
            return false;
        }
        if (attributes.contains("NORMAL") && !readVec3(attributes["NORMAL"].toInt(), out.normals, error)) {
            return false;
        }
        if (attributes.contains("COLOR_0") && !readColors(attributes["COLOR_0"].toInt(), out.colors, error)) {
            return false;
        }
        if (prim.contains("indices")) {
            return readIndices(prim["indices"].toInt(), out.indices, error);
        }
        // Without an index list, vertices are used in order. Writing 0, 1, 2 and so on lets
        // triangleCount() work for both kinds: 6 positions give 6 indices and so 2 triangles.
        for (std::uint32_t i = 0; i < out.positions.size(); ++i) {
            out.indices.push_back(i);
        }
        return true;
    }

private:
    // Bytes of a buffer view within the binary chunk, or nothing when out of range.
    const char* view(int index, qint64& length, qint64& stride) const
    {
        const QJsonArray views = m_json["bufferViews"].toArray();
        if (index < 0 || index >= views.size()) {
            return nullptr;
        }
        const QJsonObject v = views[index].toObject();
        const qint64 offset = v["byteOffset"].toInteger(0);
        length = v["byteLength"].toInteger(0);
        stride = v["byteStride"].toInteger(0);
        // Buffer 0 is the one served from the binary chunk; a view into another buffer is refused.
        // When the file had no such chunk, m_bin is empty and a view with a positive length fails
        // here.
        if (v["buffer"].toInt(0) != 0 || offset < 0 || length < 0 || offset + length > m_bin.size()) {
            return nullptr;
        }
        return m_bin.constData() + offset;
    }

    bool readVec3(int accessorIndex, std::vector<GlbVec3>& out, QString* error) const
    {
        const QJsonObject a = m_json["accessors"].toArray()[accessorIndex].toObject();
        qint64 length = 0;
        qint64 stride = 0;
        const char* data = view(a["bufferView"].toInt(-1), length, stride);
        const qint64 count = a["count"].toInteger(0);
        const qint64 offset = a["byteOffset"].toInteger(0);
        // A missing or zero stride means tightly packed elements, here three 4-byte floats.
        if (stride == 0) {
            stride = 12;
        }
        // The last element needs its 12 bytes but no full stride after it. With offset 0, stride
        // 24 and count 3, the view must hold 2 * 24 + 12 = 60 bytes, not 72. A count of zero skips
        // this test and gives an empty vector.
        if (data == nullptr || a["componentType"].toInt() != 5126 || a["type"].toString() != "VEC3" ||
            (count > 0 && offset + (count - 1) * stride + 12 > length)) {
            *error = QStringLiteral("bad VEC3 accessor %1").arg(accessorIndex);
            return false;
        }
        out.resize(count);
        for (qint64 i = 0; i < count; ++i) {
            std::memcpy(&out[i], data + offset + i * stride, 12);
        }
        return true;
    }

    // Float RGB or RGBA colours (the only kind our files hold).
    bool readColors(int accessorIndex, std::vector<GlbVec3>& out, QString* error) const
    {
        const QJsonObject a = m_json["accessors"].toArray()[accessorIndex].toObject();
        const QString type = a["type"].toString();
        // The width counts all components, alpha included, because it sets both the default stride
        // and the room needed by the last element.
        const int width = type == "VEC4" ? 16 : 12;
        qint64 length = 0;
        qint64 stride = 0;
        const char* data = view(a["bufferView"].toInt(-1), length, stride);
        const qint64 count = a["count"].toInteger(0);
        const qint64 offset = a["byteOffset"].toInteger(0);
        if (stride == 0) {
            stride = width;
        }
        if (data == nullptr || a["componentType"].toInt() != 5126 || (type != "VEC3" && type != "VEC4") ||
            (count > 0 && offset + (count - 1) * stride + width > length)) {
            *error = QStringLiteral("bad COLOR_0 accessor %1").arg(accessorIndex);
            return false;
        }
        out.resize(count);
        for (qint64 i = 0; i < count; ++i) {
            // Copies three floats even for RGBA, so alpha is dropped while the stride still steps
            // over it.
            std::memcpy(&out[i], data + offset + i * stride, 12);
        }
        return true;
    }

    bool readIndices(int accessorIndex, std::vector<std::uint32_t>& out, QString* error) const
    {
        const QJsonObject a = m_json["accessors"].toArray()[accessorIndex].toObject();
        qint64 length = 0;
        qint64 stride = 0;
        const char* data = view(a["bufferView"].toInt(-1), length, stride);
        const qint64 count = a["count"].toInteger(0);
        const qint64 offset = a["byteOffset"].toInteger(0);
        const int type = a["componentType"].toInt();
        // Maps the glTF component type to its byte size. Zero marks a type that cannot be an index
        // and makes the check below fail.
        const int size = type == 5125 ? 4 : (type == 5123 ? 2 : (type == 5121 ? 1 : 0));
        if (data == nullptr || size == 0 || offset + count * size > length) {
            *error = QStringLiteral("bad index accessor %1").arg(accessorIndex);
            return false;
        }
        out.resize(count);
        for (qint64 i = 0; i < count; ++i) {
            // Narrow indices fill the low bytes of a zeroed 32-bit value, which relies on a
            // little-endian host. The two bytes 05 01 become 0x0105, or 261. The reset on each
            // pass keeps the upper bytes zero.
            std::uint32_t v = 0;
            std::memcpy(&v, data + offset + i * size, size);
            out[i] = v;
        }
        return true;
    }

    bool decodeDraco(const QJsonObject& ext, GlbPrimitive& out, QString* error) const
    {
        qint64 length = 0;
        qint64 stride = 0;
        const char* data = view(ext["bufferView"].toInt(-1), length, stride);
        if (data == nullptr) {
            *error = QStringLiteral("bad Draco buffer view");
            return false;
        }
        draco::DecoderBuffer buffer;
        buffer.Init(data, static_cast<std::size_t>(length));
        draco::Decoder decoder;
        auto result = decoder.DecodeMeshFromBuffer(&buffer);
        if (!result.ok()) {
            *error = QStringLiteral("Draco decoding failed: %1")
                         .arg(QString::fromStdString(result.status().error_msg()));
            return false;
        }
        const draco::Mesh& mesh = *result.value();
        const QJsonObject ids = ext["attributes"].toObject();
        const auto readAttribute = [&](const char* name, std::vector<GlbVec3>& values) {
            // An absent attribute counts as success and leaves its vector empty, which makes
            // normals optional. POSITION therefore needs its own presence check below.
            if (!ids.contains(QLatin1String(name))) {
                return true;
            }
            // The numbers in the extension are Draco unique ids, not positions in the mesh's
            // attribute list, so the lookup must go by id.
            const draco::PointAttribute* attr = mesh.GetAttributeByUniqueId(ids[QLatin1String(name)].toInt());
            if (attr == nullptr || attr->num_components() != 3) {
                return false;
            }
            // Draco can share one stored value between several points. mapped_index resolves that,
            // giving one entry per point so positions and normals line up under the same index.
            values.resize(mesh.num_points());
            for (draco::PointIndex i(0); i < mesh.num_points(); ++i) {
                float v[3] = {0, 0, 0};
                attr->ConvertValue<float>(attr->mapped_index(i), 3, v);
                values[i.value()] = {v[0], v[1], v[2]};
            }
            return true;
        };
        if (!ids.contains("POSITION") || !readAttribute("POSITION", out.positions) ||
            !readAttribute("NORMAL", out.normals)) {
            *error = QStringLiteral("Draco attribute missing");
            return false;
        }
        // Faces refer to point indices, the same numbering used to fill the vectors above, so no
        // remapping is needed.
        for (draco::FaceIndex f(0); f < mesh.num_faces(); ++f) {
            for (int k = 0; k < 3; ++k) {
                out.indices.push_back(mesh.face(f)[k].value());
            }
        }
        return true;
    }

    const QJsonObject& m_json;
    const QByteArray& m_bin;
};

// Copying with memcpy avoids an unaligned read. The value comes out in host byte order, and the
// caller must make sure that at + 4 bytes exist.
std::uint32_t read32(const QByteArray& bytes, qsizetype at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, bytes.constData() + at, 4);
    return v;
}

QStringList stringList(const QJsonValue& value)
{
    QStringList out;
    for (const QJsonValue& v : value.toArray()) {
        out << v.toString();
    }
    return out;
}

} // namespace

std::optional<GlbFile> readGlb(const QByteArray& bytes, QString* error)
{
    QString localError;
    if (error == nullptr) {
        error = &localError;
    }
    // The 12-byte file header and the 8-byte header of the first chunk make 20 bytes. Testing the
    // size first is what permits the fixed-offset reads up to offset 16.
    if (bytes.size() < 20 || read32(bytes, 0) != 0x46546C67) {
        *error = QStringLiteral("not a glTF binary");
        return std::nullopt;
    }
    GlbFile file;
    file.version = read32(bytes, 4);
    if (read32(bytes, 8) != static_cast<std::uint32_t>(bytes.size())) {
        *error = QStringLiteral("length field does not match the file size");
        return std::nullopt;
    }
    const std::uint32_t jsonLength = read32(bytes, 12);
    // The sum is done in 64 bits because a huge length would wrap in 32: 20 + 0xFFFFFFFF would
    // become 19 and pass.
    if (read32(bytes, 16) != 0x4E4F534A || 20 + static_cast<qint64>(jsonLength) > bytes.size()) {
        *error = QStringLiteral("missing JSON chunk");
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument doc = QJsonDocument::fromJson(bytes.mid(20, jsonLength), &parseError);
    if (!doc.isObject()) {
        *error = QStringLiteral("bad JSON: %1").arg(parseError.errorString());
        return std::nullopt;
    }
    file.json = doc.object();
    QByteArray bin;
    // The next chunk starts right after the JSON. With a JSON length of 100, its length is at 120,
    // its type at 124 and its data at 128. If no binary chunk is found there, bin stays empty and
    // parsing goes on.
    const qsizetype binAt = 20 + jsonLength;
    if (binAt + 8 <= bytes.size() && read32(bytes, binAt + 4) == 0x004E4942) {
        const std::uint32_t binLength = read32(bytes, binAt);
        if (binAt + 8 + static_cast<qint64>(binLength) > bytes.size()) {
            *error = QStringLiteral("truncated BIN chunk");
            return std::nullopt;
        }
        bin = bytes.mid(binAt + 8, binLength);
    }
    file.extensionsUsed = stringList(file.json["extensionsUsed"]);
    file.extensionsRequired = stringList(file.json["extensionsRequired"]);

    // One entry is stored per JSON material, in file order, so a primitive's material number can
    // index this list directly.
    for (const QJsonValue& v : file.json["materials"].toArray()) {
        const QJsonObject m = v.toObject();
        GlbMaterialInfo info;
        info.name = m["name"].toString();
        // Recorded separately because the defaults below would otherwise hide whether the block
        // was present.
        info.metalRough = m.contains("pbrMetallicRoughness");
        const QJsonObject pbr = m["pbrMetallicRoughness"].toObject();
        const QJsonArray base = pbr["baseColorFactor"].toArray({1, 1, 1, 1});
        for (int i = 0; i < 4; ++i) {
            // The fallback also covers short arrays: a factor with three numbers gets alpha 1.
            info.baseColor[i] = static_cast<float>(base[i].toDouble(1));
        }
        info.metallic = static_cast<float>(pbr["metallicFactor"].toDouble(1));
        info.roughness = static_cast<float>(pbr["roughnessFactor"].toDouble(1));
        const QJsonArray em = m["emissiveFactor"].toArray({0, 0, 0});
        for (int i = 0; i < 3; ++i) {
            info.emissive[i] = static_cast<float>(em[i].toDouble(0));
        }
        file.materials.push_back(info);
    }

    const QJsonArray nodes = file.json["nodes"].toArray();
    const QJsonArray meshes = file.json["meshes"].toArray();
    Parser parser(file.json, bin);
    bool ok = true;
    // Held in a std::function so the lambda can call itself. A mesh used by two nodes is decoded
    // twice and yields separate primitives, each with its own node's transform.
    const std::function<void(int, const Mat4&, int)> visit = [&](int index, const Mat4& parent, int depth) {
        // The depth limit ends the recursion if children form a cycle. Once ok is false, pending
        // siblings and roots return here at once.
        if (!ok || index < 0 || index >= nodes.size() || depth > 64) {
            ok = false;
            return;
        }
        const QJsonObject node = nodes[index].toObject();
        // Parent on the left, so a point goes through the node's own transform first and then
        // through its ancestors'.
        const Mat4 world = multiply(parent, nodeMatrix(node));
        if (node.contains("mesh")) {
            const QJsonObject mesh = meshes[node["mesh"].toInt()].toObject();
            for (const QJsonValue& pv : mesh["primitives"].toArray()) {
                GlbPrimitive prim;
                prim.nodeName = node["name"].toString();
                prim.meshName = mesh["name"].toString();
                prim.material = pv.toObject()["material"].toInt(-1);
                if (!parser.primitive(pv.toObject(), prim, error)) {
                    ok = false;
                    return;
                }
                for (GlbVec3& p : prim.positions) {
                    p = transformPoint(world, p);
                }
                for (GlbVec3& n : prim.normals) {
                    n = transformNormal(world, n);
                }
                file.primitives.push_back(std::move(prim));
            }
        }
        for (const QJsonValue& child : node["children"].toArray()) {
            visit(child.toInt(-1), world, depth + 1);
        }
    };
    const QJsonArray scenes = file.json["scenes"].toArray();
    // Without a scene number the first scene is used. If there are no scenes, the walk has no
    // roots and the result has no primitives, which is not an error.
    const QJsonObject scene = scenes[file.json["scene"].toInt(0)].toObject();
    for (const QJsonValue& n : scene["nodes"].toArray()) {
        visit(n.toInt(-1), identity(), 0);
    }
    if (!ok) {
        // Parser failures have already written their message; a bad node index or excessive depth
        // only cleared ok, so a message is supplied here.
        if (error->isEmpty()) {
            *error = QStringLiteral("bad node tree");
        }
        return std::nullopt;
    }
    return file;
}

} // namespace velmora::assets

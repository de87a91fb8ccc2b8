/*
 * Turns a document of meshes and materials into the bytes of one glTF binary file. encodeGlb walks
 * the parts once: geometry goes into a shared binary buffer while accessors, meshes and nodes are
 * collected as JSON arrays that refer to each other by index. Compressed parts go through
 * encodeDraco, whose decoded counts feed the accessors. The JSON is assembled only after the
 * binary data is complete, since it records the offsets and the final length, and both chunks are
 * then framed with the GLB headers.
 */
#include "glb_writer.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <draco/compression/decode.h>
#include <draco/compression/encode.h>
#include <draco/mesh/mesh.h>
#include <limits>
#include <memory>
#include <stdexcept>

namespace velmora::assets {

namespace {

// glTF reuses the OpenGL enum values for component types and buffer targets, so these go into the
// JSON as they are.
constexpr int componentFloat = 5126;
constexpr int componentUShort = 5123;
constexpr int componentUInt = 5125;
constexpr int targetArray = 34962;
constexpr int targetElements = 34963;

double srgbToLinear(unsigned channel)
{
    const double c = channel / 255.0;
    return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
}

// Takes 0xRRGGBB and rounds to four decimals to keep the JSON short; 0xFF still gives exactly 1.
QJsonArray linearColor(unsigned rgb)
{
    const auto round4 = [](double v) { return std::round(v * 10000.0) / 10000.0; };
    return {round4(srgbToLinear((rgb >> 16) & 0xFF)), round4(srgbToLinear((rgb >> 8) & 0xFF)),
            round4(srgbToLinear(rgb & 0xFF))};
}

// Binary chunk under construction, each view aligned to 4 bytes.
struct BinaryBuffer
{
    QByteArray bytes;
    // A view's position in this array is the index that accessors use; offsets stay valid because
    // bytes only grows at the end.
    QJsonArray views;

    int addView(const void* data, std::size_t size, int target)
    {
        // Padding goes in before the offset is read: after 10 bytes, two zeros follow and the view
        // starts at 12. Its byteLength leaves the padding out.
        while (bytes.size() % 4 != 0) {
            bytes.append('\0');
        }
        QJsonObject view{{"buffer", 0},
                         {"byteOffset", static_cast<qint64>(bytes.size())},
                         {"byteLength", static_cast<qint64>(size)}};
        // Zero means no target, as for Draco data, which is neither a plain vertex nor a plain
        // index array.
        if (target != 0) {
            view.insert("target", target);
        }
        bytes.append(static_cast<const char*>(data), static_cast<qsizetype>(size));
        views.append(view);
        return static_cast<int>(views.size() - 1);
    }
};

// Leaves bufferView to the caller, since Draco accessors go without one. The count is passed in
// because a decoded Draco mesh may have a different number of points than values. glTF requires
// bounds for POSITION.
QJsonObject vec3Accessor(const std::vector<V3>& values, int count, bool withBounds)
{
    QJsonObject a{{"componentType", componentFloat}, {"count", count}, {"type", "VEC3"}};
    if (withBounds) {
        V3 lo{std::numeric_limits<float>::max(), std::numeric_limits<float>::max(),
              std::numeric_limits<float>::max()};
        // Starts at the most negative float, so the first vertex replaces both limits.
        V3 hi = lo * -1.0f;
        for (const V3& v : values) {
            lo = {std::min(lo.x, v.x), std::min(lo.y, v.y), std::min(lo.z, v.z)};
            hi = {std::max(hi.x, v.x), std::max(hi.y, v.y), std::max(hi.z, v.z)};
        }
        a.insert("min", QJsonArray{lo.x, lo.y, lo.z});
        a.insert("max", QJsonArray{hi.x, hi.y, hi.z});
    }
    return a;
}

// Draco-encoded bytes of one mesh and the unique ids of its attributes.
struct DracoBlob
{
    std::vector<char> bytes;
    int positionId = -1;
    int normalId = -1;
    // Both counts are taken from the decoded mesh, not from the input.
    int pointCount = 0;
    int faceCount = 0;
};

// Copies the mesh into Draco's own structure, compresses it and reads it back for the counts.
// Needs as many normals as positions and an index count divisible by three, because both loops
// index without checking.
DracoBlob encodeDraco(const MeshData& mesh)
{
    draco::Mesh dm;
    const auto n = static_cast<draco::PointIndex::ValueType>(mesh.positions.size());
    dm.set_num_points(n);
    const auto addAttribute = [&](draco::GeometryAttribute::Type type, const std::vector<V3>& values) {
        draco::GeometryAttribute ga;
        ga.Init(type, nullptr, 3, draco::DT_FLOAT32, false, sizeof(float) * 3, 0);
        // The true asks for an identity mapping: point i uses value i in both attributes, so one
        // face index serves position and normal alike.
        const int id = dm.AddAttribute(ga, true, n);
        for (draco::PointIndex::ValueType i = 0; i < n; ++i) {
            const float v[3] = {values[i].x, values[i].y, values[i].z};
            dm.attribute(id)->SetAttributeValue(draco::AttributeValueIndex(i), v);
        }
        return id;
    };
    const int pos = addAttribute(draco::GeometryAttribute::POSITION, mesh.positions);
    const int nor = addAttribute(draco::GeometryAttribute::NORMAL, mesh.normals);
    for (std::size_t t = 0; t < mesh.indices.size(); t += 3) {
        draco::Mesh::Face face;
        for (int k = 0; k < 3; ++k) {
            face[k] = draco::PointIndex(mesh.indices[t + k]);
        }
        dm.AddFace(face);
    }

    draco::Encoder encoder;
    // Positions are quantized to 14 bits over the largest extent of the mesh; for a mesh 16 units
    // wide a step is about 16 / 16383, or 0.001 units.
    encoder.SetAttributeQuantization(draco::GeometryAttribute::POSITION, 14);
    encoder.SetAttributeQuantization(draco::GeometryAttribute::NORMAL, 10);
    // Speeds run from 0 (smallest output) to 10 (fastest), so 3 leans toward size.
    encoder.SetSpeedOptions(3, 3);
    encoder.SetEncodingMethod(draco::MESH_EDGEBREAKER_ENCODING);
    draco::EncoderBuffer buffer;
    const draco::Status status = encoder.EncodeMeshToBuffer(dm, &buffer);
    if (!status.ok()) {
        throw std::runtime_error(std::string("draco encoding failed: ") + status.error_msg());
    }

    DracoBlob blob;
    blob.bytes.assign(buffer.data(), buffer.data() + buffer.size());
    // The glTF extension refers to attributes by unique id, not by their index in the mesh.
    blob.positionId = static_cast<int>(dm.attribute(pos)->unique_id());
    blob.normalId = static_cast<int>(dm.attribute(nor)->unique_id());

    // Decode once: the accessor counts must describe what a loader will get.
    draco::DecoderBuffer in;
    // The decoder buffer only points at the bytes, so blob.bytes must stay unchanged until
    // decoding is done.
    in.Init(blob.bytes.data(), blob.bytes.size());
    draco::Decoder decoder;
    auto decoded = decoder.DecodeMeshFromBuffer(&in);
    if (!decoded.ok()) {
        throw std::runtime_error("draco output does not decode");
    }
    blob.pointCount = static_cast<int>(decoded.value()->num_points());
    blob.faceCount = static_cast<int>(decoded.value()->num_faces());
    return blob;
}

} // namespace

QByteArray encodeGlb(const GlbDocument& doc)
{
    BinaryBuffer bin;
    QJsonArray accessors;
    QJsonArray meshes;
    QJsonArray nodes;
    QJsonArray rootChildren;

    for (const GlbPart& part : doc.parts) {
        const MeshData& m = part.mesh;
        // 65535 is reserved as the restart value for 16-bit indices. With 65535 vertices the
        // highest index is 65534 and still fits; one more vertex needs 32 bits.
        const bool wide = m.positions.size() > 65535;
        QJsonObject primitive{{"material", part.material}, {"mode", 4}};
        QJsonObject attributes;
        if (doc.draco) {
            // encodeDraco passes on only positions and normals, so colours would be lost silently
            // without this check.
            if (!m.colors.empty()) {
                throw std::runtime_error("vertex colours are only written for uncompressed meshes");
            }
            const DracoBlob blob = encodeDraco(m);
            const int view = bin.addView(blob.bytes.data(), blob.bytes.size(), 0);
            // These accessors have no bufferView; the loader fills them from the compressed data
            // named in the extension.
            QJsonObject posAcc = vec3Accessor(m.positions, blob.pointCount, true);
            QJsonObject norAcc = vec3Accessor(m.normals, blob.pointCount, false);
            accessors.append(posAcc);
            attributes.insert("POSITION", accessors.size() - 1);
            accessors.append(norAcc);
            attributes.insert("NORMAL", accessors.size() - 1);
            // Describes the indices after decompression, three per decoded face.
            accessors.append(
                QJsonObject{{"componentType", blob.pointCount > 65535 ? componentUInt : componentUShort},
                            {"count", blob.faceCount * 3},
                            {"type", "SCALAR"}});
            primitive.insert("indices", accessors.size() - 1);
            primitive.insert(
                "extensions",
                QJsonObject{{"KHR_draco_mesh_compression",
                             QJsonObject{{"bufferView", view},
                                         {"attributes", QJsonObject{{"POSITION", blob.positionId},
                                                                    {"NORMAL", blob.normalId}}}}}});
        } else {
            const int count = static_cast<int>(m.positions.size());
            QJsonObject posAcc = vec3Accessor(m.positions, count, true);
            // No byteStride is written, so loaders assume 12 bytes per vertex; this relies on V3
            // being exactly three packed floats.
            posAcc.insert("bufferView",
                          bin.addView(m.positions.data(), m.positions.size() * sizeof(V3), targetArray));
            accessors.append(posAcc);
            attributes.insert("POSITION", accessors.size() - 1);
            QJsonObject norAcc = vec3Accessor(m.normals, count, false);
            norAcc.insert("bufferView",
                          bin.addView(m.normals.data(), m.normals.size() * sizeof(V3), targetArray));
            accessors.append(norAcc);
            attributes.insert("NORMAL", accessors.size() - 1);
            if (!m.colors.empty()) {
                // The attributes of a primitive must have equal counts, and the colour accessor
                // below reuses the position count.
                if (m.colors.size() != m.positions.size()) {
                    throw std::runtime_error("vertex colours do not match the positions");
                }
                QJsonObject colAcc = vec3Accessor(m.colors, count, false);
                colAcc.insert("bufferView",
                              bin.addView(m.colors.data(), m.colors.size() * sizeof(V3), targetArray));
                accessors.append(colAcc);
                attributes.insert("COLOR_0", accessors.size() - 1);
            }
            int indexView = 0;
            if (wide) {
                indexView =
                    bin.addView(m.indices.data(), m.indices.size() * sizeof(std::uint32_t), targetElements);
            } else {
                // Narrowing loses nothing here, because an index below the vertex count is at most
                // 65534.
                std::vector<std::uint16_t> narrow(m.indices.begin(), m.indices.end());
                indexView = bin.addView(narrow.data(), narrow.size() * sizeof(std::uint16_t), targetElements);
            }
            accessors.append(QJsonObject{{"bufferView", indexView},
                                         {"componentType", wide ? componentUInt : componentUShort},
                                         {"count", static_cast<int>(m.indices.size())},
                                         {"type", "SCALAR"}});
            primitive.insert("indices", accessors.size() - 1);
        }
        primitive.insert("attributes", attributes);
        meshes.append(QJsonObject{{"name", part.name}, {"primitives", QJsonArray{primitive}}});
        // The mesh must be appended first, as the node refers to the last entry of meshes.
        nodes.append(QJsonObject{{"name", part.name}, {"mesh", meshes.size() - 1}});
        rootChildren.append(nodes.size() - 1);
    }

    QJsonArray materials;
    // Document order is kept, so the material index of a part stays valid in the file.
    for (const GlbMaterial& mat : doc.materials) {
        QJsonArray base = linearColor(mat.baseColor);
        base.append(1.0);
        QJsonObject m{{"name", mat.name},
                      {"pbrMetallicRoughness", QJsonObject{{"baseColorFactor", base},
                                                           {"metallicFactor", mat.metallic},
                                                           {"roughnessFactor", mat.roughness}}}};
        if (mat.emissive != 0) {
            // Left out when zero, because the glTF default is already black.
            m.insert("emissiveFactor", linearColor(mat.emissive));
        }
        materials.append(m);
    }

    QJsonObject root{{"asset", QJsonObject{{"version", "2.0"}, {"generator", "Velmora asset generator"}}},
                     {"scene", 0},
                     {"scenes", QJsonArray{QJsonObject{{"nodes", rootChildren}}}},
                     {"nodes", nodes},
                     {"meshes", meshes},
                     {"materials", materials},
                     {"accessors", accessors},
                     {"bufferViews", bin.views}};
    // Pads before the length is recorded, so the buffer's byteLength and the BIN chunk length
    // agree.
    while (bin.bytes.size() % 4 != 0) {
        bin.bytes.append('\0');
    }
    // A first buffer without a uri stands for the BIN chunk of the same file.
    root.insert("buffers", QJsonArray{QJsonObject{{"byteLength", static_cast<qint64>(bin.bytes.size())}}});
    if (doc.draco) {
        root.insert("extensionsUsed", QJsonArray{"KHR_draco_mesh_compression"});
        // Required as well as used, since no uncompressed fallback is stored: a loader without
        // Draco support has to reject the file.
        root.insert("extensionsRequired", QJsonArray{"KHR_draco_mesh_compression"});
    }

    QByteArray json = QJsonDocument(root).toJson(QJsonDocument::Compact);
    // Spaces keep the padded chunk valid JSON, which zero bytes would not.
    while (json.size() % 4 != 0) {
        json.append(' ');
    }
    QByteArray out;
    const auto put32 = [&out](std::uint32_t v) {
        char b[4];
        std::memcpy(b, &v, 4); // glb is little-endian, as is every machine we build on
        out.append(b, 4);
    };
    // A 12-byte file header plus 8 bytes of length and type per chunk: 1000 bytes of JSON and 2000
    // of binary give 3028.
    const auto total = static_cast<std::uint32_t>(12 + 8 + json.size() + 8 + bin.bytes.size());
    put32(0x46546C67); // "glTF"
    put32(2);
    put32(total);
    put32(static_cast<std::uint32_t>(json.size()));
    put32(0x4E4F534A); // "JSON"
    out.append(json);
    put32(static_cast<std::uint32_t>(bin.bytes.size()));
    put32(0x004E4942); // "BIN\0"
    out.append(bin.bytes);
    return out;
}

} // namespace velmora::assets

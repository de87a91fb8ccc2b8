// Checks of the committed glTF models: container, compression, geometry
// and the placement facts the surface code relies on.

#include "asset_test_support.h"

#include <QDirIterator>
#include <QFileInfo>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <numeric>

using namespace velmora::assets;
using namespace velmora::assets::test;

namespace {

const QString platformPath = QStringLiteral("models/facilities/extractor/BasePlatforme_v1.glb");
const QString bodyPath = QStringLiteral("models/facilities/extractor/Basereste_v1.glb");
const QString lampsPath = QStringLiteral("models/facilities/extractor/BaseLampes_v1.glb");
const QString dronePath = QStringLiteral("models/drone.glb");
const QString labPath = QStringLiteral("models/facilities/research/lab.glb");

// Antenna tip in the extractor pieces' shared frame (where lightning arcs start).
constexpr std::array<float, 3> antennaTip{-0.999f, 5.312f, 52.501f};

struct ModelCase
{
    QString path;
    // Whether its meshes must be Draco-compressed.
    bool draco;
};

// Copies the path constants, so it must stay below them: within one source file, such objects are
// initialised in the order they are written.
const ModelCase modelCases[] = {
    {dronePath, true}, {labPath, true}, {lampsPath, true}, {platformPath, false}, {bodyPath, false},
};

// Copies four bytes in the machine's own order, so the value matches the file's little-endian
// field on a little-endian host. memcpy allows any alignment; the caller makes sure that at + 4
// does not pass the end.
std::uint32_t le32(const QByteArray& b, int at)
{
    std::uint32_t v = 0;
    std::memcpy(&v, b.constData() + at, 4);
    return v;
}

// Weighs the base colour factors, which glTF defines as linear, so no gamma step is needed. Alpha
// plays no part.
float linearLuma(const GlbMaterialInfo& m)
{
    return 0.2126f * m.baseColor[0] + 0.7152f * m.baseColor[1] + 0.0722f * m.baseColor[2];
}

// The mean of the vertices, not of area or volume, so finely divided regions pull it towards them.
// Dividing by at least 1 avoids a division by zero for a primitive without positions.
GlbVec3 centroid(const GlbPrimitive& p)
{
    GlbVec3 c;
    for (const GlbVec3& v : p.positions) {
        c = {c.x + v.x, c.y + v.y, c.z + v.z};
    }
    const float n = static_cast<float>(std::max<std::size_t>(1, p.positions.size()));
    return {c.x / n, c.y / n, c.z / n};
}

// Returns the first match in file order, or null. The pointer leads into f.primitives, so the
// GlbFile must outlive it; callers keep the model in a named variable for that reason.
const GlbPrimitive* byNode(const GlbFile& f, const QString& prefix)
{
    for (const GlbPrimitive& p : f.primitives) {
        if (p.nodeName.startsWith(prefix)) {
            return &p;
        }
    }
    return nullptr;
}

// 3 × 3 rotation as columns.
using Mat3 = std::array<std::array<double, 3>, 3>;

// The first index of m is the column and the second the row. With rotation(2, 90), the vector (1,
// 0, 0) picks out the first column and becomes (0, 1, 0).
std::array<double, 3> apply(const Mat3& m, std::array<double, 3> v)
{
    return {m[0][0] * v[0] + m[1][0] * v[1] + m[2][0] * v[2],
            m[0][1] * v[0] + m[1][1] * v[1] + m[2][1] * v[2],
            m[0][2] * v[0] + m[1][2] * v[1] + m[2][2] * v[2]};
}

// Each column of the result is a applied to that column of b, so the product turns a vector by b
// first and by a second.
Mat3 multiply(const Mat3& a, const Mat3& b)
{
    Mat3 r{};
    for (int c = 0; c < 3; ++c) {
        r[c] = apply(a, b[c]);
    }
    return r;
}

// Right-handed turn in degrees about X (0), Y (1) or Z (any other value). The inner braces are
// columns, not rows: rotation(0, 90) takes +Y to +Z, and rotation(1, 90) takes +Z to +X.
Mat3 rotation(int axis, double deg)
{
    const double a = deg * M_PI / 180;
    const double c = std::cos(a);
    const double s = std::sin(a);
    switch (axis) {
    case 0:
        return {{{1, 0, 0}, {0, c, s}, {0, -s, c}}};
    case 1:
        return {{{c, 0, -s}, {0, 1, 0}, {s, 0, c}}};
    default:
        return {{{c, s, 0}, {-s, c, 0}, {0, 0, 1}}};
    }
}

// The vector must not have zero length; the test below nudges directions at the poles before this
// could happen.
std::array<double, 3> normalized(std::array<double, 3> v)
{
    const double l = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    return {v[0] / l, v[1] / l, v[2] / l};
}

} // namespace

TEST(Models, EachFileIsGltf2BinaryWithTheRightCompression)
{
    for (const ModelCase& c : modelCases) {
        SCOPED_TRACE(c.path.toStdString());
        const QByteArray bytes = readResource(c.path);
        // Room for the 12-byte file header and the 8-byte header of the first chunk. It must come
        // before the le32() reads, which do not check the size.
        ASSERT_GE(bytes.size(), 20);
        EXPECT_EQ(le32(bytes, 0), 0x46546C67U) << "magic";
        EXPECT_EQ(le32(bytes, 4), 2U) << "version";
        // The header's length field counts the whole file, itself included, so a truncated file or
        // one with extra bytes at its end fails here.
        EXPECT_EQ(le32(bytes, 8), static_cast<std::uint32_t>(bytes.size())) << "length";
        const GlbFile file = loadModel(c.path);
        EXPECT_EQ(file.json["asset"].toObject()["version"].toString(), QStringLiteral("2.0"));
        const QString draco = QStringLiteral("KHR_draco_mesh_compression");
        EXPECT_EQ(file.extensionsUsed.contains(draco), c.draco);
        // Listed as required and not just used, so a loader without Draco support rejects the file
        // instead of drawing it without its geometry.
        EXPECT_EQ(file.extensionsRequired.contains(draco), c.draco);
        ASSERT_FALSE(file.primitives.empty());
        for (const GlbPrimitive& p : file.primitives) {
            SCOPED_TRACE(p.nodeName.toStdString());
            EXPECT_EQ(p.draco, c.draco);
            EXPECT_FALSE(p.positions.empty());
            EXPECT_EQ(p.normals.size(), p.positions.size());
            // The indices are read as a triangle list, three to a triangle. The assertion in the
            // loop stops at the first index out of range, so a broken mesh does not report
            // thousands of failures.
            EXPECT_EQ(p.indices.size() % 3, 0U);
            for (std::uint32_t i : p.indices) {
                ASSERT_LT(i, p.positions.size());
            }
        }
        // A few hundred to a few thousand triangles per part.
        EXPECT_GE(file.triangleCount(), 200U);
        EXPECT_LE(file.triangleCount(), 6000U);
    }
}

TEST(Models, MaterialsAreMetalRoughAndReadableInTheDark)
{
    for (const ModelCase& c : modelCases) {
        SCOPED_TRACE(c.path.toStdString());
        const GlbFile file = loadModel(c.path);
        ASSERT_FALSE(file.materials.empty());
        float brightest = 0;
        for (const GlbMaterialInfo& m : file.materials) {
            SCOPED_TRACE(m.name.toStdString());
            EXPECT_TRUE(m.metalRough);
            EXPECT_GE(linearLuma(m), 0.04f) << "too close to black";
            // Two limits work together: every material must reach 0.04, and the brightest of the
            // file 0.25. A model of dark greys at 0.1 passes the first and fails the second.
            brightest = std::max(brightest, linearLuma(m));
        }
        EXPECT_GE(brightest, 0.25f);
    }
}

TEST(Models, EngineLoaderDecodesEveryFile)
{
    for (const ModelCase& c : modelCases) {
        SCOPED_TRACE(c.path.toStdString());
        std::string error;
        const long long vertices = tinygltfVertexCount(readResource(c.path), &error);
        EXPECT_GT(vertices, 0) << error;
        std::size_t expected = 0;
        // Counts the same vertices with readGlb(), so the two loaders must agree on every file. A
        // primitive that either of them skips shows up as a difference.
        for (const GlbPrimitive& p : loadModel(c.path).primitives) {
            expected += p.positions.size();
        }
        EXPECT_EQ(vertices, static_cast<long long>(expected));
    }
}

TEST(Models, AllModelsTogetherStayUnderTheSizeBudget)
{
    qint64 total = 0;
    QDirIterator it(resourcePath(QStringLiteral("models")), QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        total += QFileInfo(it.next()).size();
    }
    // A missing or empty folder would total 0 and pass the upper limit, so the sum must also be
    // above it. The walk covers every file below the folder, not just those in modelCases.
    EXPECT_GT(total, 0);
    EXPECT_LT(total, 1500000);
}

TEST(Extractor, PiecesShareOneUprightFrameOfTheExpectedSize)
{
    const GlbFile platform = loadModel(platformPath);
    const GlbFile body = loadModel(bodyPath);
    const GlbFile lamps = loadModel(lampsPath);
    // Joins the boxes of the three pieces with no offset between them, so the size and centre
    // below hold only if all were exported in the same frame.
    GlbBox all = platform.bounds();
    all.include(body.bounds());
    all.include(lamps.bounds());
    const GlbVec3 size = all.size();
    EXPECT_NEAR(size.x, 16.0f, 0.5f);
    EXPECT_NEAR(size.y, 14.0f, 0.5f);
    EXPECT_NEAR(size.z, 16.0f, 0.5f);
    // Centred on the mast, far from the origin.
    EXPECT_NEAR(all.centre().z, 52.5f, 0.5f);
    EXPECT_NEAR(all.centre().x, antennaTip[0], 0.5f);
    // Platform at the bottom, the plant standing on it.
    EXPECT_FLOAT_EQ(platform.bounds().min.y, all.min.y);
    EXPECT_GE(body.bounds().min.y, platform.bounds().min.y + 0.5f);
    EXPECT_LT(platform.bounds().max.y, body.bounds().centre().y);
}

TEST(Extractor, UnlitPiecesCarryBakedShading)
{
    // The surface draws the platform and the main body unlit, keeping vertex
    // colours; nothing in them glows.
    for (const QString& path : {platformPath, bodyPath}) {
        const GlbFile file = loadModel(path);
        for (const GlbPrimitive& p : file.primitives) {
            SCOPED_TRACE(p.nodeName.toStdString());
            ASSERT_EQ(p.colors.size(), p.positions.size());
            // Start values at the opposite ends, so the first vertex replaces them. Both run over
            // all three channels together: colours between 0.4 and 0.9 pass all three checks, with
            // a spread of 0.5.
            float lo = 1;
            float hi = 0;
            for (const GlbVec3& c : p.colors) {
                lo = std::min({lo, c.x, c.y, c.z});
                hi = std::max({hi, c.x, c.y, c.z});
            }
            EXPECT_GE(lo, 0.3f);
            EXPECT_LE(hi, 1.0f);
            EXPECT_GT(hi - lo, 0.1f) << "no shading variation";
            // Must hold before the index is used: a primitive without a material would otherwise
            // read outside the list.
            ASSERT_GE(p.material, 0);
            const GlbMaterialInfo& m = file.materials[p.material];
            // Emissive factors are not negative in glTF, so the sum is 0 only when each of them
            // is.
            EXPECT_EQ(m.emissive[0] + m.emissive[1] + m.emissive[2], 0.0f) << m.name.toStdString();
        }
    }
}

TEST(Extractor, AntennaTipIsTheTopOfTheMastInTheBodyPiece)
{
    const GlbFile body = loadModel(bodyPath);
    const GlbPrimitive* mast = byNode(body, QStringLiteral("AntennaMast"));
    ASSERT_NE(mast, nullptr);
    // Starts at the first vertex and moves only to a strictly higher one. Among equally high
    // vertices the first one wins, so the mast's top has to be narrow enough for any of them to
    // lie within 0.05 of the tip.
    const GlbVec3* top = &mast->positions.front();
    for (const GlbVec3& v : mast->positions) {
        if (v.y > top->y) {
            top = &v;
        }
    }
    EXPECT_NEAR(top->x, antennaTip[0], 0.05f);
    EXPECT_NEAR(top->y, antennaTip[1], 0.05f);
    EXPECT_NEAR(top->z, antennaTip[2], 0.05f);
    // The mast stands on the housing's roof, over the middle of the platform.
    const GlbPrimitive* housing = byNode(body, QStringLiteral("Housing"));
    ASSERT_NE(housing, nullptr);
    // The mast's foot meets the highest point of the housing, so it neither floats above the roof
    // nor sinks into it.
    EXPECT_NEAR(mast->bounds().min.y, housing->bounds().max.y, 0.05f);
    EXPECT_NEAR(mast->bounds().centre().x, antennaTip[0], 0.05f);
    EXPECT_NEAR(mast->bounds().centre().z, antennaTip[2], 0.05f);
    // Nothing of the extractor rises above the tip.
    for (const QString& path : {platformPath, bodyPath, lampsPath}) {
        EXPECT_LE(loadModel(path).bounds().max.y, antennaTip[1] + 0.05f) << path.toStdString();
    }
}

TEST(Extractor, LampsPieceHoldsOnlyTheFourEmissiveLamps)
{
    // Every mesh of this piece gets a halo and a pulsing emissive colour in the game.
    const GlbFile lamps = loadModel(lampsPath);
    // An exact count, because any further mesh in this file would be treated as a lamp as well.
    ASSERT_EQ(lamps.primitives.size(), 4U);
    const GlbFile body = loadModel(bodyPath);
    const GlbPrimitive* housing = byNode(body, QStringLiteral("Housing"));
    ASSERT_NE(housing, nullptr);
    for (const GlbPrimitive& p : lamps.primitives) {
        SCOPED_TRACE(p.nodeName.toStdString());
        EXPECT_TRUE(p.nodeName.startsWith(QStringLiteral("Lamp_")));
        ASSERT_GE(p.material, 0);
        const GlbMaterialInfo& m = lamps.materials[p.material];
        EXPECT_TRUE(m.metalRough);
        EXPECT_GT(m.emissive[0] + m.emissive[1] + m.emissive[2], 0.5f);
        // A small lamp on the roof, well below the antenna tip.
        const GlbVec3 size = p.bounds().size();
        // Compares the longest side, so the lamp is small in every direction.
        EXPECT_LT(std::max({size.x, size.y, size.z}), 2.0f);
        EXPECT_GT(p.bounds().min.y, housing->bounds().centre().y);
        // With the tip at 5.312, a lamp must end below 2.312.
        EXPECT_LT(p.bounds().max.y, antennaTip[1] - 3.0f);
    }
}

TEST(Extractor, DefaultTuningTurnsModelUpToThePlanetsOutwardDirection)
{
    // The marker's local +Z is aligned with the outward direction u, then
    // turned about its own X, Y and Z by the default tuning angles.
    const std::array<double, 3> outwards[] = {
        {1, 0, 0}, {0, 0, 1}, {-0.6, 0.3, 0.74}, {0.2, -0.9, 0.1}, {0, 1, 0}, {0, -1, 0},
    };
    for (std::array<double, 3> u : outwards) {
        u = normalized(u);
        // At a pole the horizontal part of u vanishes, and with it the cross product that gives x.
        // For (0, 1, 0) the nudge gives z = 0.0001, and x becomes (1, 0, 0).
        if (std::abs(u[0]) < 1e-9 && std::abs(u[2]) < 1e-9) {
            u = normalized({u[0], u[1], u[2] + 0.0001}); // at a pole, nudged as the placement does
        }
        const std::array<double, 3> x = normalized({u[2], 0, -u[0]}); // up × u
        // This is u × x, which completes a right-handed frame in which x × y = u. For u = (0, 0,
        // 1) it gives x = (1, 0, 0) and y = (0, 1, 0), so the base is the identity.
        const std::array<double, 3> y{u[1] * x[2] - u[2] * x[1], u[2] * x[0] - u[0] * x[2],
                                      u[0] * x[1] - u[1] * x[0]};
        const Mat3 base{{x, y, u}};
        // Multiplying on the right makes each turn act about the marker's own, already turned
        // axes. The order X, Y, Z matters: the same angles in another order give a different
        // attitude.
        const Mat3 turned =
            multiply(multiply(multiply(base, rotation(0, -167.8)), rotation(1, -88.1)), rotation(2, 100.6));
        // With the identity base, (0, 1, 0) ends up near (-0.033, -0.028, 0.999), about 2.5
        // degrees off u. The base only rotates this result, so the angle is the same for every
        // outward direction.
        const std::array<double, 3> modelUp = apply(turned, {0, 1, 0});
        // Both vectors have length 1, so the dot product is the cosine of the angle between them.
        // A larger cosine means a smaller angle, hence the check for at least cos 5°, about 0.996.
        const double cosAngle = modelUp[0] * u[0] + modelUp[1] * u[1] + modelUp[2] * u[2];
        EXPECT_GE(cosAngle, std::cos(5.0 * M_PI / 180)) << "outward " << u[0] << ' ' << u[1] << ' ' << u[2];
    }
}

TEST(Drone, IsAboutFivePointFourLongWithItsNoseAlongPlusX)
{
    const GlbFile drone = loadModel(dronePath);
    const GlbBox box = drone.bounds();
    const GlbVec3 size = box.size();
    EXPECT_NEAR(size.x, 5.4f, 0.05f);
    // Length above width above height: this ties the long side to X and rules out a model exported
    // on its side.
    EXPECT_GT(size.x, size.z);
    EXPECT_GT(size.z, size.y);
    const GlbPrimitive* nose = byNode(drone, QStringLiteral("Nose"));
    ASSERT_NE(nose, nullptr);
    EXPECT_NEAR(nose->bounds().max.x, box.max.x, 0.01f);
    // The nose must lie as a whole near the front and not merely touch it: for a box ending at x =
    // 2.7, its mean must be beyond 1.89.
    EXPECT_GT(centroid(*nose).x, 0.7f * box.max.x);
    // Up is +Y: rotors above the slung cargo pod.
    const GlbPrimitive* rotors = byNode(drone, QStringLiteral("Rotors"));
    const GlbPrimitive* pod = byNode(drone, QStringLiteral("CargoPod"));
    ASSERT_NE(rotors, nullptr);
    ASSERT_NE(pod, nullptr);
    EXPECT_GT(centroid(*rotors).y, centroid(*pod).y + 0.5f);
}

TEST(Lab, StandsUprightOnItsBase)
{
    const GlbFile lab = loadModel(labPath);
    const GlbBox box = lab.bounds();
    // The model's origin is at ground level, so placing it at a surface point neither buries nor
    // lifts it.
    EXPECT_NEAR(box.min.y, 0.0f, 0.01f);
    const GlbPrimitive* dome = byNode(lab, QStringLiteral("Dome"));
    const GlbPrimitive* walls = byNode(lab, QStringLiteral("Walls"));
    ASSERT_NE(dome, nullptr);
    ASSERT_NE(walls, nullptr);
    // The box alone would also fit a lab standing on its head; the dome above the walls settles
    // which way is up.
    EXPECT_GT(centroid(*dome).y, centroid(*walls).y);
}

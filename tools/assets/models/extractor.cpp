// The mining extractor: an octagonal platform, the plant on it (housing,
// drill derrick, ore tanks, hopper, pipes, antenna mast) and the roof lamps.
// All three pieces share one frame centred on the mast, 16 × 14 × 16 units,
// so they fit together without being moved.

#include "models.h"

#include <cmath>

namespace velmora::assets {

namespace {

constexpr float pi = 3.14159265358979f;
// Footprint centre (under the mast) and the levels of the frame.
constexpr float cx = antennaTip.x;
constexpr float cz = antennaTip.z;
constexpr float groundY = antennaTip.y - 14.0f; // underside of the platform
constexpr float deckY = groundY + 1.2f;         // top of the platform deck
constexpr float roofY = deckY + 5.0f;           // roof of the housing

V3 at(float x, float y, float z)
{
    return {cx + x, y, cz + z};
}

} // namespace

GlbDocument extractorPlatform()
{
    GlbDocument doc;
    doc.materials = {{"PlatformSteel", 0x8C8C8C, 0.6f, 0.55f, 0}};
    MeshData m;
    // Octagonal slab, 16 across its flats, bevelled at the top, with a
    // raised inner deck.
    const float flat = 8.0f / std::cos(pi / 8);
    m.addLathe({{{0, 0}, {flat, 0}},
                {{flat, 0}, {flat, 0.7f}, {flat - 0.35f, 0.85f}},
                {{flat - 0.35f, 0.85f}, {0, 0.85f}}},
               8, Xform::yawAt(pi / 8, at(0, groundY, 0)));
    m.addLathe(
        {{{0, 0.85f}, {6.3f, 0.85f}}, {{6.3f, 0.85f}, {6.3f, 1.1f}, {6.1f, 1.2f}}, {{6.1f, 1.2f}, {0, 1.2f}}},
        8, Xform::yawAt(pi / 8, at(0, groundY, 0)));
    // Anchor blocks at the eight corners and bolts around the deck.
    for (int k = 0; k < 8; ++k) {
        const float a = pi / 8 + k * pi / 4;
        const float r = flat - 0.9f;
        m.addBox({1.1f, 0.5f, 1.1f}, Xform::yawAt(-a, at(r * std::cos(a), groundY + 1.0f, r * std::sin(a))));
        const float b = k * pi / 4;
        m.addCylinder(0.18f, 0.18f, 0.2f, 6, Xform::at(at(5.6f * std::cos(b), deckY, 5.6f * std::sin(b))));
    }
    // The game draws this piece unlit; baked shading keeps its shape readable.
    m.bakeShading(groundY);
    doc.parts.push_back({"Platform", m, 0});
    return doc;
}

GlbDocument extractorBody()
{
    GlbDocument doc;
    doc.materials = {
        {"HullPanels", 0xA9B4C6, 0.35f, 0.5f, 0}, {"IndustrialAmber", 0xE8A23A, 0.3f, 0.45f, 0},
        {"DarkMetal", 0x505A6A, 0.8f, 0.4f, 0},   {"TankWhite", 0xD6DBE2, 0.2f, 0.35f, 0},
        {"MastMetal", 0x8A96A8, 0.85f, 0.3f, 0},
    };
    MeshData hull;
    MeshData amber;
    MeshData dark;
    MeshData tanks;
    MeshData mast;

    // Main housing with a stepped roof and a service door.
    hull.addBox({6.4f, 5.0f, 6.0f}, Xform::at(at(-0.6f, deckY + 2.5f, 0.4f)));
    hull.addBox({4.6f, 0.5f, 4.4f}, Xform::at(at(-0.6f, roofY + 0.25f, 0.4f)));
    dark.addBox({1.6f, 2.6f, 0.15f}, Xform::at(at(-0.6f, deckY + 1.3f, 3.45f)));
    amber.addBox({6.5f, 0.35f, 6.1f}, Xform::at(at(-0.6f, deckY + 3.6f, 0.4f)));
    // Roof vents.
    for (int k = 0; k < 3; ++k) {
        dark.addBox({0.7f, 0.5f, 0.7f}, Xform::at(at(-2.4f + 1.2f * k, roofY + 0.75f, -1.3f)));
    }

    // Drill derrick beside the housing: four tapering legs, braces and the drill string.
    const V3 dBase = at(4.6f, deckY, -3.6f);
    const float spread = 1.3f;
    const float topSpread = 0.45f;
    const float height = 8.0f;
    const V3 corners[4] = {{1, 0, 1}, {-1, 0, 1}, {-1, 0, -1}, {1, 0, -1}};
    for (int k = 0; k < 4; ++k) {
        const V3 lo = dBase + corners[k] * spread;
        const V3 hi = dBase + corners[k] * topSpread + V3{0, height, 0};
        amber.addBeam(lo, hi, 0.22f);
        const V3& nextCorner = corners[(k + 1) % 4];
        for (int level = 0; level < 4; ++level) {
            const float t0 = level / 4.0f;
            const float t1 = (level + 1) / 4.0f;
            const auto legPoint = [&](const V3& c, float t) {
                const float s = spread + (topSpread - spread) * t;
                return dBase + c * s + V3{0, height * t, 0};
            };
            amber.addBeam(legPoint(corners[k], t0), legPoint(nextCorner, t1), 0.1f);
            amber.addBeam(legPoint(corners[k], t1), legPoint(nextCorner, t1), 0.1f);
        }
    }
    dark.addBox({1.4f, 0.6f, 1.4f}, Xform::at(dBase + V3{0, height + 0.3f, 0}));
    dark.addCylinder(0.25f, 0.25f, height, 10, Xform::at(dBase + V3{0, -0.6f, 0}));
    dark.addCylinder(0.7f, 0.7f, 0.8f, 12, Xform::at(dBase + V3{0, 2.0f, 0}));

    // Two ore tanks with domed tops, linked to the housing by a pipe.
    for (int k = 0; k < 2; ++k) {
        const V3 base = at(-6.2f, deckY, -2.6f + 3.2f * k);
        std::vector<ProfilePoint> dome;
        for (int i = 0; i <= 6; ++i) {
            const float a = (pi / 2) * i / 6;
            dome.push_back({1.35f * std::cos(a), 4.2f + 0.9f * std::sin(a)});
        }
        tanks.addLathe({{{0, 0}, {1.35f, 0}}, {{1.35f, 0}, {1.35f, 4.2f}}, dome}, 16, Xform::at(base));
        amber.addTorus(1.38f, 0.1f, 16, 6, Xform::at(base + V3{0, 1.2f, 0}));
        amber.addTorus(1.38f, 0.1f, 16, 6, Xform::at(base + V3{0, 3.2f, 0}));
        dark.addRod(base + V3{1.2f, 2.6f, 0}, at(-3.8f, deckY + 2.6f, -2.6f + 3.2f * k), 0.22f, 8);
    }

    // Ore hopper: an inverted cone on legs feeding a conveyor into the housing.
    const V3 hopper = at(4.4f, deckY, 3.4f);
    tanks.addLathe(
        {{{0.4f, 1.8f}, {1.7f, 3.6f}, {1.7f, 4.2f}}, {{1.7f, 4.2f}, {0, 4.2f}}, {{0, 1.8f}, {0.4f, 1.8f}}},
        14, Xform::at(hopper));
    for (const V3& c : corners) {
        dark.addBeam(hopper + c * 1.0f, hopper + c * 1.0f + V3{0, 3.2f, 0}, 0.18f);
    }
    amber.addBeam(hopper + V3{0, 1.6f, 0}, at(2.6f, deckY + 3.2f, 1.8f), 0.55f);

    // The antenna mast from the roof to the tip, with two cross arms and a
    // dish ring; the pointed top ends exactly at the antenna tip.
    const V3 foot = at(0, roofY + 0.5f, 0);
    const float tipY = antennaTip.y;
    mast.addCylinder(0.55f, 0.45f, 0.4f, 12, Xform::at(foot));
    mast.addLathe({{{0, 0}, {0.3f, 0}},
                   {{0.3f, 0}, {0.1f, tipY - foot.y - 0.6f}},
                   {{0.1f, tipY - foot.y - 0.6f}, {0.0f, tipY - foot.y}}},
                  10, Xform::at(foot));
    mast.addBox({2.2f, 0.12f, 0.12f}, Xform::at(at(0, tipY - 3.2f, 0)));
    mast.addBox({0.12f, 0.12f, 1.6f}, Xform::at(at(0, tipY - 2.0f, 0)));
    mast.addTorus(0.55f, 0.06f, 16, 6, Xform::at(at(0, tipY - 1.2f, 0)));

    // The game draws this piece unlit; baked shading keeps its shape readable.
    for (MeshData* mesh : {&hull, &amber, &dark, &tanks, &mast}) {
        mesh->bakeShading(deckY);
    }
    doc.parts.push_back({"Housing", hull, 0});
    doc.parts.push_back({"Trim", amber, 1});
    doc.parts.push_back({"Machinery", dark, 2});
    doc.parts.push_back({"Tanks", tanks, 3});
    doc.parts.push_back({"AntennaMast", mast, 4});
    return doc;
}

GlbDocument extractorLamps()
{
    GlbDocument doc;
    doc.draco = true;
    doc.materials = {
        {"LampGlass", 0xFFD9A0, 0.1f, 0.35f, 0xFFAA22},
    };
    // Four lamps on short posts at the corners of the roof.
    const float lx[4] = {-3.3f, 2.1f, 2.1f, -3.3f};
    const float lz[4] = {-2.1f, -2.1f, 2.9f, 2.9f};
    for (int k = 0; k < 4; ++k) {
        MeshData lamp;
        const V3 base = at(lx[k], roofY, lz[k]);
        lamp.addCylinder(0.16f, 0.16f, 0.7f, 8, Xform::at(base));
        lamp.addCylinder(0.42f, 0.34f, 0.2f, 12, Xform::at(base + V3{0, 0.6f, 0}));
        lamp.addEllipsoid({0.36f, 0.36f, 0.36f}, 14, 8, Xform::at(base + V3{0, 1.05f, 0}));
        doc.parts.push_back({QStringLiteral("Lamp_%1").arg(k + 1), lamp, 0});
    }
    return doc;
}

} // namespace velmora::assets

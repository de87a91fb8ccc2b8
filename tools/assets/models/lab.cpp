// The research laboratory: a round main hall under a glass dome with a lit
// window band, a side wing carrying a dish antenna, and a beacon tower.

#include "models.h"

#include <cmath>

namespace velmora::assets {

namespace {
constexpr float pi = 3.14159265358979f;
}

GlbDocument researchLab()
{
    GlbDocument doc;
    doc.draco = true;
    doc.materials = {
        {"LabWalls", 0xC9D3E0, 0.25f, 0.5f, 0},         {"LabDome", 0x7FD8F0, 0.1f, 0.15f, 0x0C3440},
        {"LabWindows", 0x9AF8FF, 0.0f, 0.2f, 0x5CF3FF}, {"LabFrame", 0x4C5668, 0.8f, 0.4f, 0},
        {"LabAccent", 0xFFB84D, 0.2f, 0.45f, 0},
    };

    MeshData walls;
    MeshData dome;
    MeshData windows;
    MeshData frame;
    MeshData accent;

    // Base pad and the main hall.
    frame.addCylinder(5.6f, 5.4f, 0.4f, 32, Xform::at({0, 0, 0}));
    walls.addLathe(
        {{{0, 0.4f}, {4.0f, 0.4f}}, {{4.0f, 0.4f}, {4.0f, 3.4f}}, {{4.0f, 3.4f}, {3.6f, 3.6f}, {0, 3.6f}}},
        32);
    windows.addCylinder(4.04f, 4.04f, 0.5f, 32, Xform::at({0, 2.2f, 0}));

    // Glass dome with ribs.
    std::vector<ProfilePoint> arc;
    for (int i = 0; i <= 10; ++i) {
        const float a = (pi / 2) * i / 10;
        arc.push_back({3.5f * std::cos(a), 3.6f + 3.0f * std::sin(a)});
    }
    dome.addLathe({arc}, 32);
    for (int k = 0; k < 8; ++k) {
        const float a = k * pi / 4;
        for (int i = 0; i < 10; ++i) {
            const V3 p0{arc[i].r * 1.02f * std::cos(a), arc[i].y, arc[i].r * 1.02f * std::sin(a)};
            const V3 p1{arc[i + 1].r * 1.02f * std::cos(a), arc[i + 1].y, arc[i + 1].r * 1.02f * std::sin(a)};
            frame.addBeam(p0, p1, 0.12f);
        }
    }
    frame.addCylinder(0.5f, 0.3f, 0.5f, 12, Xform::at({0, 6.55f, 0}));

    // Side wing with a door, and the dish antenna on its roof.
    walls.addBox({4.5f, 2.6f, 3.2f}, Xform::at({5.4f, 1.7f, 0}));
    accent.addBox({4.6f, 0.25f, 3.3f}, Xform::at({5.4f, 3.1f, 0}));
    frame.addBox({0.1f, 1.8f, 1.3f}, Xform::at({7.68f, 1.3f, 0}));
    windows.addBox({3.0f, 0.4f, 3.24f}, Xform::at({5.4f, 2.2f, 0}));
    const V3 dishBase{5.6f, 3.2f, 0};
    frame.addCylinder(0.25f, 0.2f, 1.2f, 10, Xform::at(dishBase));
    std::vector<ProfilePoint> bowl;
    for (int i = 0; i <= 6; ++i) {
        const float r = 1.5f * i / 6;
        bowl.push_back({r, 0.35f * (r / 1.5f) * (r / 1.5f)});
    }
    // The dish tilts toward the sky at the side.
    Xform tilt = Xform::alongY({0.6f, 1.0f, 0.2f}, dishBase + V3{0, 1.3f, 0});
    walls.addLathe({bowl}, 24, tilt);
    frame.addRod(tilt.point({0, 0, 0}), tilt.point({0, 1.1f, 0}), 0.05f, 6);

    // Beacon tower on the other side.
    const V3 towerBase{-4.6f, 0.4f, -2.2f};
    walls.addCylinder(0.7f, 0.55f, 6.0f, 16, Xform::at(towerBase));
    accent.addTorus(0.62f, 0.1f, 16, 6, Xform::at(towerBase + V3{0, 4.0f, 0}));
    frame.addRod(towerBase + V3{0, 6.0f, 0}, towerBase + V3{0, 7.8f, 0}, 0.06f, 6);
    windows.addEllipsoid({0.3f, 0.3f, 0.3f}, 12, 6, Xform::at(towerBase + V3{0, 6.3f, 0}));

    // Entrance canopy toward +Z.
    walls.addBox({2.0f, 2.2f, 1.6f}, Xform::at({0, 1.5f, 4.3f}));
    frame.addBox({1.2f, 1.7f, 0.1f}, Xform::at({0, 1.25f, 5.11f}));
    accent.addBox({2.2f, 0.2f, 1.8f}, Xform::at({0, 2.7f, 4.3f}));

    doc.parts.push_back({"Walls", walls, 0});
    doc.parts.push_back({"Dome", dome, 1});
    doc.parts.push_back({"Windows", windows, 2});
    doc.parts.push_back({"Frame", frame, 3});
    doc.parts.push_back({"Accent", accent, 4});
    return doc;
}

} // namespace velmora::assets

// The cargo drone: a streamlined body from tail (−X) to sensor nose (+X),
// four ducted rotors on arms, a cargo pod slung underneath and landing skids.

#include "models.h"

#include <cmath>

namespace velmora::assets {

namespace {
constexpr float pi = 3.14159265358979f;
// Half the nose-to-tail length (the drone is 5.4 units long).
constexpr float halfLength = 2.7f;
} // namespace

GlbDocument cargoDrone()
{
    GlbDocument doc;
    doc.draco = true;
    doc.materials = {
        {"DroneHull", 0xDCE3EC, 0.3f, 0.4f, 0},
        {"DroneAmber", 0xFFB84D, 0.2f, 0.45f, 0},
        {"DroneDark", 0x3C4656, 0.7f, 0.45f, 0},
        {"SensorGlow", 0x9AF8FF, 0.0f, 0.2f, 0x5CF3FF},
    };

    // Body: an ellipsoid that reaches to the tail, with the nose sensor at the front.
    MeshData hull;
    hull.addEllipsoid({2.25f, 0.55f, 0.8f}, 24, 12, Xform::at({-0.2f, 0.3f, 0}));
    // Tail fin.
    hull.addBox({0.9f, 0.7f, 0.08f}, Xform::at({-2.0f, 0.85f, 0}));
    // Stabiliser reaching the tail end.
    hull.addEllipsoid({0.45f, 0.12f, 0.5f}, 12, 6, Xform::at({-halfLength + 0.45f, 0.35f, 0}));

    MeshData nose;
    nose.addEllipsoid({0.5f, 0.3f, 0.36f}, 16, 8, Xform::at({halfLength - 0.5f, 0.3f, 0}));

    MeshData amber;
    // Stripes around the body and the cargo pod.
    amber.addBox({1.6f, 0.7f, 1.15f}, Xform::at({0.1f, -0.45f, 0}));
    amber.addBox({0.18f, 0.7f, 1.65f}, Xform::at({1.1f, 0.3f, 0}));

    MeshData dark;
    // Pod clamps and skids with their struts.
    dark.addBox({1.8f, 0.12f, 1.3f}, Xform::at({0.1f, -0.05f, 0}));
    for (float z : {-0.75f, 0.75f}) {
        dark.addRod({-1.3f, -0.95f, z}, {1.5f, -0.95f, z}, 0.06f, 8);
        dark.addRod({-0.8f, -0.95f, z}, {-0.6f, 0.0f, z * 0.6f}, 0.05f, 6);
        dark.addRod({0.9f, -0.95f, z}, {0.7f, 0.0f, z * 0.6f}, 0.05f, 6);
    }

    // Rotors: arm, motor, two-blade propeller and a duct ring.
    MeshData rotors;
    const float rx = 1.45f;
    const float rz = 1.5f;
    const float ry = 0.55f;
    for (float sx : {-1.0f, 1.0f}) {
        for (float sz : {-1.0f, 1.0f}) {
            const V3 hub{sx * rx, ry, sz * rz};
            dark.addRod({sx * 0.5f, 0.35f, sz * 0.45f}, hub + V3{0, -0.1f, 0}, 0.08f, 8);
            dark.addCylinder(0.16f, 0.14f, 0.3f, 10, Xform::at(hub + V3{0, -0.2f, 0}));
            const float angle = (sx * sz > 0 ? 0.4f : -0.5f);
            for (int b = 0; b < 2; ++b) {
                rotors.addBox({1.3f, 0.03f, 0.14f},
                              Xform::yawAt(angle + b * pi / 2, hub + V3{0, 0.12f, 0}) * Xform::at({0, 0, 0}));
            }
            rotors.addTorus(0.78f, 0.06f, 28, 6, Xform::at(hub + V3{0, 0.1f, 0}));
        }
    }

    doc.parts.push_back({"Hull", hull, 0});
    doc.parts.push_back({"Nose", nose, 3});
    doc.parts.push_back({"CargoPod", amber, 1});
    doc.parts.push_back({"Frame", dark, 2});
    doc.parts.push_back({"Rotors", rotors, 2});
    return doc;
}

} // namespace velmora::assets

#pragma once

#include "engine/color.h"
#include "engine/geometry.h"

#include <vector>

namespace velmora::engine {

// Shape builders. Triangles are counter-clockwise seen from outside; UVs put
// v = 0 at the bottom of the image. Each returns a fresh geometry.

// Sphere about the origin; u runs around from −X, v from the south pole up.
GeometryPtr makeSphere(float radius, int widthSegments = 32, int heightSegments = 16);
// Flat annulus in the XY plane facing +Z.
GeometryPtr makeRing(float innerRadius, float outerRadius, int thetaSegments = 32, int phiSegments = 1);
// Torus about the Z axis: `radius` to the tube centre, `tube` the tube radius.
GeometryPtr makeTorus(float radius, float tube, int radialSegments = 12, int tubularSegments = 48,
                      float arc = 6.28318530718f);
// Regular octahedron with flat faces.
GeometryPtr makeOctahedron(float radius);
// Axis-aligned box centred on the origin.
GeometryPtr makeBox(float width, float height, float depth);
// Cylinder (or cone/frustum) along Y centred on the origin.
GeometryPtr makeCylinder(float radiusTop, float radiusBottom, float height, int radialSegments = 32,
                         int heightSegments = 1, bool openEnded = false);
// Rectangle in the XY plane facing +Z.
GeometryPtr makePlane(float width, float height, int widthSegments = 1, int heightSegments = 1);
// Square grid in the XZ plane as line segments (draw with Line::Mode::Segments);
// the two centre lines take centreColor, the others gridColor.
GeometryPtr makeGridLines(float size, int divisions, Color centreColor, Color gridColor);
// Vertices of a polyline (draw with Line::Mode::Strip); colours optional.
GeometryPtr makeLineStrip(const std::vector<vec3>& points, const std::vector<Color>& colors = {});
// Circle of `segments` + 1 points in the XZ plane (closed strip).
GeometryPtr makeCircleLine(float radius, int segments = 128);
// Point set with optional per-point colours (linear).
GeometryPtr makePointSet(const std::vector<vec3>& points, const std::vector<Color>& colors = {});

} // namespace velmora::engine

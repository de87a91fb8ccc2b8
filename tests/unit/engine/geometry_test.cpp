/*
 * Checks the shape builders against known triangle counts, bounds and winding, and checks how a
 * geometry caches its bounds. One table drives the solid and flat shapes through the same loop,
 * while lines, grids and points have a test of their own. Code that edits positions has to call
 * markChanged() before it reads the bounds again, and the last tests depend on that order.
 */
#include "engine/geometry_builders.h"

#include <functional>
#include <gtest/gtest.h>

using namespace velmora::engine;

namespace {

// One row of the table. The builder is held as a function, so a shape is made inside the loop
// under its own trace name.
struct ShapeCase
{
    const char* name;
    std::function<GeometryPtr()> make;
    std::size_t triangles;
    vec3 boxMin;
    vec3 boxMax;
    bool closed; // every face should point away from the centre
};

std::size_t triangleCount(const Geometry& g)
{
    return g.elementCount() / 3;
}

} // namespace

TEST(GeometryBuilders, CountsBoundsAndOutwardWinding)
{
    // The counts come from the grid of quads. A sphere of 8 × 6 quads has 96 triangles, less 8 at
    // each pole where a quad shrinks to one triangle, so 80. The cylinder has 32 on its side and
    // 16 on each cap. The cone has no top cap, yet its side still counts 32.
    const ShapeCase cases[] = {
        {"sphere", [] { return makeSphere(2.0f, 8, 6); }, 8 * 6 * 2 - 16, vec3(-2), vec3(2), true},
        {"sphere 52", [] { return makeSphere(1.0f, 52, 52); }, 52 * 52 * 2 - 104, vec3(-1), vec3(1), true},
        {"ring", [] { return makeRing(1.45f, 2.5f, 64); }, 128, {-2.5f, -2.5f, 0}, {2.5f, 2.5f, 0}, false},
        {"torus",
         [] { return makeTorus(1.2f, 0.1f, 8, 32); },
         8 * 32 * 2,
         {-1.3f, -1.3f, -0.1f},
         {1.3f, 1.3f, 0.1f},
         false},
        {"octahedron", [] { return makeOctahedron(0.8f); }, 8, vec3(-0.8f), vec3(0.8f), true},
        {"box", [] { return makeBox(2, 4, 6); }, 12, {-1, -2, -3}, {1, 2, 3}, true},
        {"cylinder",
         [] { return makeCylinder(0.5f, 1.0f, 2.0f, 16); },
         16 * 2 + 16 * 2,
         {-1, -1, -1},
         {1, 1, 1},
         true},
        {"cone",
         [] { return makeCylinder(0.0f, 1.0f, 2.0f, 16); },
         16 * 2 + 16,
         {-1, -1, -1},
         {1, 1, 1},
         true},
        {"plane", [] { return makePlane(8, 4, 2, 2); }, 8, {-4, -2, 0}, {4, 2, 0}, false},
    };
    for (const ShapeCase& c : cases) {
        SCOPED_TRACE(c.name);
        const GeometryPtr g = c.make();
        EXPECT_EQ(triangleCount(*g), c.triangles);
        ASSERT_EQ(g->normals.size(), g->positions.size());
        ASSERT_EQ(g->uvs.size(), g->positions.size());
        const Box3& box = g->boundingBox();
        // Curved outlines only approach their extremes at vertices.
        EXPECT_NEAR(box.max.x, c.boxMax.x, 0.05f);
        EXPECT_NEAR(box.min.y, c.boxMin.y, 0.05f);
        EXPECT_NEAR(box.max.z, c.boxMax.z, 0.05f);
        for (const vec3& p : g->positions)
            EXPECT_LE(glm::length(p - g->boundingSphere().center), g->boundingSphere().radius + 1e-4f);
        // Triangle winding agrees with the vertex normals (front faces are counter-clockwise).
        for (std::size_t t = 0; t < triangleCount(*g); ++t) {
            // Without indices the vertices are taken in threes: triangle t uses 3t, 3t + 1 and 3t
            // + 2.
            const std::uint32_t ia = g->indices.empty() ? std::uint32_t(3 * t) : g->indices[3 * t];
            const std::uint32_t ib = g->indices.empty() ? std::uint32_t(3 * t + 1) : g->indices[3 * t + 1];
            const std::uint32_t ic = g->indices.empty() ? std::uint32_t(3 * t + 2) : g->indices[3 * t + 2];
            const vec3 n =
                glm::cross(g->positions[ib] - g->positions[ia], g->positions[ic] - g->positions[ia]);
            // Triangles without area, such as those at the tip of the cone, have no direction to
            // compare.
            if (glm::length(n) < 1e-9f)
                continue;
            const vec3 avg = g->normals[ia] + g->normals[ib] + g->normals[ic];
            ASSERT_GT(glm::dot(n, avg), 0.0f) << "triangle " << t;
            if (c.closed) {
                // These closed shapes are convex and centred on the origin, so the centroid of a
                // face points outwards. The torus cannot be tested this way, since its inner faces
                // look towards the centre.
                const vec3 centroid = (g->positions[ia] + g->positions[ib] + g->positions[ic]) / 3.0f;
                ASSERT_GT(glm::dot(n, centroid), 0.0f) << "triangle " << t;
            }
        }
    }
}

TEST(GeometryBuilders, LinesGridAndPoints)
{
    const auto grid = makeGridLines(8.0f, 4, Color(1, 0, 0), Color(0, 0, 1));
    ASSERT_EQ(grid->positions.size(), 20u); // 5 lines each way, 2 vertices each
    ASSERT_EQ(grid->colors.size(), 20u);
    // Each step i adds one line in either direction, four vertices in all, so the middle step i =
    // 2 begins at vertex 8.
    EXPECT_EQ(grid->colors[8], vec4(1, 0, 0, 1)); // the middle line (i = 2)
    EXPECT_EQ(grid->colors[0], vec4(0, 0, 1, 1));

    const auto circle = makeCircleLine(15.0f, 128);
    // 128 segments need 129 points: the last repeats the first to close the circle.
    ASSERT_EQ(circle->positions.size(), 129u);
    EXPECT_NEAR(glm::distance(circle->positions.front(), circle->positions.back()), 0.0f, 1e-4f);

    // Two points with one colour: the colours are dropped as a whole, not spread over the points.
    const auto pts = makePointSet({{0, 0, 0}, {1, 1, 1}}, {Color(1, 0, 0)});
    EXPECT_TRUE(pts->colors.empty()); // colour count must match the point count
}

TEST(Geometry, BoundsFollowEditsAfterMarkChanged)
{
    Geometry g;
    EXPECT_TRUE(g.boundingBox().isEmpty());
    EXPECT_TRUE(g.boundingSphere().isEmpty());
    // The ends lie 2 apart, so the sphere around them has radius 1.
    g.positions = {{0, 0, 0}, {2, 0, 0}};
    g.markChanged();
    EXPECT_FLOAT_EQ(g.boundingSphere().radius, 1.0f);
    g.positions.push_back({1, 4, 0});
    EXPECT_FLOAT_EQ(g.boundingBox().max.y, 0.0f); // cached until told
    g.markChanged();
    EXPECT_FLOAT_EQ(g.boundingBox().max.y, 4.0f);
}

TEST(Geometry, ComputedNormalsOfAFlatQuadFaceUp)
{
    auto g = makePlane(1, 1);
    // Clears the normals the builder supplied, so that those checked below come from
    // computeVertexNormals().
    g->normals.clear();
    g->computeVertexNormals();
    for (const vec3& n : g->normals)
        EXPECT_NEAR(n.z, 1.0f, 1e-5f);
}

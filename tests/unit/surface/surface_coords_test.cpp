// The two conversions between surface angles and world points.
#include "surface_coords.h"

#include <cmath>
#include <gtest/gtest.h>
#include <numbers>

using velmora::SurfaceAngles;
using velmora::engine::vec3;
using velmora::surface::surfaceAngles;
using velmora::surface::surfacePoint;

namespace {
constexpr double pi = std::numbers::pi;
}

// The lift is 2.5 % of the radius, so radius 2 becomes 2 * 1.025 = 2.05. phi is measured down from
// +Y, so phi 0 lands above the centre whatever theta is, here 1.3.
TEST(SurfaceCoords, PointsAreLiftedTwoAndAHalfPercent)
{
    const vec3 c(3.0f, -2.0f, 5.0f);
    const vec3 top = surfacePoint(c, 2.0f, 0.0, 1.3);
    EXPECT_NEAR(top.x, 3.0f, 1e-6f);
    EXPECT_NEAR(top.y, -2.0f + 2.05f, 1e-6f);
    EXPECT_NEAR(top.z, 5.0f, 1e-6f);
    const vec3 east = surfacePoint(c, 2.0f, pi / 2, 0.0);
    EXPECT_NEAR(east.x, 3.0f + 2.05f, 1e-5f);
    EXPECT_NEAR(east.y, -2.0f, 1e-5f);
}

TEST(SurfaceCoords, AnglesOfPointsAroundTheCentre)
{
    const vec3 c(1.0f, 1.0f, 1.0f);
    struct Row
    {
        const char* what;
        vec3 offset;
        double phi;
        double theta;
    };
    // theta turns from +X towards +Z and is counted from 0 up to 2π, so -Z is 3π/2 and not -π/2.
    // Above, below and at the centre no theta is defined, and 0 is expected.
    const Row rows[] = {
        {"top pole", {0, 4, 0}, 0.0, 0.0}, {"straight below", {0, -4, 0}, pi, 0.0},
        {"+X", {4, 0, 0}, pi / 2, 0.0},    {"-X", {-4, 0, 0}, pi / 2, pi},
        {"+Z", {0, 0, 4}, pi / 2, pi / 2}, {"negative z", {0, 0, -4}, pi / 2, 3 * pi / 2},
        {"centre", {0, 0, 0}, 0.0, 0.0},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        const SurfaceAngles a = surfaceAngles(c, c + row.offset);
        EXPECT_NEAR(a.phi, row.phi, 1e-6);
        EXPECT_NEAR(a.theta, row.theta, 1e-6);
        EXPECT_FALSE(std::isnan(a.phi) || std::isnan(a.theta));
    }
}

TEST(SurfaceCoords, ThetaStaysBelowTwoPi)
{
    // Just below the +X axis on the -Z side: θ is just under 2π, never 2π itself.
    const vec3 c(0.0f, 0.0f, 0.0f);
    // Adding 2π to an angle as small as -1e-30 rounds to 2π itself, which is already outside the
    // range checked here.
    for (float z : {-1e-3f, -1e-6f, -1e-9f, -1e-30f}) {
        const SurfaceAngles a = surfaceAngles(c, vec3(1.0f, 0.0f, z));
        EXPECT_LT(a.theta, 2 * pi) << z;
        EXPECT_GE(a.theta, 0.0) << z;
    }
}

TEST(SurfaceCoords, RoundTrip)
{
    const vec3 c(-7.0f, 2.0f, 0.5f);
    // The poles are left out because theta cannot be recovered there, and 6.2 covers the end of
    // the turn close to 2π. The lift moves a point along its radius only, so the angles must come
    // back unchanged.
    for (double phi : {0.3, 1.2, 2.9}) {
        for (double theta : {0.1, 2.5, 4.0, 6.2}) {
            const SurfaceAngles a = surfaceAngles(c, surfacePoint(c, 3.0f, phi, theta));
            EXPECT_NEAR(a.phi, phi, 1e-5);
            EXPECT_NEAR(a.theta, theta, 1e-5);
        }
    }
}

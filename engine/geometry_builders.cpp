/*
 * Fills vertex arrays for solids, flat shapes, lines and point sets. The segmented surfaces raise
 * their segment counts to a workable minimum, lay down rows of vertices, then index two triangles
 * for each cell between neighbouring rows. Closed shapes repeat their first column at the seam,
 * because the same position needs u = 0 on one side and u = 1 on the other. The octahedron and the
 * line and point builders leave the index list empty, so their vertices are drawn in stored order.
 * Bounds are left to Geometry, which works them out on request.
 */
#include "engine/geometry_builders.h"

#include <algorithm>
#include <cmath>

namespace velmora::engine {

namespace {
constexpr float pi = 3.14159265358979f;
}

GeometryPtr makeSphere(float radius, int widthSegments, int heightSegments)
{
    auto g = std::make_shared<Geometry>();
    g->rotationInvariant = true;
    // Fewer than 3 columns or 2 rows would enclose no volume, so smaller requests are raised.
    const int ws = std::max(3, widthSegments);
    const int hs = std::max(2, heightSegments);
    // One more column and row than segments: 32 by 16 segments give 33 * 17 = 561 vertices.
    g->positions.reserve(std::size_t((ws + 1) * (hs + 1)));
    for (int iy = 0; iy <= hs; ++iy) {
        const float v = float(iy) / float(hs);
        // Shift the pole UVs half a segment so each pole triangle samples its own column.
        const float uOffset = iy == 0 ? 0.5f / float(ws) : (iy == hs ? -0.5f / float(ws) : 0.0f);
        for (int ix = 0; ix <= ws; ++ix) {
            const float u = float(ix) / float(ws);
            const float phi = u * 2.0f * pi;
            const float theta = v * pi;
            // Row 0 is the +Y pole and phi starts at −X; u = 0.25 gives phi = pi/2, which is +Z on
            // the equator.
            const vec3 p(-radius * std::cos(phi) * std::sin(theta), radius * std::cos(theta),
                         radius * std::sin(phi) * std::sin(theta));
            g->positions.push_back(p);
            // About the origin the position doubles as the normal, which needs a radius other than
            // zero.
            g->normals.push_back(glm::normalize(p));
            g->uvs.emplace_back(u + uOffset, 1.0f - v);
        }
    }
    auto at = [ws](int iy, int ix) { return std::uint32_t(iy * (ws + 1) + ix); };
    for (int iy = 0; iy < hs; ++iy) {
        for (int ix = 0; ix < ws; ++ix) {
            const std::uint32_t a = at(iy, ix + 1), b = at(iy, ix), c = at(iy + 1, ix),
                                d = at(iy + 1, ix + 1);
            // In the first row a and b both sit on the pole, and in the last row c and d do, so
            // one triangle of each of those cells has no area and is left out. 32 by 16 segments
            // give 2 * 32 * 15 = 960 triangles.
            if (iy != 0)
                g->indices.insert(g->indices.end(), {a, b, d});
            if (iy != hs - 1)
                g->indices.insert(g->indices.end(), {b, c, d});
        }
    }
    return g;
}

GeometryPtr makeRing(float innerRadius, float outerRadius, int thetaSegments, int phiSegments)
{
    auto g = std::make_shared<Geometry>();
    const int ts = std::max(3, thetaSegments);
    const int ps = std::max(1, phiSegments);
    const float step = (outerRadius - innerRadius) / float(ps);
    for (int j = 0; j <= ps; ++j) {
        const float r = innerRadius + step * float(j);
        for (int i = 0; i <= ts; ++i) {
            const float a = float(i) / float(ts) * 2.0f * pi;
            const vec3 p(r * std::cos(a), r * std::sin(a), 0.0f);
            g->positions.push_back(p);
            g->normals.emplace_back(0.0f, 0.0f, 1.0f);
            // UVs are a flat projection of the square around the outer circle, not polar: with
            // radii 1 and 2 the inner point (1, 0) gets u = (0.5 + 1) / 2 = 0.75, and an image
            // keeps its proportions with the hole cut out.
            g->uvs.emplace_back((p.x / outerRadius + 1.0f) / 2.0f, (p.y / outerRadius + 1.0f) / 2.0f);
        }
    }
    for (int j = 0; j < ps; ++j) {
        for (int i = 0; i < ts; ++i) {
            // a lies on the inner circle of the cell and b straight outwards from it; a, b, a + 1
            // then turns counter-clockwise seen from +Z.
            const std::uint32_t a = std::uint32_t(i + j * (ts + 1));
            const std::uint32_t b = a + std::uint32_t(ts + 1);
            g->indices.insert(g->indices.end(), {a, b, a + 1, b, b + 1, a + 1});
        }
    }
    return g;
}

GeometryPtr makeTorus(float radius, float tube, int radialSegments, int tubularSegments, float arc)
{
    auto g = std::make_shared<Geometry>();
    const int rs = std::max(3, radialSegments);
    const int ts = std::max(3, tubularSegments);
    for (int j = 0; j <= rs; ++j) {
        for (int i = 0; i <= ts; ++i) {
            // u runs along the arc and v around the tube. An arc below a full turn leaves both
            // tube ends open, as no caps are added.
            const float u = float(i) / float(ts) * arc;
            const float v = float(j) / float(rs) * 2.0f * pi;
            const vec3 p((radius + tube * std::cos(v)) * std::cos(u),
                         (radius + tube * std::cos(v)) * std::sin(u), tube * std::sin(v));
            // The nearest point on the tube's centre circle; the direction from it to p is the
            // surface normal, so the tube radius must not be zero.
            const vec3 centre(radius * std::cos(u), radius * std::sin(u), 0.0f);
            g->positions.push_back(p);
            g->normals.push_back(glm::normalize(p - centre));
            g->uvs.emplace_back(float(i) / float(ts), float(j) / float(rs));
        }
    }
    // Both loops start at 1 because each cell reaches back to the previous row and column.
    for (int j = 1; j <= rs; ++j) {
        for (int i = 1; i <= ts; ++i) {
            const auto a = std::uint32_t((ts + 1) * j + i - 1);
            const auto b = std::uint32_t((ts + 1) * (j - 1) + i - 1);
            const auto c = std::uint32_t((ts + 1) * (j - 1) + i);
            const auto d = std::uint32_t((ts + 1) * j + i);
            g->indices.insert(g->indices.end(), {a, b, d, b, c, d});
        }
    }
    return g;
}

GeometryPtr makeOctahedron(float radius)
{
    auto g = std::make_shared<Geometry>();
    const vec3 v[6] = {{1, 0, 0}, {-1, 0, 0}, {0, 1, 0}, {0, -1, 0}, {0, 0, 1}, {0, 0, -1}};
    // Eight corner triples into v, each ordered so that the cross product below points outwards:
    // 0, 2, 4 (+X, +Y, +Z) gives a normal along (1, 1, 1).
    const int faces[24] = {0, 2, 4, 0, 4, 3, 0, 3, 5, 0, 5, 2, 1, 2, 5, 1, 5, 3, 1, 3, 4, 1, 4, 2};
    // Separate vertices per face so the faces shade flat.
    for (int f = 0; f < 8; ++f) {
        const vec3 a = v[faces[3 * f]] * radius, b = v[faces[3 * f + 1]] * radius,
                   c = v[faces[3 * f + 2]] * radius;
        const vec3 n = glm::normalize(glm::cross(b - a, c - a));
        for (const vec3& p : {a, b, c}) {
            g->positions.push_back(p);
            g->normals.push_back(n);
            // UVs come from the direction of the corner as longitude and latitude. Rounding can
            // push d.y just past 1, where asin has no result, hence the clamp.
            const vec3 d = glm::normalize(p);
            g->uvs.emplace_back(std::atan2(d.z, -d.x) / (2.0f * pi) + 0.5f,
                                std::asin(std::clamp(d.y, -1.0f, 1.0f)) / pi + 0.5f);
        }
    }
    return g;
}

GeometryPtr makeBox(float width, float height, float depth)
{
    auto g = std::make_shared<Geometry>();
    const vec3 h(width / 2.0f, height / 2.0f, depth / 2.0f);
    // Each face: normal, and the two in-plane axes (u right, v up seen from outside).
    struct Face
    {
        vec3 n, u, v;
    };
    // In each entry u cross v equals n, which keeps the shared index pattern below
    // counter-clockwise from outside. A changed axis has to keep that relation or its face turns
    // inside out.
    const Face faces[6] = {{{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
                           {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
                           {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}}};
    for (const Face& f : faces) {
        const auto base = std::uint32_t(g->positions.size());
        // Corners run lower left, lower right, upper left, upper right. They are not shared
        // between faces since normals and UVs differ there, which makes 24 vertices in all.
        for (int k = 0; k < 4; ++k) {
            const float su = (k == 1 || k == 3) ? 1.0f : -1.0f;
            const float sv = (k >= 2) ? 1.0f : -1.0f;
            // The sum is a corner of the cube from −1 to 1, scaled by the half sizes. For a 2 by 4
            // by 6 box the first +X corner is (1, −1, 1) * (1, 2, 3) = (1, −2, 3).
            g->positions.push_back((f.n + f.u * su + f.v * sv) * h);
            g->normals.push_back(f.n);
            g->uvs.emplace_back((su + 1.0f) / 2.0f, (sv + 1.0f) / 2.0f);
        }
        g->indices.insert(g->indices.end(), {base, base + 1, base + 3, base, base + 3, base + 2});
    }
    return g;
}

GeometryPtr makeCylinder(float radiusTop, float radiusBottom, float height, int radialSegments,
                         int heightSegments, bool openEnded)
{
    auto g = std::make_shared<Geometry>();
    const int rs = std::max(3, radialSegments);
    const int hs = std::max(1, heightSegments);
    const float halfH = height / 2.0f;
    // The upward tilt of the side normals. Radii 0 and 2 over height 4 give 0.5: going down the
    // side moves 2 out and 4 down, and 2 * 1 − 4 * 0.5 = 0, so the normal is perpendicular to it.
    // A zero height divides by 1 instead.
    const float slope = (radiusBottom - radiusTop) / (height != 0.0f ? height : 1.0f);
    // Rows run from the top (v = 0 here) to the bottom, while the stored texture coordinate is
    // flipped to 1 − v.
    for (int y = 0; y <= hs; ++y) {
        const float v = float(y) / float(hs);
        const float r = v * (radiusBottom - radiusTop) + radiusTop;
        for (int x = 0; x <= rs; ++x) {
            const float u = float(x) / float(rs);
            const float theta = u * 2.0f * pi;
            const float s = std::sin(theta), c = std::cos(theta);
            g->positions.emplace_back(r * s, -v * height + halfH, r * c);
            g->normals.push_back(glm::normalize(vec3(s, slope, c)));
            g->uvs.emplace_back(u, 1.0f - v);
        }
    }
    for (int x = 0; x < rs; ++x) {
        for (int y = 0; y < hs; ++y) {
            const auto a = std::uint32_t(y * (rs + 1) + x);
            const auto b = std::uint32_t((y + 1) * (rs + 1) + x);
            const auto c = b + 1;
            const auto d = a + 1;
            g->indices.insert(g->indices.end(), {a, b, d, b, c, d});
        }
    }
    // Caps get their own rim vertices because their normals point along Y, unlike those of the
    // side at the same positions.
    if (!openEnded) {
        for (int top = 0; top < 2; ++top) {
            const float r = top == 0 ? radiusTop : radiusBottom;
            // The tip of a cone has no area to close.
            if (r <= 0.0f)
                continue;
            const float sign = top == 0 ? 1.0f : -1.0f;
            // Taken before the push, so it is the index of the centre vertex; the rim follows from
            // centre + 1.
            const auto centre = std::uint32_t(g->positions.size());
            g->positions.emplace_back(0.0f, halfH * sign, 0.0f);
            g->normals.emplace_back(0.0f, sign, 0.0f);
            g->uvs.emplace_back(0.5f, 0.5f);
            for (int x = 0; x <= rs; ++x) {
                const float theta = float(x) / float(rs) * 2.0f * pi;
                const float s = std::sin(theta), c = std::cos(theta);
                g->positions.emplace_back(r * s, halfH * sign, r * c);
                g->normals.emplace_back(0.0f, sign, 0.0f);
                g->uvs.emplace_back(c * 0.5f + 0.5f, s * 0.5f * sign + 0.5f);
            }
            for (int x = 0; x < rs; ++x) {
                const auto i = centre + 1 + std::uint32_t(x);
                // The rim runs the same way round for both caps, so the bottom one swaps two
                // corners to face down.
                if (top == 0)
                    g->indices.insert(g->indices.end(), {i, i + 1, centre});
                else
                    g->indices.insert(g->indices.end(), {i + 1, i, centre});
            }
        }
    }
    return g;
}

GeometryPtr makePlane(float width, float height, int widthSegments, int heightSegments)
{
    auto g = std::make_shared<Geometry>();
    const int ws = std::max(1, widthSegments);
    const int hs = std::max(1, heightSegments);
    // Rows go from the top edge down, so a and d are the upper corners of a cell and b and c the
    // lower ones.
    for (int iy = 0; iy <= hs; ++iy) {
        const float y = float(iy) / float(hs);
        for (int ix = 0; ix <= ws; ++ix) {
            const float x = float(ix) / float(ws);
            g->positions.emplace_back((x - 0.5f) * width, (0.5f - y) * height, 0.0f);
            g->normals.emplace_back(0.0f, 0.0f, 1.0f);
            g->uvs.emplace_back(x, 1.0f - y);
        }
    }
    for (int iy = 0; iy < hs; ++iy) {
        for (int ix = 0; ix < ws; ++ix) {
            const auto a = std::uint32_t(ix + (ws + 1) * iy);
            const auto b = std::uint32_t(ix + (ws + 1) * (iy + 1));
            const auto c = b + 1;
            const auto d = a + 1;
            g->indices.insert(g->indices.end(), {a, b, d, b, c, d});
        }
    }
    return g;
}

GeometryPtr makeGridLines(float size, int divisions, Color centreColor, Color gridColor)
{
    auto g = std::make_shared<Geometry>();
    const int n = std::max(1, divisions);
    const float step = size / float(n);
    const float half = size / 2.0f;
    // Each step adds two separate segments, one along X at z = k and one along Z at x = k. Ten
    // divisions give 11 steps and 44 vertices.
    for (int i = 0; i <= n; ++i) {
        const float k = -half + float(i) * step;
        // Only an even count has a line through the middle: with 10 divisions i = 5 matches, with
        // 5 none does and the whole grid takes gridColor.
        const Color c = (i * 2 == n) ? centreColor : gridColor;
        const vec4 col(c.r, c.g, c.b, 1.0f);
        g->positions.insert(g->positions.end(), {{-half, 0, k}, {half, 0, k}, {k, 0, -half}, {k, 0, half}});
        g->colors.insert(g->colors.end(), {col, col, col, col});
    }
    return g;
}

GeometryPtr makeLineStrip(const std::vector<vec3>& points, const std::vector<Color>& colors)
{
    auto g = std::make_shared<Geometry>();
    g->positions = points;
    // Colours are used only when there is one for each point; any other count is dropped without
    // notice and the geometry stays uncoloured.
    if (colors.size() == points.size()) {
        for (const Color& c : colors)
            g->colors.emplace_back(c.r, c.g, c.b, 1.0f);
    }
    return g;
}

GeometryPtr makeCircleLine(float radius, int segments)
{
    std::vector<vec3> pts;
    const int n = std::max(3, segments);
    // The last point falls on the first again, up to rounding, so a plain strip closes the circle.
    for (int k = 0; k <= n; ++k) {
        const float a = float(k) / float(n) * 2.0f * pi;
        pts.emplace_back(radius * std::cos(a), 0.0f, radius * std::sin(a));
    }
    return makeLineStrip(pts);
}

GeometryPtr makePointSet(const std::vector<vec3>& points, const std::vector<Color>& colors)
{
    // The arrays are the same as for a strip; whether they become points or lines depends on the
    // node that draws them.
    return makeLineStrip(points, colors);
}

} // namespace velmora::engine

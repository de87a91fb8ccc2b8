// Biomes dominated by fluids: gas giants and ocean worlds.

#include "biomes.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace velmora::assets {

namespace {

// A vortex that twists the cloud pattern around its centre; oval, wider
// east–west than north–south.
struct Vortex
{
    // Unit vectors: centre is a point on the sphere, and east and north span the tangent plane
    // there, so rx and ry are distances in sphere radii.
    Vec3 centre;
    Vec3 east;
    Vec3 north;
    double rx = 0.05;
    double ry = 0.03;
    double swirl = 2.0;
    Rgb tint;
    // How much of the tint covers the oval (0 for a pure swirl).
    double tintStrength = 0;
};

Vortex makeVortex(double lat, double lon, double rx, double ry, double swirl, Rgb tint, double tintStrength)
{
    Vortex v;
    v.centre = {std::cos(lat) * std::cos(lon), std::sin(lat), std::cos(lat) * std::sin(lon)};
    v.east = normalized({-std::sin(lon), 0, std::cos(lon)});
    // The order of this cross product makes north point towards +Y: for latitude and longitude 0
    // the centre is +X, east is +Z and the result is +Y.
    v.north = normalized(cross(v.east, v.centre));
    v.rx = rx;
    v.ry = ry;
    v.swirl = swirl;
    v.tint = tint;
    v.tintStrength = tintStrength;
    return v;
}

// Twists q around every vortex; returns the strongest oval cover and its tint.
Vec3 twist(Vec3 q, const std::vector<Vortex>& vortices, double& cover, Rgb& tint)
{
    cover = 0;
    for (const Vortex& v : vortices) {
        const Vec3 d = q - v.centre;
        // Beyond three times rx the twist has faded to almost nothing. The test also excludes the
        // far side of the sphere, where the tangent offsets return to zero and would otherwise
        // receive the full twist.
        if (dot(d, d) > 9 * v.rx * v.rx) {
            continue;
        }
        const double e = dot(d, v.east) / v.rx;
        const double n = dot(d, v.north) / v.ry;
        const double r2 = e * e + n * n;
        // Full swirl at the centre, about 30 percent of it at the oval's rim where r2 is 1.
        const double angle = v.swirl * std::exp(-r2 * 1.2);
        const double ca = std::cos(angle);
        const double sa = std::sin(angle);
        const double e2 = (ca * e - sa * n) * v.rx;
        const double n2 = (sa * e + ca * n) * v.ry;
        // q is carried from vortex to vortex, so later ones twist an already displaced point and
        // list order matters. The shift lies in the tangent plane, so the result can leave the
        // unit sphere.
        q = q + v.east * (e2 - e * v.rx) + v.north * (n2 - n * v.ry);
        const double oval = v.tintStrength * (1.0 - smoothstep(0.55, 1.0, std::sqrt(r2)));
        if (oval > cover) {
            cover = oval;
            tint = v.tint;
        }
    }
    return q;
}

} // namespace

void paintGas(PlanetCanvas& canvas, int variant)
{
    const Noise3 noise(7000 + variant);
    // One generator feeds colours, edges and storms in turn, so an extra draw changes what comes
    // after it.
    Rng rng(7100 + variant);

    // Light zones and dark belts alternate; each band takes its colour from
    // the biome's palette with a little jitter.
    Rgb zone;
    Rgb belt;
    Rgb accent;
    Rgb storm;
    switch (variant) {
    case 1: // warm ochre and rust
        zone = hexColor(0x9C8670);
        belt = hexColor(0x6A4A36);
        accent = hexColor(0xA86A44);
        storm = hexColor(0xB0553A);
        break;
    case 2: // cold teal and blue
        zone = hexColor(0x5E8CA4);
        belt = hexColor(0x2C4E72);
        accent = hexColor(0x3E7E8E);
        storm = hexColor(0x1E2E58);
        break;
    default: // violet and rose
        zone = hexColor(0x8C74A0);
        belt = hexColor(0x4E3468);
        accent = hexColor(0x9A5E7E);
        storm = hexColor(0xC0A0D8);
        break;
    }
    const int bandCount = 15 + variant * 2;
    std::vector<Rgb> bands;
    // Makes one entry more than there are bands: the last is only a blending target for the top
    // band.
    for (int b = 0; b <= bandCount; ++b) {
        const Rgb base = (b % 2 == 0) ? zone : belt;
        Rgb c = mix(base, accent, rng.uniform() * 0.45);
        c = c * rng.range(0.9, 1.08);
        bands.push_back(c);
    }
    const std::vector<double> bandEdges = [&] {
        std::vector<double> edges{0.0};
        for (int b = 0; b < bandCount; ++b) {
            edges.push_back(edges.back() + rng.range(0.35, 1.9));
        }
        for (double& e : edges) {
            // The total is read from the last element, which the loop divides last, so it stays
            // intact until then and ends as exactly 1.
            e /= edges.back();
        }
        return edges;
    }();

    std::vector<Vortex> vortices;
    // One great storm, then a scatter of small ovals.
    vortices.push_back(
        makeVortex(rng.range(-0.45, -0.3), rng.range(0, 2 * M_PI), 0.28, 0.15, 2.8, storm, 0.75));
    const int ovals = 14 + variant * 3;
    for (int k = 0; k < ovals; ++k) {
        const double rx = rng.range(0.025, 0.06);
        const double lat = rng.range(-1.1, 1.1);
        const bool light = rng.uniform() < 0.6;
        vortices.push_back(makeVortex(lat, rng.range(0, 2 * M_PI), rx, rx * rng.range(0.55, 0.75),
                                      rng.range(-3.0, 3.0), light ? zone * 1.25 : belt * 0.85,
                                      rng.range(0.3, 0.7)));
    }

    forEachPixel(canvas, [&](int, int, Vec3 p, int i) {
        double cover = 0;
        Rgb tint;
        Vec3 q = twist(p, vortices, cover, tint);
        // Turbulent band edges: a warp that is stretched along longitude.
        const Vec3 s{q.x * 3, q.y * 9, q.z * 3};
        const double warp = 0.045 * noise.fbm(s, 5) + 0.02 * noise.fbm(q * 14, 4);
        // Maps height from -1..1 to 0..1 and stays below 1, so the search finds an edge above b.
        // With the first edge at 0, k is a valid band.
        const double b = std::clamp((q.y + warp) * 0.5 + 0.5, 0.0, 0.999999);
        const auto it = std::upper_bound(bandEdges.begin(), bandEdges.end(), b);
        const int k = std::clamp(static_cast<int>(it - bandEdges.begin()) - 1, 0, bandCount - 1);
        const double f = (b - bandEdges[k]) / (bandEdges[k + 1] - bandEdges[k]);
        // Band colour, blending into the neighbours only near the edges.
        Rgb c = bands[k];
        if (f < 0.2 && k > 0) {
            // Neighbours meet half and half at an edge: f = 0 here and f near 1 in the branch
            // below both give an even mix, so the colour is continuous.
            c = mix(bands[k - 1], c, 0.5 + 0.5 * smoothstep(0.0, 0.2, f));
        } else if (f > 0.8 && k + 1 <= bandCount) {
            c = mix(c, bands[k + 1], 0.5 * smoothstep(0.8, 1.0, f));
        }
        // Fine streaks running along the bands.
        const double streak = noise.fbm(Vec3{q.x * 5, q.y * 70, q.z * 5} + Vec3{0, warp * 40, 0}, 5);
        c = c * (1.0 + 0.13 * streak);
        c = mix(c, accent, 0.2 * smoothstep(0.2, 0.7, noise.fbm(q * 6 + Vec3{3, 3, 3}, 4)));
        if (cover > 0) {
            // Storm ovals keep a little of the swirl inside them.
            c = mix(c, tint * (1.0 + 0.1 * streak), cover);
        }
        // Towards the poles the bands fade into a darker, hazier cap.
        const double polar = smoothstep(0.72, 0.97, std::abs(p.y) + 0.04 * noise.fbm(q * 5, 3));
        c = mix(c, mix(belt, zone, 0.35) * 0.8, 0.65 * polar);
        canvas.color[i] = c;
        canvas.reliefWeight[i] = 0;
    });
}

void paintOcean(PlanetCanvas& canvas, int variant)
{
    const Noise3 noise(9000 + variant);
    const Noise3 cloudNoise(9500 + variant);
    Rng rng(9100 + variant);
    const Rgb deep = hexColor(0x04122E);
    const Rgb open = hexColor(0x0A2A52);
    const Rgb shallow = hexColor(0x1C6A80);
    const Rgb beach = hexColor(0xB8A878);
    const Rgb lowland = hexColor(0x3C6A2C);
    const Rgb forest = hexColor(0x24481E);
    const Rgb highland = hexColor(0x7A6A4C);
    const Rgb peak = hexColor(0x9A948C);
    const Rgb snow = hexColor(0xE8EEF4);
    const Rgb cloud = hexColor(0xF0F4F8);
    const double seaLevel = 0.22;

    std::vector<Vortex> cyclones;
    for (int k = 0; k < 5; ++k) {
        const double lat = rng.range(0.25, 0.9) * (k % 2 == 0 ? 1 : -1);
        // The swirl sign follows the hemisphere, so cyclones turn opposite ways north and south. A
        // tint strength of 0 makes them bend the clouds without colouring them, and twist then
        // leaves cover at 0.
        cyclones.push_back(makeVortex(lat, rng.range(0, 2 * M_PI), rng.range(0.1, 0.18),
                                      rng.range(0.08, 0.12), (lat > 0 ? 1 : -1) * rng.range(3.0, 5.0), cloud,
                                      0));
    }

    forEachPixel(canvas, [&](int, int y, Vec3 p, int i) {
        const double continent =
            noise.fbm(p * 1.3, 9, 2.0, 0.55) + 0.3 * noise.fbm(p * 0.6 + Vec3{4, 1, 2}, 3);
        const double e = continent - seaLevel;
        Rgb c;
        if (e < 0) {
            // Both ramps start at the shore: shallow has become open water at 0.2, and deep takes
            // over entirely at 0.45.
            const double depth = smoothstep(0.0, 0.45, -e);
            c = mix(shallow, open, smoothstep(0.0, 0.2, -e));
            c = mix(c, deep, depth);
            canvas.reliefWeight[i] = 0;
            canvas.elevation[i] = 0;
        } else {
            const double moisture = noise.fbm(p * 3 + Vec3{7, 2, 9}, 4);
            c = mix(lowland, forest, smoothstep(-0.2, 0.4, moisture));
            // The order matters: each mix covers the result so far as e rises, from beach at 0
            // through highland and peak to full snow at 0.55.
            c = mix(beach, c, smoothstep(0.0, 0.025, e));
            c = mix(c, highland, smoothstep(0.12, 0.3, e));
            c = mix(c, peak, smoothstep(0.3, 0.45, e));
            c = mix(c, snow, smoothstep(0.45, 0.55, e));
            c = c * (1.0 + 0.08 * noise.fbm(p * 25, 3));
            // Both terms vanish at the shore, so land meets the flat sea without a step; ridges
            // fade in between 0.05 and 0.3.
            canvas.elevation[i] =
                static_cast<float>(0.02 * e + 0.004 * noise.ridged(p * 8, 5) * smoothstep(0.05, 0.3, e));
        }
        // Polar ice caps with ragged edges.
        const double lat = std::abs(canvas.latitude(y));
        // Applied after the branch, so ice covers sea and land alike while elevation keeps its
        // values. The limits are radians, about 66 to 72 degrees.
        const double cap = smoothstep(1.15, 1.25, lat + 0.08 * noise.fbm(p * 6, 4));
        c = mix(c, snow * 0.92, cap);
        canvas.color[i] = c;
    });
    applyRelief(canvas, 6.0);

    // Clouds go on top of the shaded surface, unshaded.
    forEachPixel(canvas, [&](int, int y, Vec3 p, int i) {
        double cover = 0;
        Rgb unused;
        const Vec3 q = twist(p, cyclones, cover, unused);
        const Vec3 w{cloudNoise.fbm(q * 2, 4), cloudNoise.fbm(q * 2 + Vec3{5, 5, 5}, 4),
                     cloudNoise.fbm(q * 2 + Vec3{1, 9, 4}, 4)};
        const double lat = canvas.latitude(y);
        // More cloud at mid latitudes, streaked along the winds.
        const double belts = 0.5 + 0.5 * std::cos(lat * 6);
        const double streaks = cloudNoise.fbm(Vec3{q.x * 3, q.y * 12, q.z * 3} + w * 0.5, 5);
        const double body = cloudNoise.fbm(q * 3 + w * 0.9, 7, 2.0, 0.55);
        const double density = 0.65 * body + 0.35 * streaks + 0.15 * belts - 0.05;
        // Cover stops at 0.9, so a little of the surface shows through even the densest cloud.
        const double alpha = smoothstep(0.0, 0.5, density) * 0.9;
        canvas.color[i] = mix(canvas.color[i], cloud, alpha);
    });
}

} // namespace velmora::assets

/*
 * Supplies the repeatable random numbers and the 3D patterns from which the planet surfaces are
 * painted. A seeded generator shuffles a permutation table once; after that the gradient noise
 * just reads the table, so many threads can sample one object. The fractal variants call the
 * gradient noise once per octave and divide by the summed amplitudes. The cellular pattern keeps
 * no state and hashes cell coordinates with its seed instead.
 */
#include "noise.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace velmora::assets {

// A zero vector has no direction, so it yields the +y axis, the north pole of the canvas, instead
// of dividing by zero.
Vec3 normalized(Vec3 v)
{
    const double len = std::sqrt(dot(v, v));
    return len > 0 ? v * (1.0 / len) : Vec3{0, 1, 0};
}

// The state moves by a fixed step and a copy of it is scrambled. Unsigned overflow wraps by
// definition and is part of the result.
std::uint64_t Rng::next()
{
    std::uint64_t z = (m_state += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

// Dropping 11 bits leaves 53, which a double holds exactly; dividing by 2^53 puts the largest
// result just below 1.
double Rng::uniform()
{
    return static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
}

// Equal slices of height cut equal areas from a sphere, so a uniform height and a uniform angle
// suffice. The height z goes into the y component, the polar axis here.
Vec3 Rng::onSphere()
{
    const double z = range(-1.0, 1.0);
    const double a = range(0.0, 2.0 * M_PI);
    const double r = std::sqrt(std::max(0.0, 1.0 - z * z));
    return {r * std::cos(a), z, r * std::sin(a)};
}

Noise3::Noise3(std::uint64_t seed)
{
    std::array<int, 256> p{};
    for (int i = 0; i < 256; ++i) {
        p[i] = i;
    }
    Rng rng(seed);
    // Swaps each entry with one at or below it, so the table remains a permutation of 0 to 255.
    for (int i = 255; i > 0; --i) {
        const int j = static_cast<int>(rng.next() % static_cast<std::uint64_t>(i + 1));
        std::swap(p[i], p[j]);
    }
    // The second copy spares a wrap in noise(), whose largest index is 255 + 255 + 1 = 511.
    for (int i = 0; i < 512; ++i) {
        m_perm[i] = p[i & 255];
    }
}

double Noise3::gradDot(int hash, double x, double y, double z) const
{
    // The twelve edge directions of a cube (plus four repeats) as in
    // improved Perlin noise.
    switch (hash & 15) {
    case 0:
        return x + y;
    case 1:
        return -x + y;
    case 2:
        return x - y;
    case 3:
        return -x - y;
    case 4:
        return x + z;
    case 5:
        return -x + z;
    case 6:
        return x - z;
    case 7:
        return -x - z;
    case 8:
        return y + z;
    case 9:
        return -y + z;
    case 10:
        return y - z;
    case 11:
        return -y - z;
    case 12:
        return x + y;
    case 13:
        return -x + y;
    case 14:
        return -y + z;
    default:
        return -y - z;
    }
}

namespace {
// First and second derivatives vanish at 0 and 1, so neighbouring cells join without creases that
// relief shading would show.
inline double fade(double t)
{
    return t * t * t * (t * (t * 6 - 15) + 10);
}
inline double lerp(double a, double b, double t)
{
    return a + t * (b - a);
}
} // namespace

double Noise3::noise(Vec3 pt) const
{
    const double fx = std::floor(pt.x);
    const double fy = std::floor(pt.y);
    const double fz = std::floor(pt.z);
    // Flooring before masking also works below zero: -0.3 gives cell -1, index 255 and a fraction
    // of 0.7. The pattern repeats every 256 units.
    const int xi = static_cast<int>(static_cast<long long>(fx) & 255);
    const int yi = static_cast<int>(static_cast<long long>(fy) & 255);
    const int zi = static_cast<int>(static_cast<long long>(fz) & 255);
    const double x = pt.x - fx;
    const double y = pt.y - fy;
    const double z = pt.z - fz;
    const double u = fade(x);
    const double v = fade(y);
    const double w = fade(z);
    const auto& p = m_perm;
    const int a = p[xi] + yi;
    const int aa = p[a] + zi;
    const int ab = p[a + 1] + zi;
    const int b = p[xi + 1] + yi;
    const int ba = p[b] + zi;
    const int bb = p[b + 1] + zi;
    const double r =
        lerp(lerp(lerp(gradDot(p[aa], x, y, z), gradDot(p[ba], x - 1, y, z), u),
                  lerp(gradDot(p[ab], x, y - 1, z), gradDot(p[bb], x - 1, y - 1, z), u), v),
             lerp(lerp(gradDot(p[aa + 1], x, y, z - 1), gradDot(p[ba + 1], x - 1, y, z - 1), u),
                  lerp(gradDot(p[ab + 1], x, y - 1, z - 1), gradDot(p[bb + 1], x - 1, y - 1, z - 1), u), v),
             w);
    return r;
}

double Noise3::fbm(Vec3 p, int octaves, double lacunarity, double gain) const
{
    double sum = 0;
    double amp = 1;
    double norm = 0;
    for (int i = 0; i < octaves; ++i) {
        sum += amp * noise(p);
        norm += amp;
        amp *= gain;
        // A fixed offset per octave keeps the lattice origins of successive
        // octaves apart, so no artefact lines up across scales.
        p = p * lacunarity + Vec3{19.19, 7.31, 3.77};
    }
    // The division keeps the range independent of octaves, which must be at least 1. The factor
    // 1.6 widens the spread: a mean of 0.7 becomes 1.12, so results can pass 1.
    return sum / norm * 1.6;
}

double Noise3::ridged(Vec3 p, int octaves, double lacunarity, double gain) const
{
    double sum = 0;
    double amp = 1;
    double norm = 0;
    double weight = 1;
    for (int i = 0; i < octaves; ++i) {
        // A noise of 0 gives 1, the crest; 0.5 gives 0.3, squared to 0.09; beyond about 0.71 the
        // value is cut to 0.
        double n = 1.0 - std::abs(noise(p) * 1.4);
        n = std::max(0.0, n);
        n *= n;
        n *= weight;
        // Carries this octave's height into the next: at n = 0.4 finer ridges keep a weight of
        // 0.6, and where n is 0 they vanish.
        weight = std::clamp(n * 1.5, 0.0, 1.0);
        sum += amp * n;
        norm += amp;
        amp *= gain;
        p = p * lacunarity + Vec3{5.13, 11.7, 2.91};
    }
    return sum / norm;
}

namespace {
inline std::uint32_t hash3(int x, int y, int z, std::uint32_t seed)
{
    std::uint32_t h = seed;
    h ^= static_cast<std::uint32_t>(x) * 0x8DA6B343U;
    h ^= static_cast<std::uint32_t>(y) * 0xD8163841U;
    h ^= static_cast<std::uint32_t>(z) * 0xCB1AB31FU;
    h ^= h >> 16;
    h *= 0x7FEB352DU;
    h ^= h >> 15;
    h *= 0x846CA68BU;
    h ^= h >> 16;
    return h;
}
} // namespace

CellDistances cellular(Vec3 p, std::uint32_t seed)
{
    const int cx = static_cast<int>(std::floor(p.x));
    const int cy = static_cast<int>(std::floor(p.y));
    const int cz = static_cast<int>(std::floor(p.z));
    double f1 = std::numeric_limits<double>::max();
    double f2 = f1;
    for (int dz = -1; dz <= 1; ++dz) {
        for (int dy = -1; dy <= 1; ++dy) {
            for (int dx = -1; dx <= 1; ++dx) {
                const std::uint32_t h = hash3(cx + dx, cy + dy, cz + dz, seed);
                // Separate 10-bit slices of one hash place the feature point. It depends on the
                // cell and seed alone, so lookups from different neighbouring cells agree on it.
                const double jx = (h & 1023U) / 1023.0;
                const double jy = ((h >> 10) & 1023U) / 1023.0;
                const double jz = ((h >> 20) & 1023U) / 1023.0;
                const double ox = cx + dx + jx - p.x;
                const double oy = cy + dy + jy - p.y;
                const double oz = cz + dz + jz - p.z;
                // Squared distances sort like real ones, so the roots can wait until the end.
                const double d = ox * ox + oy * oy + oz * oz;
                if (d < f1) {
                    f2 = f1;
                    f1 = d;
                } else if (d < f2) {
                    f2 = d;
                }
            }
        }
    }
    return {std::sqrt(f1), std::sqrt(f2)};
}

// The edges must differ, since their gap is the divisor. With edges 0.2 and 0.8, x = 0.35 gives t
// = 0.25 and a result of 0.0625 × 2.5, about 0.156.
double smoothstep(double a, double b, double x)
{
    const double t = clamp01((x - a) / (b - a));
    return t * t * (3 - 2 * t);
}

double clamp01(double x)
{
    return std::clamp(x, 0.0, 1.0);
}

} // namespace velmora::assets

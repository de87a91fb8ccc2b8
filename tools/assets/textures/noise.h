#pragma once

#include <array>
#include <cstdint>

namespace velmora::assets {

// Plain 3-vector used by the texture painters (double precision: the noise
// is sampled on the unit sphere with frequencies up to a few hundred).
struct Vec3
{
    double x = 0;
    double y = 0;
    double z = 0;
};

inline Vec3 operator+(Vec3 a, Vec3 b)
{
    return {a.x + b.x, a.y + b.y, a.z + b.z};
}
inline Vec3 operator-(Vec3 a, Vec3 b)
{
    return {a.x - b.x, a.y - b.y, a.z - b.z};
}
inline Vec3 operator*(Vec3 a, double s)
{
    return {a.x * s, a.y * s, a.z * s};
}
inline double dot(Vec3 a, Vec3 b)
{
    return a.x * b.x + a.y * b.y + a.z * b.z;
}
inline Vec3 cross(Vec3 a, Vec3 b)
{
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}
Vec3 normalized(Vec3 v);

// Small deterministic generator (SplitMix64) so that every run and every
// platform draws the same numbers; std distributions are not portable.
class Rng
{
public:
    // Starts the sequence from a seed.
    explicit Rng(std::uint64_t seed) : m_state(seed) {}
    // Next raw 64-bit value.
    std::uint64_t next();
    // Uniform value in [0, 1).
    double uniform();
    // Uniform value in [lo, hi).
    double range(double lo, double hi) { return lo + (hi - lo) * uniform(); }
    // Uniformly distributed point on the unit sphere.
    Vec3 onSphere();

private:
    std::uint64_t m_state;
};

// Seeded 3D gradient noise. Sampling it on the sphere makes every texture
// continuous across the 0/2π seam and free of pinching at the poles.
class Noise3
{
public:
    // Builds the permutation table from a seed.
    explicit Noise3(std::uint64_t seed);
    // Gradient noise in about [-1, 1].
    double noise(Vec3 p) const;
    // Fractal sum of octaves, normalised to about [-1, 1].
    double fbm(Vec3 p, int octaves, double lacunarity = 2.0, double gain = 0.5) const;
    // Ridged fractal in [0, 1]: sharp crests where the noise crosses zero.
    double ridged(Vec3 p, int octaves, double lacunarity = 2.0, double gain = 0.5) const;

private:
    double gradDot(int hash, double x, double y, double z) const;
    std::array<int, 512> m_perm{};
};

// Distances to the nearest and second-nearest feature point of a seeded
// cellular (Worley) pattern; F2 − F1 is small along cell borders.
struct CellDistances
{
    double f1 = 0;
    double f2 = 0;
};

// Cellular noise with one jittered feature point per unit cell.
CellDistances cellular(Vec3 p, std::uint32_t seed);

// Smooth Hermite step of x between edges a and b.
double smoothstep(double a, double b, double x);
// Clamps x to [lo, hi].
double clamp01(double x);

} // namespace velmora::assets

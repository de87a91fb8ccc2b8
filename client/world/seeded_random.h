#pragma once

#include <cstdint>

namespace velmora::world {

// Mulberry32: a tiny deterministic generator, so that every client draws the
// same planets and the same sky from the same seeds.
class SeededRandom
{
public:
    // The state starts as the seed modulo 2^32.
    explicit SeededRandom(std::uint64_t seed) : m_state(static_cast<std::uint32_t>(seed)) {}

    // The next value in [0, 1).
    double next()
    {
        m_state += 0x6D2B79F5u;
        std::uint32_t z = m_state;
        z = (z ^ (z >> 15)) * (z | 1u);
        z ^= z + (z ^ (z >> 7)) * (z | 61u);
        return static_cast<double>(z ^ (z >> 14)) / 4294967296.0;
    }
    double operator()() { return next(); }

private:
    std::uint32_t m_state;
};

// The first value of a fresh generator: each planet choice draws one so that
// the choices do not depend on one another.
inline double firstRandom(std::uint64_t seed)
{
    return SeededRandom(seed).next();
}

} // namespace velmora::world

// Ice worlds: sheets, cracks, ridges and stained lineae.

#include "biomes.h"

#include <cmath>

namespace velmora::assets {

// Every pixel writes just its own entries at index i, so the parallel rows need no lock.
// applyRelief must come last, because it reads the heights of neighbouring pixels.
void paintIce(PlanetCanvas& canvas, int variant)
{
    const Noise3 noise(11000 + variant);
    const Rgb white = hexColor(0xF2F6FA);
    const Rgb blueIce = variant == 2 ? hexColor(0xA8CCE6) : hexColor(0xC4DCEE);
    const Rgb crackCore = variant == 3 ? hexColor(0x8A5E48) : hexColor(0x4E7FA8);
    const Rgb crackHalo = variant == 3 ? hexColor(0xC8A08A) : hexColor(0x9CC4E4);
    const Rgb frost = hexColor(0xFFFFFF);
    const double crackWidth = 0.03;
    const double scales[3] = {3.0 + variant, 8.0 + variant, 18.0};

    forEachPixel(canvas, [&](int, int, Vec3 p, int i) {
        const double base = noise.fbm(p * 2, 6);
        Rgb c = mix(white, blueIce, smoothstep(-0.35, 0.55, base));
        // Glacial flow streaks (stretched along longitude) on the second variant.
        if (variant == 2) {
            const double flow = noise.fbm(Vec3{p.x * 3, p.y * 18, p.z * 3}, 5);
            c = mix(c, blueIce * 0.92, 0.35 * smoothstep(0.1, 0.6, flow));
        }
        // Three samples of one field at different offsets give a displacement whose axes vary
        // separately; added to a lookup point, it bends straight cell borders and bands.
        const Vec3 w{noise.fbm(p * 4, 3), noise.fbm(p * 4 + Vec3{3, 3, 3}, 3),
                     noise.fbm(p * 4 + Vec3{8, 1, 5}, 3)};
        // Cracks at three scales; the finer ones only in fractured regions,
        // leaving smooth sheets between them.
        const double fractured = smoothstep(-0.1, 0.3, noise.fbm(p * 1.5 + Vec3{6, 2, 4}, 3));
        double crack = 0;
        double halo = 0;
        for (int k = 0; k < 3; ++k) {
            const CellDistances d = cellular(p * scales[k] + w * (0.6 + 0.2 * k), 300 + variant * 10 + k);
            const double edge = d.f2 - d.f1;
            // The fractured factor binds to the two finer scales alone: at fractured = 0.5 the
            // strengths are 1.0, 0.35 and 0.225.
            const double strength = k == 0 ? 1.0 : (k == 1 ? 0.7 : 0.45) * fractured;
            // The gap f2 - f1 is 0 on a cell border, so an edge of 0.015 gives half strength and
            // 0.03 none. Taking the maximum keeps crossing cracks from adding up beyond 1.
            crack = std::max(crack, strength * (1.0 - smoothstep(0.0, crackWidth, edge)));
            if (k == 0) {
                halo = 1.0 - smoothstep(0.0, crackWidth * 4, edge);
            }
        }
        // Long stained double bands on the third variant, bright frost ridges elsewhere.
        const double band = std::abs(noise.fbm(p * 2.2 + w * 0.4, 5));
        // Bands follow the zero line of the noise, where its absolute value falls below 0.035.
        // With 0.5 here and 0.5 in the mix, frost covers at most a quarter.
        const double lineae = (1.0 - smoothstep(0.0, 0.035, band)) * (variant == 3 ? 1.0 : 0.5);
        const double lineaeHalo = 1.0 - smoothstep(0.0, 0.1, band);
        c = mix(c, crackHalo, 0.3 * halo);
        c = mix(c, crackCore, 0.7 * crack);
        if (variant == 3) {
            c = mix(c, crackHalo, 0.35 * lineaeHalo);
            c = mix(c, crackCore, 0.6 * lineae);
        } else {
            c = mix(c, frost, 0.5 * lineae);
        }
        c = c * (1.0 + 0.04 * noise.fbm(p * 30, 3));
        canvas.color[i] = c;
        canvas.elevation[i] = static_cast<float>(0.004 * base + 0.003 * lineae - 0.002 * crack);
    });
    applyRelief(canvas, 1.5);
}

} // namespace velmora::assets

// Rocky biomes: barren, desert and volcanic surfaces.

#include "biomes.h"

#include <cmath>

namespace velmora::assets {

// The pixel pass assigns colour and height outright, stampCraters then adds to both, and
// applyRelief shades the summed heights; another order would erase craters or leave them unshaded.
void paintBarren(PlanetCanvas& canvas, int variant)
{
    const Noise3 noise(1000 + variant);
    const bool mercury = variant == 2;
    // Variant 1 is a cool neutral grey; variant 2 a warmer, darker brown-grey.
    const Rgb highland = mercury ? hexColor(0x6C645E) : hexColor(0x76787B);
    const Rgb lowland = mercury ? hexColor(0x403B38) : hexColor(0x424448);
    const Rgb dust = mercury ? hexColor(0x7E7264) : hexColor(0x8A8A88);

    forEachPixel(canvas, [&](int, int, Vec3 p, int i) {
        // Dark, smooth lowland plains and bright rough highlands.
        const double plains = smoothstep(0.05, 0.35, noise.fbm(p * 1.4 + Vec3{3, 1, 7}, 5));
        const double rough = noise.fbm(p * 5, 7);
        const double speckle = noise.fbm(p * 40, 3);
        Rgb c = mix(highland, lowland, plains * 0.85);
        c = mix(c, dust, 0.25 * smoothstep(0.2, 0.8, noise.fbm(p * 3 + Vec3{9, 9, 9}, 4)));
        c = c * (1.0 + 0.12 * rough + 0.05 * speckle);
        canvas.color[i] = c;
        // On full plains (plains = 1) the roughness amplitude drops from 0.012 to 0.0048 and the
        // ground sinks by 0.01, so lowlands come out both smoother and lower.
        canvas.elevation[i] = static_cast<float>(0.012 * rough * (1.0 - 0.6 * plains) - 0.01 * plains);
    });

    // Craters come from their own generator, drawn in sequence on this thread, so a change to the
    // noise leaves their places alone.
    Rng rng(2000 + variant);
    stampCraters(canvas, randomCraters(rng, mercury ? 2200 : 1800, 0.007, mercury ? 0.26 : 0.2, 0.22));
    applyRelief(canvas, 1.4);
}

void paintDesert(PlanetCanvas& canvas, int variant)
{
    const Noise3 noise(3000 + variant);
    const bool red = variant == 2;
    const Rgb paleSand = red ? hexColor(0xF2C79A) : hexColor(0xF3DDB0);
    const Rgb warmSand = red ? hexColor(0xE0A070) : hexColor(0xE4BE86);
    const Rgb rock = red ? hexColor(0xA8664A) : hexColor(0xB08A62);
    const Rgb canyonFloor = red ? hexColor(0x7A4232) : hexColor(0x8A6446);
    const double canyonShare = red ? 0.6 : 0.4;

    forEachPixel(canvas, [&](int, int, Vec3 p, int i) {
        const double terrain = noise.fbm(p * 2.2, 6);
        const double sandTone = smoothstep(-0.5, 0.6, noise.fbm(p * 3.1 + Vec3{5, 2, 1}, 5));
        // Dune seas: sharp crests of a ridged noise squeezed east–west, so
        // the ridges run across the prevailing winds; only where the sand
        // is deep enough.
        const double duneField = smoothstep(-0.05, 0.35, noise.fbm(p * 1.6 + Vec3{11, 4, 2}, 4));
        const Vec3 duneWarp{noise.fbm(p * 6, 2), 0, noise.fbm(p * 6 + Vec3{3, 1, 4}, 2)};
        // Scaling x and z by 34 but y by 9 makes features near the equator almost four times
        // longer north–south than across. The warp keeps the crests from running dead straight.
        const double duneHeight = noise.ridged(Vec3{p.x * 34, p.y * 9, p.z * 34} + duneWarp * 1.5, 2);
        // Canyons: winding zero lines of a warped noise, cut down into the
        // plateau with stepped walls that show rock strata; thinner
        // tributaries from a finer field.
        const Vec3 q = p * 1.7 + Vec3{noise.fbm(p * 4, 3), noise.fbm(p * 4 + Vec3{7, 7, 7}, 3), 0} * 0.2;
        const double mainLine = std::abs(noise.fbm(q, 6));
        const double sideLine = std::abs(noise.fbm(q * 2.7 + Vec3{4, 4, 4}, 5));
        const double canyonRegion =
            smoothstep(canyonShare - 0.9, canyonShare - 0.5, noise.fbm(p * 1.2 + Vec3{2, 9, 4}, 3));
        // With the noise at -1 and 1 the width runs from 0.03 to 0.12. It is the upper edge of the
        // smoothsteps below and must stay above zero.
        const double width = 0.075 + 0.045 * noise.fbm(p * 3 + Vec3{6, 1, 1}, 3);
        // Tributaries reach at most 0.4, so where one meets a main canyon the maximum keeps the
        // deeper cut.
        const double canyon = std::max(1.0 - smoothstep(0.0, width, mainLine),
                                       0.4 * (1.0 - smoothstep(0.0, width * 0.5, sideLine))) *
                              canyonRegion;
        const double ridge = mainLine;

        Rgb c = mix(paleSand, warmSand, sandTone);
        c = mix(c, rock, 0.55 * smoothstep(0.25, 0.6, terrain) * (1 - duneField));
        // The sine folds the smoothly varying terrain and line values into repeating layers
        // between 0 and 1.
        const double strata = 0.5 + 0.5 * std::sin(terrain * 40 + ridge * 25);
        const Rgb wall = mix(canyonFloor, rock, strata * 0.7);
        c = mix(c, wall, canyon * 0.9);
        c = c * (1.0 + 0.05 * noise.fbm(p * 30, 3));
        canvas.color[i] = c;
        // The canyon depth is rounded down to quarters: canyon = 0.6 gives floor(2.4) / 4 = 0.5
        // and a cut of 0.003. Tributaries, capped at 0.4, sink one step at most.
        canvas.elevation[i] = static_cast<float>(0.004 * terrain + 0.0018 * duneHeight * duneField -
                                                 0.006 * std::floor(canyon * 4) / 4);
    });
    applyRelief(canvas, 3.0);
}

void paintVolcanic(PlanetCanvas& canvas, int variant)
{
    const Noise3 noise(5000 + variant);
    const bool active = variant == 2;
    const Rgb basalt = active ? hexColor(0x1C1614) : hexColor(0x1A1A1C);
    const Rgb oldFlow = active ? hexColor(0x2E2522) : hexColor(0x2C2B2D);
    const Rgb ash = active ? hexColor(0x463C38) : hexColor(0x4A4846);
    const Rgb glow = hexColor(0x8A1404);
    const Rgb lava = hexColor(0xFF5A0A);
    const Rgb core = hexColor(0xFFD76A);
    const double channelWidth = active ? 0.075 : 0.055;

    forEachPixel(canvas, [&](int, int, Vec3 p, int i) {
        const double rough = noise.fbm(p * 6, 7, 2.0, 0.55);
        const double ashField = smoothstep(0.15, 0.55, noise.fbm(p * 1.8 + Vec3{4, 4, 1}, 5));
        const double flows = smoothstep(-0.3, 0.3, noise.fbm(p * 3.5 + Vec3{1, 6, 2}, 5));
        Rgb c = mix(basalt, oldFlow, flows);
        c = mix(c, ash, ashField * 0.8);
        c = c * (1.0 + 0.18 * rough);

        // Lava: rivers along the winding zero lines of a warped noise,
        // brightest along the centre line, with a dark red halo.
        const Vec3 w{noise.fbm(p * 3, 3), noise.fbm(p * 3 + Vec3{5, 5, 5}, 3),
                     noise.fbm(p * 3 + Vec3{9, 1, 3}, 3)};
        const double river = std::abs(noise.fbm(p * 2.2 + w * 0.3, 6));
        const double activeRegion = smoothstep(-0.45, 0.0, noise.fbm(p * 1.1 + Vec3{8, 3, 5}, 3));
        // Heat is 1 on the zero line and falls to 0 at channelWidth: with 0.055, a river value of
        // 0.0275 leaves half, before the region mask.
        const double heat = (1.0 - smoothstep(0.0, channelWidth, river)) * activeRegion;
        // Lava lakes with a cracked crust that glows along its seams.
        const double lakeMask = smoothstep(0.52, 0.62, noise.fbm(p * 2.2 + Vec3{2, 2, 8}, 4));
        const CellDistances cells = cellular(p * 28 + w * 2, 77 + variant);
        const double seams = 1.0 - smoothstep(0.0, 0.1, cells.f2 - cells.f1);
        // Inside a lake the crust keeps a heat of 0.35 and a seam reaches 1; the mask fades both
        // to 0 at the shore.
        const double lakeHeat = lakeMask * (0.35 + 0.65 * seams);
        const double h = std::max(heat, lakeHeat);

        // Heat picks the colour in stages: up to 0.35 it is pure glow, at 0.75 pure lava, and
        // above 0.78 it moves on to core.
        Rgb emission = mix(glow, lava, smoothstep(0.35, 0.75, h));
        emission = mix(emission, core, smoothstep(0.78, 1.0, h));
        // A lake crust at h = 0.35 gets a cover of about 0.84, so a little of the ground still
        // shows through.
        const double cover = smoothstep(0.05, 0.45, h);
        c = mix(c, emission, cover);
        canvas.color[i] = c;
        // Covered pixels lose their relief shading in proportion, so full lava keeps its own
        // brightness whatever the slope. The weight has to be set before applyRelief reads it.
        canvas.reliefWeight[i] = static_cast<float>(1.0 - cover);
        canvas.elevation[i] = static_cast<float>(0.01 * rough + 0.004 * flows - 0.004 * h);
    });
    applyRelief(canvas, 5.0);
}

} // namespace velmora::assets

#pragma once

#include "planet_canvas.h"

namespace velmora::assets {

// Painters of the planet surfaces, one per biome. The variant (1, 2, 3)
// picks the seed and the palette, so numbered images of one biome differ.

// Grey cratered rock.
void paintBarren(PlanetCanvas& canvas, int variant);
// Bright sand seas with dunes, cut by canyons.
void paintDesert(PlanetCanvas& canvas, int variant);
// Dark basalt crossed by glowing lava channels and lakes.
void paintVolcanic(PlanetCanvas& canvas, int variant);
// Latitude bands, turbulent edges and oval storms.
void paintGas(PlanetCanvas& canvas, int variant);
// Bright ice sheets with cracks and ridges.
void paintIce(PlanetCanvas& canvas, int variant);
// Deep water, islands and continents, under swirling cloud.
void paintOcean(PlanetCanvas& canvas, int variant);

} // namespace velmora::assets

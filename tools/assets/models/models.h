#pragma once

#include "glb_writer.h"

namespace velmora::assets {

// The three pieces of the mining extractor, authored in one shared frame
// (Y up, platform at the bottom, antenna tip at antennaTip).
GlbDocument extractorPlatform();
GlbDocument extractorBody();
GlbDocument extractorLamps();

// Top of the extractor's antenna mast in the pieces' shared frame; the
// lightning arcs of the game start here.
inline constexpr V3 antennaTip{-0.999f, 5.312f, 52.501f};

// Cargo drone: nose along +X, up +Y, 5.4 units long.
GlbDocument cargoDrone();

// Research laboratory building, Y up, standing on y = 0.
GlbDocument researchLab();

} // namespace velmora::assets

#pragma once

#include "base_build_mode.h"
#include "base_build_panel.h"

#include <functional>

namespace velmora::world {
class WorldMap;
} // namespace velmora::world
namespace velmora::surface {
struct SurfaceModeHooks;
} // namespace velmora::surface

namespace velmora::base {

// Plugs the base builder into the map and surface mode: the interior takes
// every click while open, its previews run each frame, it lets go of its
// objects when the scene goes, its panel is drawn after each scene build;
// surface mode opens it on a mining building and closes it (camera and
// surface left to itself) before it moves the camera; the panel's buttons
// pick tools and lead back to the surface, which `refreshSurface` reloads.
void installBaseBuild(BaseBuildMode& mode, BaseBuildPanel& panel, world::WorldMap& map,
                      surface::SurfaceModeHooks& surfaceHooks,
                      std::function<void(const PlanetRecord&)> refreshSurface);

// Takes the base builder's entries out of the map again (before the map's
// last teardown at shutdown, the hooks must not outlive the modules).
void uninstallBaseBuild(world::WorldMap& map, surface::SurfaceModeHooks& surfaceHooks);

} // namespace velmora::base

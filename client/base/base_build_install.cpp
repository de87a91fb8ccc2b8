/*
 * Joins the interior builder to the rest of the client by filling callback slots on the map's
 * view, the scene hooks, the surface hooks and the panel. The callbacks hold references to the
 * mode and the panel, so both must stay alive until the slots on the map and surface side are
 * emptied.
 */
#include "base_build_install.h"

#include "surface_mode.h"
#include "world_map.h"

namespace velmora::base {

void installBaseBuild(BaseBuildMode& mode, BaseBuildPanel& panel, world::WorldMap& map,
                      surface::SurfaceModeHooks& surfaceHooks,
                      std::function<void(const PlanetRecord&)> refreshSurface)
{
    world::SystemView& view = map.view();
    view.handleInteriorClick = [&mode](const engine::Raycaster& ray) { return mode.interiorClick(ray); };
    view.interiorFrameStep = [&mode] { mode.frameStep(); };
    view.interiorTornDown = [&mode] { mode.resetOnTeardown(); };
    map.sceneHooks.drawInteriorPanel = [&panel] { panel.drawPanel(); };

    surfaceHooks.interiorOpen = [&mode] { return mode.isOpen(); };
    // The two flags stand for camera return and surface reload. Surface mode does both itself,
    // whereas the panel's exit button below asks for both.
    surfaceHooks.leaveInterior = [&mode] { mode.leaveInterior(false, false); };
    surfaceHooks.openInterior = [&mode](const json::JsonId& facilityId) { mode.enterInterior(facilityId); };

    mode.hooks.drawPanel = [&panel] { panel.drawPanel(); };
    mode.hooks.refreshSurface = std::move(refreshSurface);
    panel.onToolClick = [&mode](const QString& tool) { mode.selectTool(tool); };
    panel.onExit = [&mode] { mode.leaveInterior(true, true); };
}

// Empties the slots of the map and surface mode; the callbacks between mode and panel stay set.
void uninstallBaseBuild(world::WorldMap& map, surface::SurfaceModeHooks& surfaceHooks)
{
    world::SystemView& view = map.view();
    view.handleInteriorClick = nullptr;
    view.interiorFrameStep = nullptr;
    view.interiorTornDown = nullptr;
    map.sceneHooks.drawInteriorPanel = nullptr;
    surfaceHooks.interiorOpen = nullptr;
    surfaceHooks.leaveInterior = nullptr;
    surfaceHooks.openInterior = nullptr;
}

} // namespace velmora::base

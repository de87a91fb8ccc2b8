/*
 * Connects the admin overlay to the client by filling its ports and the two hooks that open and
 * draw it, and takes them out again. The closures refer to the overlay, the map, the surface
 * state, the surface mode and its hooks, but not to the wiring struct, so those objects must stay
 * alive until uninstallAdmin() has run.
 */
#include "admin_install.h"

#include "account_flow.h"
#include "surface_mode.h"
#include "world_map.h"

#include <QClipboard>
#include <QGuiApplication>

namespace velmora::admin {

namespace {

// On false the overlay shows the text for copying by hand.
bool writeClipboard(const QString& text)
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!clipboard) {
        return false;
    }
    clipboard->setText(text);
    // Some platforms take the text and drop it; only what reads back counts as copied.
    return clipboard->text() == text;
}

} // namespace

// A variable holding only blanks counts as unset.
QString defaultAdminUser()
{
    const QString fromEnvironment = qEnvironmentVariable("VELMORA_ADMIN_DEFAULT_USER").trimmed();
    return fromEnvironment.isEmpty() ? QStringLiteral("demo") : fromEnvironment;
}

void installAdmin(AdminOverlay& overlay, const AdminWiring& wiring)
{
    wiring.flow.world.openAdminOverlay = [&overlay] { overlay.open(); };
    wiring.map.sceneHooks.drawAdminOverlay = [&overlay] { overlay.draw(); };

    AdminPorts& ports = overlay.ports;
    ports.findOverlay = wiring.findOverlay;
    const SurfaceState& state = wiring.surface;
    surface::SurfaceMode& surfaceMode = wiring.surfaceMode;
    ports.targets = [&state, &surfaceMode] {
        AdminTargets targets;
        for (const Facility& facility : state.facilities) {
            if (facility.facilityType.value_or(QString()) == u"mining_building") {
                ++targets.buildings;
            }
        }
        // The ids keep the order of droneMeshes, so entry n of the target list is the drone that
        // AdminGizmo takes for index n.
        for (const surface::DroneEntry& drone : surfaceMode.objects().droneMeshes) {
            targets.droneRouteIds.append(drone.routeId.toText());
        }
        return targets;
    };
    world::WorldMap& map = wiring.map;
    const surface::SurfaceHooks& hooks = wiring.surfaceHooks;
    ports.rebuildActivePlanet = [&state, &map, &hooks] {
        // The hook is tested at each call, not at installation, so it may be filled in later.
        if (!state.activePlanetId || !hooks.rebuildSurfaceMarkers) {
            return;
        }
        if (const world::PlanetObject* planet = map.view().planetObject(*state.activePlanetId)) {
            hooks.rebuildSurfaceMarkers(*planet);
        }
    };
    ports.refreshEconomy = [&hooks] {
        // Without a refresh hook a finished future is returned, so the step chained to it still
        // runs and the reset ends.
        return hooks.refreshEconomy ? hooks.refreshEconomy() : QtFuture::makeReadyFuture();
    };
    ports.writeClipboard = writeClipboard;
}

void uninstallAdmin(AdminOverlay& overlay, const AdminWiring& wiring)
{
    wiring.flow.world.openAdminOverlay = nullptr;
    wiring.map.sceneHooks.drawAdminOverlay = nullptr;
    // This empties the ports filled elsewhere too, such as the gizmo's. The overlay tests a port
    // before calling it, so its later actions simply skip them.
    overlay.ports = AdminPorts{};
}

} // namespace velmora::admin

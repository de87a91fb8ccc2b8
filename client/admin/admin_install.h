#pragma once

#include "admin_overlay.h"

#include <functional>

class QQuickItem;

namespace velmora {
class AccountFlow;
} // namespace velmora
namespace velmora::world {
class WorldMap;
} // namespace velmora::world
namespace velmora::surface {
class SurfaceMode;
struct SurfaceHooks;
} // namespace velmora::surface

namespace velmora::admin {

// Where the overlay takes its targets and rebuilds from, and how it is reached.
struct AdminWiring
{
    AccountFlow& flow;
    world::WorldMap& map;
    surface::SurfaceMode& surfaceMode;
    const surface::SurfaceHooks& surfaceHooks;
    const SurfaceState& surface;
    std::function<QQuickItem*()> findOverlay;
};

// Plugs the overlay in: the admin button opens it, each scene build draws it,
// its targets are the surface's mining buildings and drones, its rebuilds run
// only on an active planet whose object exists, the reset waits for the
// economy refresh, and copies go to the system clipboard (read back to check).
void installAdmin(AdminOverlay& overlay, const AdminWiring& wiring);

// Takes the overlay's entries out again (before the modules go at shutdown).
void uninstallAdmin(AdminOverlay& overlay, const AdminWiring& wiring);

// The default target user name: VELMORA_ADMIN_DEFAULT_USER, else "demo".
QString defaultAdminUser();

} // namespace velmora::admin
